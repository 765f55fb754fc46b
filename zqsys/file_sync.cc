/*
  Flushing files and directories to disk.  A descriptor that cannot be
  synced (a pipe, a terminal, a read-only file system) can be treated as
  synced with ZQ_SYNC_IGNORE_BADFD, which is how the dump client syncs a
  result that may go to a pipe.
*/
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

namespace {

void (*before_sync_wait)() = nullptr;
void (*after_sync_wait)() = nullptr;

}  // namespace

void thr_set_sync_wait_callback(void (*before_wait)(), void (*after_wait)()) {
  before_sync_wait = before_wait;
  after_sync_wait = after_wait;
}

int zq_sync(File fd, zqf flags) {
  if (before_sync_wait) before_sync_wait();
  int result;
  do {
    result = fdatasync(fd);
  } while (result == -1 && errno == EINTR);
  int errno_value = errno;
  if (after_sync_wait) after_sync_wait();
  if (result == 0) return 0;
  if (errno_value == 0) errno_value = -1;
  set_zq_errno(errno_value);
  if ((flags & ZQ_SYNC_IGNORE_BADFD) &&
      (errno_value == EBADF || errno_value == EINVAL || errno_value == EROFS))
    return 0;
  if (flags & ZQ_REPORT_ERROR) zqsys_report_file_error(EE_SYNC, zq_filename(fd), errno_value);
  return result;
}

int zq_sync_dir(const char *dir_name, zqf flags) {
  const char *correct_dir_name = dir_name[0] ? dir_name : ".";
  File dir_fd = zq_open(correct_dir_name, O_RDONLY, flags);
  if (dir_fd < 0) return 1;
  int result = 0;
  if (zq_sync(dir_fd, flags | ZQ_SYNC_IGNORE_BADFD)) result = 2;
  if (zq_close(dir_fd, flags)) result = 3;
  return result;
}

int zq_sync_dir_by_file(const char *file_name, zqf flags) {
  char dir_name[FN_REFLEN];
  size_t dir_name_length;
  dirname_part(dir_name, file_name, &dir_name_length);
  return zq_sync_dir(dir_name, flags);
}
