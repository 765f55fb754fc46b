/*
  Names of files on disk: canonical paths, symbolic-link targets, and the
  working directory with its cache curr_dir.  curr_dir and home_dir are
  process-wide and unguarded: they are written at start-up and by
  zq_getwd/zq_setwd.
*/
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "path_priv.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

char curr_dir[FN_REFLEN] = "";
char *home_dir = nullptr;

int zq_realpath(char *to, const char *filename, zqf flags) {
  char resolved[PATH_MAX];
  if (realpath(filename, resolved) != nullptr) {
    path_copy(to, resolved);
    return 0;
  }
  int errno_value = errno;
  set_zq_errno(errno_value);
  if (flags & ZQ_REPORT_ERROR) zqsys_report_file_error(EE_REALPATH, filename, errno_value);
  zq_load_path(to, filename, nullptr);
  return -1;
}

int zq_readlink(char *to, const char *filename, zqf flags) {
  char target[FN_REFLEN];
  ssize_t length = readlink(filename, target, PATH_MAX_TEXT);
  if (length >= 0) {
    target[length] = '\0';
    path_copy(to, target);
    return 0;
  }
  int errno_value = errno;
  if (errno_value == EINVAL) {
    path_copy(to, filename);
    return 1;
  }
  set_zq_errno(errno_value);
  if (flags & ZQ_REPORT_ERROR) zqsys_report_file_error(EE_CANT_READLINK, filename, errno_value);
  return -1;
}

int zq_getwd(char *buf, size_t size, zqf flags) {
  if (size == 0) return -1;
  if (curr_dir[0] != '\0') {
    path_copy(buf, curr_dir, size - 1);
    return 0;
  }
  if (size < 2) return -1;
  if (getcwd(buf, size - 1) == nullptr) {
    int errno_value = errno;
    set_zq_errno(errno_value);
    if (flags & ZQ_REPORT_ERROR) zqsys_report_file_error(EE_GETWD, nullptr, errno_value);
    return -1;
  }
  size_t length = strlen(buf);
  if (length == 0 || buf[length - 1] != FN_LIBCHAR) {
    buf[length++] = FN_LIBCHAR;
    buf[length] = '\0';
  }
  path_copy(curr_dir, buf);
  return 0;
}

int zq_setwd(const char *dir, zqf flags) {
  const char *start = dir[0] ? dir : "/";
  if (chdir(start) != 0) {
    int errno_value = errno;
    set_zq_errno(errno_value);
    if (flags & ZQ_REPORT_ERROR) zqsys_report_file_error(EE_SETWD, start, errno_value);
    return -1;
  }
  if (test_if_hard_path(start)) {
    // The cache holds the directory with its trailing "/" or nothing.
    if (strlen(start) + 1 < FN_REFLEN)
      convert_dirname(curr_dir, start, nullptr);
    else
      curr_dir[0] = '\0';
  } else {
    curr_dir[0] = '\0';
  }
  return 0;
}
