/*
  Descriptors and the open-file table: every descriptor opened through the
  runtime records the name it was opened with, so that later messages can
  name the file.  The table and its counters are guarded by THR_LOCK_open,
  held for the table update only (zq_close also closes under it).
*/
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

const uint zq_file_limit = ZQ_FILE_LIMIT;
st_zq_file_info zq_file_info[ZQ_FILE_LIMIT];
uint zq_file_opened = 0;
uint zq_stream_opened = 0;
uint zq_file_total_opened = 0;
int zq_umask = 0640;
int zq_umask_dir = 0750;

bool zqsys_enter_file(File fd, const char *name, enum file_type type, zqf flags,
                      uint *counter) {
  if (static_cast<uint>(fd) >= zq_file_limit) {
    Zq_mutex_guard guard(&THR_LOCK_open);
    (*counter)++;
    return true;
  }
  char *copy = zq_strdup(key_memory_zq_file_info, name, flags);
  if (copy == nullptr) return false;
  Zq_mutex_guard guard(&THR_LOCK_open);
  // A slot left behind by a descriptor closed outside the runtime is reused.
  zq_free(zq_file_info[fd].name);
  zq_file_info[fd].name = copy;
  zq_file_info[fd].type = type;
  (*counter)++;
  zq_file_total_opened++;
  return true;
}

File zq_open(const char *FileName, int Flags, zqf flags) {
  File fd = open(FileName, Flags, zq_umask);
  return zq_register_filename(fd, FileName, FILE_BY_OPEN, EE_FILE_NOT_FOUND, flags);
}

File zq_register_filename(File fd, const char *FileName,
                          enum file_type type_of_file,
                          uint error_message_number, zqf flags) {
  if (fd >= 0) {
    if (zqsys_enter_file(fd, FileName, type_of_file, flags, &zq_file_opened)) return fd;
    // The descriptor was never counted, so it is closed without the table.
    close(fd);
    set_zq_errno(ENOMEM);
  } else {
    set_zq_errno(errno);
  }
  if (zqsys_wants_report(flags, ZQ_NOT_FOUND_ERROR)) {
    int errno_value = zq_errno();
    int nr = errno_value == EMFILE ? EE_OUT_OF_FILE_RESOURCES
                                   : static_cast<int>(error_message_number);
    zqsys_report_file_error(nr, FileName, errno_value);
  }
  return -1;
}

int zq_close(File fd, zqf flags) {
  char name[FN_REFLEN] = "";
  int result, errno_value = 0;
  {
    Zq_mutex_guard guard(&THR_LOCK_open);
    do {
      result = close(fd);
    } while (result == -1 && errno == EINTR);
    if (result != 0) errno_value = errno;
    bool counted = static_cast<uint>(fd) >= zq_file_limit;
    if (fd >= 0 && static_cast<uint>(fd) < zq_file_limit) {
      st_zq_file_info &slot = zq_file_info[fd];
      counted = slot.type != UNOPEN && slot.type != STREAM_BY_FOPEN &&
                slot.type != STREAM_BY_FDOPEN;
      if (slot.name != nullptr) {
        if (result != 0) system_filename(name, slot.name);
        zq_free(slot.name);
      }
      slot.name = nullptr;
      slot.type = UNOPEN;
    }
    if (counted && fd >= 0 && zq_file_opened > 0) zq_file_opened--;
  }
  if (result != 0) {
    set_zq_errno(errno_value);
    if (zqsys_wants_report(flags))
      zqsys_report_file_error(EE_BAD_CLOSE, name[0] ? name : zq_filename(fd), errno_value);
  }
  return result;
}

const char *zq_filename(File fd) {
  if (fd < 0) return "UNOPENED";
  if (static_cast<uint>(fd) >= zq_file_limit) return "UNKNOWN";
  const st_zq_file_info &slot = zq_file_info[fd];
  if (slot.type == UNOPEN || slot.name == nullptr) return "UNOPENED";
  return slot.name;
}
