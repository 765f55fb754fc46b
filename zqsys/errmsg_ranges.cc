/*
  The global error texts and the list of registered error-number ranges
  through which every numbered message is looked up.  The list is sorted,
  free of overlaps, and always starts with the global range 1..34; it is
  changed only at start-up and shutdown.
*/
#include "zq_alloc.h"
#include "zq_error.h"

const char *const globerrs[EE_ERROR_LAST] = {
    "Can't create/write to file '%s' (Errcode: %d - %s)",
    "Error reading file '%s' (Errcode: %d - %s)",
    "Error writing file '%s' (Errcode: %d - %s)",
    "Error on close of '%s' (Errcode: %d - %s)",
    "Out of memory (Needed %u bytes)",
    "Error on delete of '%s' (Errcode: %d - %s)",
    "Error on rename of '%s' to '%s' (Errcode: %d - %s)",
    "",
    "Unexpected EOF found when reading file '%s' (Errcode: %d - %s)",
    "Can't lock file (Errcode: %d - %s)",
    "Can't unlock file (Errcode: %d - %s)",
    "Can't read dir of '%s' (Errcode: %d - %s)",
    "Can't get stat of '%s' (Errcode: %d - %s)",
    "Can't change size of file (Errcode: %d - %s)",
    "Can't open stream from handle (Errcode: %d - %s)",
    "Can't get working directory (Errcode: %d - %s)",
    "Can't change dir to '%s' (Errcode: %d - %s)",
    "Warning: '%s' had %d links",
    "Warning: %d files and %d streams is left open\n",
    "Disk is full writing '%s' (Errcode: %d - %s). Waiting for someone to free space...",
    "Can't create directory '%s' (Errcode: %d - %s)",
    "Character set '%s' is not a compiled character set and is not specified in the '%s' file",
    "Out of resources when opening file '%s' (Errcode: %d - %s)",
    "Can't read value for symlink '%s' (Error %d - %s)",
    "Can't create symlink '%s' pointing at '%s' (Error %d - %s)",
    "Error on realpath() on '%s' (Error %d - %s)",
    "Can't sync file '%s' to disk (Errcode: %d - %s)",
    "Collation '%s' is not a compiled collation and is not specified in the '%s' file",
    "File '%s' not found (Errcode: %d - %s)",
    "File '%s' (fileno: %d) was not closed",
    "Can't change ownership of the file '%s' (Errcode: %d - %s)",
    "Can't change permissions of the file '%s' (Errcode: %d - %s)",
    "Can't seek in file '%s' (Errcode: %d - %s)",
    "Memory capacity exceeded (capacity %llu bytes)",
};

const char *get_global_errmsg(int nr) { return globerrs[nr - EE_ERROR_FIRST]; }

zq_err_head zq_errmsgs_globerrs = {nullptr, get_global_errmsg, EE_ERROR_FIRST,
                                   EE_ERROR_LAST};
zq_err_head *zq_errmsgs_list = &zq_errmsgs_globerrs;

namespace {

// The link that points at the first range whose last number is >= nr.
zq_err_head **first_range_ending_at_or_after(int nr) {
  zq_err_head **link = &zq_errmsgs_list;
  while (*link != nullptr && (*link)->meh_last < nr) link = &(*link)->meh_next;
  return link;
}

}  // namespace

const char *zq_get_err_msg(int nr) {
  zq_err_head *range = *first_range_ending_at_or_after(nr);
  if (range == nullptr || nr < range->meh_first) return nullptr;
  const char *text = range->get_errmsg(nr);
  if (text == nullptr || text[0] == '\0') return nullptr;
  return text;
}

int zq_error_register(zq_get_errmsg_func get_errmsg, int first, int last) {
  auto *range = static_cast<zq_err_head *>(
      zq_malloc(key_memory_zq_err_head, sizeof(zq_err_head), ZQ_REPORT_ERROR));
  if (range == nullptr) return 1;
  range->get_errmsg = get_errmsg;
  range->meh_first = first;
  range->meh_last = last;
  zq_err_head **link = first_range_ending_at_or_after(first);
  if (*link != nullptr && (*link)->meh_first <= last) {
    zq_free(range);
    return 1;
  }
  range->meh_next = *link;
  *link = range;
  return 0;
}

zq_bool zq_error_unregister(int first, int last) {
  for (zq_err_head **link = &zq_errmsgs_list; *link != nullptr; link = &(*link)->meh_next) {
    zq_err_head *range = *link;
    if (range->meh_first != first || range->meh_last != last) continue;
    // The built-in global range is not heap memory and always stays.
    if (range == &zq_errmsgs_globerrs) return true;
    *link = range->meh_next;
    zq_free(range);
    return false;
  }
  return true;
}

void zq_error_unregister_all() {
  zq_err_head *range = zq_errmsgs_list;
  while (range != nullptr) {
    zq_err_head *next = range->meh_next;
    if (range != &zq_errmsgs_globerrs) zq_free(range);
    range = next;
  }
  zq_errmsgs_globerrs.meh_next = nullptr;
  zq_errmsgs_list = &zq_errmsgs_globerrs;
}
