/*
  zq_read: reading from a descriptor with the all-bytes rules of the file
  flags; an interrupted read is repeated.
*/
#include <unistd.h>

#include <cerrno>

#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

namespace {

// Error number of a read that ended before its count without a system error.
constexpr int HA_ERR_FILE_TOO_SHORT = 175;

}  // namespace

size_t zq_read(File Filedes, uchar *Buffer, size_t Count, zqf flags) {
  const bool all_bytes = (flags & (ZQ_ALL_BYTES | ZQ_ALL_BYTES_REPORT)) != 0;
  for (;;) {
    errno = 0;
    ssize_t readbytes = read(Filedes, Buffer, Count);
    if (readbytes >= 0 && static_cast<size_t>(readbytes) == Count)
      return all_bytes ? 0 : Count;
    int errno_value = errno;
    if (errno_value == 0 || (readbytes >= 0 && all_bytes)) errno_value = HA_ERR_FILE_TOO_SHORT;
    set_zq_errno(errno_value);
    if ((readbytes == 0 || readbytes == -1) && errno == EINTR) continue;
    if (flags & (ZQ_ALL_BYTES_REPORT | ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR)) {
      if (readbytes == -1)
        zqsys_report_file_error(EE_READ, zq_filename(Filedes), errno_value);
      else if (all_bytes)
        zqsys_report_file_error(EE_EOF, zq_filename(Filedes), errno_value);
    }
    if (readbytes == -1 || all_bytes) return static_cast<size_t>(-1);
    return static_cast<size_t>(readbytes);
  }
}
