/*
  The character-set registry: all collations by number, the lookups by
  number, collation name and set name, the one-time initialisation that
  enters the compiled records and reads "Index.xml" from the character-set
  directory, and the lazy initialisation of a record on its first lookup
  (reading its set's definition file when it is neither compiled nor
  loaded).  Initialisation of a record, and so every change a definition
  file makes, runs under THR_LOCK_charset; CS_STATE_READY is its last
  change, so a reader that sees it needs no lock.  The scans by name take
  the lock too, since a file read for one collation may rename the
  records of its set.
*/
#include <cstdio>
#include <cstring>

#include "charset_priv.h"
#include "zq_alloc.h"
#include "zq_charset.h"
#include "zq_error.h"
#include "zq_strings.h"
#include "zq_thread.h"

// Resolves a name or number to a collation record in two stages: a scan of all_charsets yields a
// number, then get_internal_charset turns that number into a record ready for use. The public
// lookups first make sure the registry is built, apart from the shortcut for the default
// collation. Each stage takes THR_LOCK_charset for itself and the scan releases it before the
// second stage starts. Number 0 means "not found" throughout, and errors are reported only when
// the caller passes ZQ_REPORT_ERROR.
CHARSET_INFO *all_charsets[ZQ_ALL_CHARSETS_SIZE];
CHARSET_INFO *default_charset_info = &zq_charset_latin1;
char *charsets_dir = nullptr;

namespace {

/* The share directory compiled into the program. */
constexpr const char *kShareDir = "/usr/local/vexdb/share";
constexpr const char *kCharsetsSubdir = "charsets/";
constexpr const char *kIndexFile = "Index.xml";

zq_thread_once_t charsets_initialized = ZQ_THREAD_ONCE_INIT;

// The acquire load pairs with the release store in get_internal_charset: a thread that sees
// CS_STATE_READY also sees everything the init hooks wrote before it.
uint load_state(const CHARSET_INFO *cs) {
  return __atomic_load_n(&cs->state, __ATOMIC_ACQUIRE);
}

void init_available_charsets() {
  memset(all_charsets, 0, sizeof(all_charsets));
  for (size_t i = 0; i < zq_compiled_charsets_count; i++) {
    CHARSET_INFO *cs = zq_compiled_charsets[i];
    // The number is used as an index unchecked, so every compiled record needs one below
    // ZQ_ALL_CHARSETS_SIZE.
    all_charsets[cs->number] = cs;
    // Available but not yet ready: the init hooks wait for the first lookup.
    cs->state |= CS_STATE_AVAILABLE;
  }
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  char index[FN_REFLEN + 32];
  zq_charset_path(index, kIndexFile);
  // The result is not examined, so the compiled records stay registered even if the index cannot
  // be read.
  zq_read_charset_file(&loader, index, 0);
}

void init_registry() {
  zq_thread_once(&charsets_initialized, init_available_charsets);
}

/* First collation of the set name whose state shares a bit with cs_flags. */
uint find_charset_number(const char *name, uint cs_flags) {
  for (uint i = 0; i < ZQ_ALL_CHARSETS_SIZE; i++) {
    const CHARSET_INFO *cs = all_charsets[i];
    if (cs != nullptr && cs->csname != nullptr && (cs->state & cs_flags) &&
        zq_charset_same_name(cs->csname, name))
      return i;
  }
  return 0;
}

const CHARSET_INFO *get_internal_charset(ZQ_CHARSET_LOADER *loader,
                                         uint number, zqf flags) {
  CHARSET_INFO *cs = all_charsets[number];
  if (cs == nullptr) return nullptr;
  // Fast path without the lock, taken by every lookup after the first successful one.
  if (load_state(cs) & CS_STATE_READY) return cs;

  Zq_mutex_guard guard(&THR_LOCK_charset);
  // The state is read again under the lock, since another thread may have loaded or initialised
  // the record while this one waited.
  if (!(cs->state & (CS_STATE_COMPILED | CS_STATE_LOADED))) {
    char file[FN_REFLEN + 32];
    char name[ZQ_CS_NAME_SIZE + 8];
    snprintf(name, sizeof(name), "%.31s.xml", cs->csname ? cs->csname : "");
    zq_charset_path(file, name);
    zq_read_charset_file(loader, file, flags);
  }
  // Tested after the file read, because reading the definition may be what makes the record
  // available.
  if (!(cs->state & CS_STATE_AVAILABLE)) {
    cs = nullptr;
  } else if (!(cs->state & CS_STATE_READY)) {
    // The character-set hook runs before the collation hook. If either fails, the record is not
    // marked ready, so a later lookup runs the hooks again.
    if ((cs->cset->init && cs->cset->init(cs, loader)) ||
        (cs->coll->init && cs->coll->init(cs, loader))) {
      cs = nullptr;
    } else {
      __atomic_store_n(&cs->state, cs->state | CS_STATE_READY,
                       __ATOMIC_RELEASE);
    }
  }
  return cs;
}

void report_unknown(int nr, const char *name) {
  char index[FN_REFLEN + 32];
  zq_charset_path(index, kIndexFile);
  zq_error(nr, 0, name, index);
}

}  // namespace

// The caller's buffer must hold FN_REFLEN bytes; the result ends in a slash, so a file name can be
// appended directly.
char *get_charsets_dir(char *buf) {
  size_t len;
  if (charsets_dir != nullptr) {
    len = static_cast<size_t>(strmake(buf, charsets_dir, FN_REFLEN - 1) - buf);
  } else {
    len = static_cast<size_t>(
        strxmov(buf, kShareDir, "/", kCharsetsSubdir, nullptr) - buf);
  }
  if (len == 0 || buf[len - 1] != '/') {
    // Leaves room for the slash and the terminator: a directory of FN_REFLEN - 1 characters loses
    // its last one to the slash.
    if (len > FN_REFLEN - 2) len = FN_REFLEN - 2;
    buf[len++] = '/';
    buf[len] = '\0';
  }
  return buf;
}

void zq_charset_path(char *buf, const char *file) {
  get_charsets_dir(buf);
  size_t len = strlen(buf);
  // Buffers passed in need FN_REFLEN + 32 bytes: the limit counts the directory already written
  // and leaves the last byte for the terminator.
  strmake(buf + len, file, FN_REFLEN + 31 - len);
}

// Takes no lock and does not build the registry; get_collation_number does both before calling it.
uint zq_find_collation_number(const char *name) {
  for (uint i = 0; i < ZQ_ALL_CHARSETS_SIZE; i++) {
    const CHARSET_INFO *cs = all_charsets[i];
    if (cs != nullptr && cs->name != nullptr &&
        zq_charset_same_name(cs->name, name))
      return i;
  }
  return 0;
}

uint get_collation_number(const char *name) {
  init_registry();
  Zq_mutex_guard guard(&THR_LOCK_charset);
  uint n = zq_find_collation_number(name);
  constexpr size_t kPrefix = sizeof("utf8mb3_") - 1;
  // The length test comes first because the comparison reads kPrefix (8) bytes of the name.
  if (n == 0 && strlen(name) >= kPrefix &&
      zq_charset_latin1.coll->strnncoll(
          &zq_charset_latin1, reinterpret_cast<const uchar *>(name), kPrefix,
          reinterpret_cast<const uchar *>("utf8mb3_"), kPrefix, 0) == 0) {
    char alias[ZQ_CS_NAME_SIZE * 2 + 8];
    // Retries under the older spelling: "utf8mb3_general_ci" becomes "utf8_general_ci".
    snprintf(alias, sizeof(alias), "utf8_%.63s", name + kPrefix);
    n = zq_find_collation_number(alias);
  }
  return n;
}

// The flags choose among the collations of one set, for example CS_STATE_PRIMARY for its primary
// one; the lowest matching number wins.
uint get_charset_number(const char *charset_name, uint cs_flags) {
  init_registry();
  Zq_mutex_guard guard(&THR_LOCK_charset);
  uint n = find_charset_number(charset_name, cs_flags);
  if (n == 0 && zq_charset_same_name(charset_name, "utf8mb3"))
    n = find_charset_number("utf8", cs_flags);
  return n;
}

const char *get_charset_name(uint charset_number) {
  init_registry();
  Zq_mutex_guard guard(&THR_LOCK_charset);
  if (charset_number < ZQ_ALL_CHARSETS_SIZE) {
    const CHARSET_INFO *cs = all_charsets[charset_number];
    if (cs != nullptr && cs->number == charset_number && cs->name != nullptr)
      return cs->name;
  }
  // An unknown number gives this placeholder instead of null, so the result can be printed without
  // a check.
  return "?";
}

const CHARSET_INFO *get_charset(uint cs_number, zqf flags) {
  // Returns the default record as it stands, without the registry, the lock or the init hooks.
  if (cs_number == default_charset_info->number) return default_charset_info;
  init_registry();
  if (cs_number >= ZQ_ALL_CHARSETS_SIZE) return nullptr;
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  const CHARSET_INFO *cs = get_internal_charset(&loader, cs_number, flags);
  if (cs == nullptr && (flags & ZQ_REPORT_ERROR)) {
    char name[16];
    snprintf(name, sizeof(name), "#%u", cs_number);
    report_unknown(EE_UNKNOWN_CHARSET, name);
  }
  return cs;
}

const CHARSET_INFO *zq_collation_get_by_name(ZQ_CHARSET_LOADER *loader,
                                             const char *name, zqf flags) {
  // The lock is already released when this returns, so get_internal_charset can take it again.
  uint n = get_collation_number(name);
  const CHARSET_INFO *cs =
      n ? get_internal_charset(loader, n, flags) : nullptr;
  if (cs == nullptr && (flags & ZQ_REPORT_ERROR))
    report_unknown(EE_UNKNOWN_COLLATION, name);
  return cs;
}

const CHARSET_INFO *get_charset_by_name(const char *cs_name, zqf flags) {
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  return zq_collation_get_by_name(&loader, cs_name, flags);
}

const CHARSET_INFO *zq_charset_get_by_name(ZQ_CHARSET_LOADER *loader,
                                           const char *name, uint cs_flags,
                                           zqf flags) {
  uint n = get_charset_number(name, cs_flags);
  const CHARSET_INFO *cs =
      n ? get_internal_charset(loader, n, flags) : nullptr;
  if (cs == nullptr && (flags & ZQ_REPORT_ERROR))
    report_unknown(EE_UNKNOWN_CHARSET, name);
  return cs;
}

const CHARSET_INFO *get_charset_by_csname(const char *cs_name, uint cs_flags,
                                          zqf flags) {
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  return zq_charset_get_by_name(&loader, cs_name, cs_flags, flags);
}

bool zq_charset_same(const CHARSET_INFO *cs1, const CHARSET_INFO *cs2) {
  // Two collations of one set count as the same. The set names are compared exactly, including
  // case, and must not be null when the records differ.
  return cs1 == cs2 || strcmp(cs1->csname, cs2->csname) == 0;
}

bool resolve_charset(const char *cs_name, const CHARSET_INFO *default_cs,
                     const CHARSET_INFO **cs) {
  *cs = get_charset_by_csname(cs_name, CS_STATE_PRIMARY, 0);
  // True tells the caller that the name was not resolved and the default was stored instead. The
  // lookup passes no flags, so reporting is left to the caller.
  if (*cs == nullptr) {
    *cs = default_cs;
    return true;
  }
  return false;
}

bool resolve_collation(const char *cl_name, const CHARSET_INFO *default_cl,
                       const CHARSET_INFO **cl) {
  *cl = get_charset_by_name(cl_name, 0);
  // Same contract as resolve_charset, but the name is that of a collation.
  if (*cl == nullptr) {
    *cl = default_cl;
    return true;
  }
  return false;
}

// Only rearms the one-time initialisation; the next lookup that needs the registry clears the
// table and enters the compiled records again. No other thread may be in a lookup meanwhile, as
// the reset takes no lock.
void free_charsets() { charsets_initialized = ZQ_THREAD_ONCE_INIT; }
