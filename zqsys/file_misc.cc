/*
  Deleting and stat'ing files through the runtime's reporting rules.
*/
#include <unistd.h>

#include <cerrno>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

int zq_delete(const char *name, zqf flags) {
  if (unlink(name) != 0) {
    int errno_value = errno;
    set_zq_errno(errno_value);
    if (zqsys_wants_report(flags)) zqsys_report_file_error(EE_DELETE, name, errno_value);
    return -1;
  }
  if ((flags & ZQ_SYNC_DIRECTORY) && zq_sync_dir_by_file(name, flags)) return -1;
  return 0;
}

struct stat *zq_stat(const char *path, struct stat *stat_area, zqf flags) {
  struct stat *area = stat_area;
  if (area == nullptr) {
    area = static_cast<struct stat *>(zq_malloc(key_memory_ZQ_STAT, sizeof(struct stat), flags));
    if (area == nullptr) return nullptr;
  }
  if (stat(path, area) == 0) return area;
  int errno_value = errno;
  set_zq_errno(errno_value);
  if (stat_area == nullptr) zq_free(area);
  if (zqsys_wants_report(flags)) zqsys_report_file_error(EE_STAT, path, errno_value);
  return nullptr;
}

int zq_fstat(File Filedes, struct stat *stat_area, zqf) {
  if (fstat(Filedes, stat_area) == 0) return 0;
  set_zq_errno(errno);
  return -1;
}
