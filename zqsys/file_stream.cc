/*
  Streams of the runtime's file layer: fopen/fdopen with a mode derived
  from system open flags, entered in the open-file table like descriptors,
  and reads and writes with the all-bytes rules of the file flags.
*/
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

namespace {

// O_RDWR with O_CREAT gives "w+", while plain O_RDWR gives "r+", with which fopen fails on a
// missing file. O_WRONLY without O_APPEND gives "w", so fopen empties an existing file even when
// O_TRUNC is absent.
const char *stream_mode(int flags) {
  if ((flags & O_ACCMODE) == O_WRONLY) return (flags & O_APPEND) ? "a" : "w";
  if ((flags & O_ACCMODE) == O_RDWR) {
    if (flags & (O_CREAT | O_TRUNC)) return "w+";
    return (flags & O_APPEND) ? "a+" : "r+";
  }
  return "r";
}

bool all_bytes(zqf flags) { return (flags & (ZQ_ALL_BYTES | ZQ_ALL_BYTES_REPORT)) != 0; }

}  // namespace

FILE *zq_fopen(const char *filename, int flags, zqf zq_flags) {
  FILE *stream = fopen(filename, stream_mode(flags));
  if (stream != nullptr) {
    if (zqsys_enter_file(fileno(stream), filename, STREAM_BY_FOPEN, zq_flags, &zq_stream_opened))
      return stream;
    // Entering the file fails only when its name cannot be copied, hence ENOMEM. errno is set
    // after fclose, which may change it.
    fclose(stream);
    errno = ENOMEM;
  }
  int errno_value = errno;
  set_zq_errno(errno_value);
  if (zqsys_wants_report(zq_flags, ZQ_NOT_FOUND_ERROR))
    zqsys_report_file_error(flags == O_RDONLY ? EE_FILE_NOT_FOUND : EE_CANT_CREATE_FILE,
                            filename, errno_value);
  return nullptr;
}

// On failure the descriptor stays open and is still the caller's to close. On success the stream
// owns it, and zq_fclose closes both.
FILE *zq_fdopen(File Filedes, const char *name, int Flags, zqf flags) {
  FILE *stream = fdopen(Filedes, stream_mode(Flags));
  if (stream == nullptr) {
    int errno_value = errno;
    set_zq_errno(errno_value);
    if (zqsys_wants_report(flags, ZQ_NOT_FOUND_ERROR))
      zqsys_report_file_error(EE_CANT_OPEN_STREAM, nullptr, errno_value);
    return nullptr;
  }
  Zq_mutex_guard guard(&THR_LOCK_open);
  zq_stream_opened++;
  if (static_cast<uint>(Filedes) < zq_file_limit) {
    st_zq_file_info &slot = zq_file_info[Filedes];
    // A descriptor already in the table keeps its recorded name and moves from the file count to
    // the stream count; name is copied only for one the table did not hold.
    if (slot.type != UNOPEN) {
      // The descriptor now lives on as the stream.
      if (zq_file_opened > 0) zq_file_opened--;
    } else {
      slot.name = zq_strdup(key_memory_zq_file_info, name, flags);
    }
    slot.type = STREAM_BY_FDOPEN;
  }
  return stream;
}

int zq_fclose(FILE *fd, zqf flags) {
  char name[FN_REFLEN] = "";
  // The descriptor number indexes the table after fclose, so it must be read while the stream
  // still exists.
  int file = fileno(fd);
  int result = fclose(fd);
  int errno_value = errno;
  {
    Zq_mutex_guard guard(&THR_LOCK_open);
    // fclose releases the stream even when it fails (a failed final flush).
    if (zq_stream_opened > 0) zq_stream_opened--;
    if (file >= 0 && static_cast<uint>(file) < zq_file_limit) {
      st_zq_file_info &slot = zq_file_info[file];
      // The name is copied out before it is freed because the report below runs after the slot is
      // cleared and the lock released.
      if (slot.name != nullptr) {
        system_filename(name, slot.name);
        zq_free(slot.name);
      }
      slot.name = nullptr;
      slot.type = UNOPEN;
    }
  }
  if (result < 0) {
    set_zq_errno(errno_value);
    if (zqsys_wants_report(flags))
      zqsys_report_file_error(EE_BAD_CLOSE, name[0] ? name : "UNKNOWN", errno_value);
  }
  return result;
}

// With Count 100 and 40 bytes left in the file, the result is 40 without the all-bytes flags and
// (size_t)-1 with them; a full read gives 100 or 0 respectively.
size_t zq_fread(FILE *stream, uchar *Buffer, size_t Count, zqf flags) {
  errno = 0;
  size_t readbytes = fread(Buffer, 1, Count, stream);
  if (readbytes == Count) return all_bytes(flags) ? 0 : readbytes;
  // End of file normally leaves errno at 0, so -1 stands in for a missing system error.
  int errno_value = errno ? errno : -1;
  set_zq_errno(errno_value);
  const bool failed = ferror(stream) != 0;
  if (flags & (ZQ_ALL_BYTES_REPORT | ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR)) {
    const char *name = zq_filename(fileno(stream));
    if (failed)
      zqsys_report_file_error(EE_READ, name, errno_value);
    else if (all_bytes(flags))
      zqsys_report_file_error(EE_EOF, name, errno_value);
  }
  if (failed || all_bytes(flags)) return static_cast<size_t>(-1);
  return readbytes;
}

size_t zq_fwrite(FILE *stream, const uchar *Buffer, size_t Count, zqf flags) {
  zq_off_t seekptr = ftello(stream);
  size_t total = 0;
  for (;;) {
    errno = 0;
    size_t written = fwrite(Buffer, 1, Count, stream);
    if (written == Count) {
      total += written;
      break;
    }
    int errno_value = errno;
    set_zq_errno(errno_value);
    // Offset, buffer and remaining count advance together so that an interrupted write resumes
    // where it stopped: starting at offset 1000 with Count 100 and 30 bytes written, the next pass
    // seeks to 1030 and writes 70.
    seekptr += static_cast<zq_off_t>(written);
    Buffer += written;
    Count -= written;
    total += written;
    if (errno_value == EINTR) {
      fseeko(stream, seekptr, SEEK_SET);
      continue;
    }
    if (!ferror(stream) && !all_bytes(flags)) return total;
    if (flags & (ZQ_ALL_BYTES_REPORT | ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR))
      zqsys_report_file_error(EE_WRITE, zq_filename(fileno(stream)), errno_value);
    return static_cast<size_t>(-1);
  }
  return all_bytes(flags) ? 0 : total;
}

// Success returns the resulting offset, not the 0 of fseeko.
zq_off_t zq_fseek(FILE *stream, zq_off_t pos, int whence, zqf) {
  if (fseeko(stream, pos, whence) != 0) {
    set_zq_errno(errno);
    return ZQ_FILEPOS_ERROR;
  }
  return zq_ftell(stream, 0);
}

zq_off_t zq_ftell(FILE *stream, zqf) {
  zq_off_t pos = ftello(stream);
  if (pos < 0) {
    set_zq_errno(errno);
    return ZQ_FILEPOS_ERROR;
  }
  return pos;
}

File zq_fileno(FILE *f) { return fileno(f); }
