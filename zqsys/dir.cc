/*
  Directory listings.  A listing is one heap block holding the ZQ_DIR
  record, an arena for the names (and stat areas), and a DYNAMIC_ARRAY of
  FILEINFO whose first 512 entries lie directly behind it; zq_dirend
  releases it all.
*/
#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "path_priv.h"
#include "zq_alloc.h"
#include "zq_containers.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

namespace {

constexpr uint DIR_ENTRIES_INITIAL = 512;
constexpr uint DIR_ENTRIES_INCREMENT = 4096;
constexpr size_t DIR_NAMES_BLOCK = 32768;

struct Listing {
  ZQ_DIR dir;
  MEM_ROOT names;
  DYNAMIC_ARRAY entries;  // last: its first buffer follows it
};
constexpr size_t LISTING_SIZE = offsetof(Listing, entries) + sizeof(DYNAMIC_ARRAY);

int compare_names(const void *a, const void *b) {
  return strcmp(static_cast<const FILEINFO *>(a)->name, static_cast<const FILEINFO *>(b)->name);
}

void free_listing(Listing *listing) {
  delete_dynamic(&listing->entries);
  free_root(&listing->names, 0);
  zq_free(listing);
}

// Reads every entry of an open directory into the listing; false on out of
// memory or a failing stat.
bool read_entries(Listing *listing, DIR *dirp, const char *dir_path, zqf flags) {
  char path[FN_REFLEN + 1];
  size_t dir_length = strlen(dir_path);
  memcpy(path, dir_path, dir_length + 1);
  errno = 0;
  for (struct dirent *dp; (dp = readdir(dirp)) != nullptr; errno = 0) {
    FILEINFO entry{nullptr, nullptr};
    if (flags & ZQ_DIR_WITH_STAT) {
      size_t length = dir_length;
      if (!path_append(path, &length, dp->d_name, strlen(dp->d_name), FN_REFLEN)) {
        errno = ENAMETOOLONG;
        return false;
      }
      auto *area = static_cast<struct stat *>(alloc_root(&listing->names, sizeof(struct stat)));
      if (area == nullptr || zq_stat(path, area, flags) == nullptr) return false;
      path[dir_length] = '\0';
      if (!(area->st_mode & S_IRUSR)) continue;
      entry.mystat = area;
    }
    entry.name = strdup_root(&listing->names, dp->d_name);
    if (entry.name == nullptr || insert_dynamic(&listing->entries, &entry)) {
      errno = ENOMEM;
      return false;
    }
  }
  return errno == 0;
}

}  // namespace

ZQ_DIR *zq_dir(const char *path, zqf flags) {
  char dir_path[FN_REFLEN + 1];
  const char *source = path[0] ? path : ".";
  size_t length = strnlen(source, FN_REFLEN);
  if (length >= FN_REFLEN) length = FN_REFLEN - 1;
  memcpy(dir_path, source, length);
  if (dir_path[length - 1] != FN_LIBCHAR) dir_path[length++] = FN_LIBCHAR;
  dir_path[length] = '\0';

  DIR *dirp = opendir(dir_path);
  Listing *listing = nullptr;
  bool ok = false;
  if (dirp != nullptr) {
    listing = static_cast<Listing *>(zq_malloc(
        key_memory_ZQ_DIR, LISTING_SIZE + DIR_ENTRIES_INITIAL * sizeof(FILEINFO), flags));
    if (listing != nullptr) {
      zq_init_dynamic_array(&listing->entries, key_memory_ZQ_DIR, sizeof(FILEINFO),
                            &listing->entries + 1, DIR_ENTRIES_INITIAL, DIR_ENTRIES_INCREMENT);
      init_alloc_root(key_memory_ZQ_DIR, &listing->names, DIR_NAMES_BLOCK, DIR_NAMES_BLOCK);
      ok = read_entries(listing, dirp, dir_path, flags);
    }
    int errno_value = errno;
    closedir(dirp);
    errno = errno_value;
  }
  if (!ok) {
    int errno_value = errno ? errno : ENOMEM;
    if (listing != nullptr) free_listing(listing);
    set_zq_errno(errno_value);
    if (zqsys_wants_report(flags)) zqsys_report_file_error(EE_DIR, path, errno_value);
    return nullptr;
  }
  listing->dir.dir_entry = reinterpret_cast<FILEINFO *>(listing->entries.buffer);
  listing->dir.number_off_files = listing->entries.elements;
  if (!(flags & ZQ_DIR_UNSORTED))
    zq_qsort(listing->dir.dir_entry, listing->dir.number_off_files, sizeof(FILEINFO),
             compare_names);
  return &listing->dir;
}

void zq_dirend(ZQ_DIR *buffer) {
  if (buffer == nullptr) return;
  free_listing(reinterpret_cast<Listing *>(buffer));
}
