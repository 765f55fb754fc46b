/*
  Reading character-set definition files and registering what they define:
  zq_read_charset_file (size check, whole-file read, parse, the one
  "Error while parsing" message), add_collation (merging a definition into
  its slot of all_charsets, giving a single-byte or Unicode definition its
  operations, and handing a set's byte tables to every collation of the
  set), and the runtime's default loader.
*/
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "charset_priv.h"
#include "zq_alloc.h"
#include "zq_charset.h"
#include "zq_error.h"
#include "zq_file.h"

PSI_memory_key key_memory_charset_loader = 0;

namespace {

void *once_alloc(size_t size) { return zq_once_alloc(size, ZQ_REPORT_ERROR); }
void *heap_malloc(size_t size) {
  return zq_malloc(key_memory_charset_loader, size, ZQ_REPORT_ERROR);
}
void *heap_realloc(void *ptr, size_t size) {
  return zq_realloc(key_memory_charset_loader, ptr, size, ZQ_REPORT_ERROR);
}
void heap_free(void *ptr) { zq_free(ptr); }
void discard_warning(int, const char *, ...) {}

/* Definitions of Unicode sets take the operations of the set's compiled
   collation-algorithm collation; without it they stay unavailable. */
struct UnicodeBase {
  const char *csname;
  uint number;   /* the base collation */
  uint state;
  bool own_ctype;
};
constexpr uint kWideState = CS_STATE_LOADED | CS_STATE_STRNXFRM |
                            CS_STATE_UNICODE | CS_STATE_AVAILABLE |
                            CS_STATE_NONASCII;
constexpr uint kUtf8State = CS_STATE_LOADED | CS_STATE_STRNXFRM |
                            CS_STATE_UNICODE | CS_STATE_AVAILABLE;
const UnicodeBase kUnicodeBases[] = {
    {"ucs2", 128, kWideState, false},  {"utf16", 101, kWideState, false},
    {"utf32", 160, kWideState, false}, {"utf8", 192, kUtf8State, true},
    {"utf8mb3", 192, kUtf8State, true}, {"utf8mb4", 224, kUtf8State, true},
};

/* Adds state bits to a registered record.  The lookups test a record's
   state for CS_STATE_READY without the lock, so even the changes made
   under it are atomic. */
void add_state(CHARSET_INFO *cs, uint bits) {
  __atomic_fetch_or(&cs->state, bits, __ATOMIC_RELAXED);
}

const void *dup(ZQ_CHARSET_LOADER *loader, const void *src, size_t len) {
  void *p = loader->once_alloc(len);
  if (p != nullptr) memcpy(p, src, len);
  return p;
}

const char *dup_str(ZQ_CHARSET_LOADER *loader, const char *s) {
  return static_cast<const char *>(dup(loader, s, strlen(s) + 1));
}

/* Copies the byte tables of the set (classes, case maps, Unicode map)
   present in from into to; false on success. */
bool copy_set_tables(ZQ_CHARSET_LOADER *loader, CHARSET_INFO *to,
                     const CHARSET_INFO *from) {
  struct Field {
    const void *src;
    const void **dst;
    size_t len;
  } fields[] = {
      {from->ctype, reinterpret_cast<const void **>(&to->ctype),
       ZQ_CS_CTYPE_TABLE_SIZE},
      {from->to_lower, reinterpret_cast<const void **>(&to->to_lower),
       ZQ_CS_TO_LOWER_TABLE_SIZE},
      {from->to_upper, reinterpret_cast<const void **>(&to->to_upper),
       ZQ_CS_TO_UPPER_TABLE_SIZE},
      {from->tab_to_uni, reinterpret_cast<const void **>(&to->tab_to_uni),
       ZQ_CS_TO_UNI_TABLE_SIZE * sizeof(uint16)},
  };
  for (const Field &f : fields)
    if (f.src != nullptr && (*f.dst = dup(loader, f.src, f.len)) == nullptr)
      return true;
  return false;
}

/* Copies every present field of from into to; false on success. */
bool copy_definition(ZQ_CHARSET_LOADER *loader, CHARSET_INFO *to,
                     const CHARSET_INFO *from) {
  if (copy_set_tables(loader, to, from) ||
      (from->sort_order != nullptr &&
       (to->sort_order = static_cast<const uchar *>(
            dup(loader, from->sort_order, ZQ_CS_SORT_ORDER_TABLE_SIZE))) ==
           nullptr))
    return true;
  const char *const *names[] = {&from->csname, &from->name, &from->comment,
                                &from->tailoring};
  const char **targets[] = {&to->csname, &to->name, &to->comment,
                            &to->tailoring};
  for (size_t i = 0; i < 4; i++)
    if (*names[i] != nullptr &&
        (*targets[i] = dup_str(loader, *names[i])) == nullptr)
      return true;
  return false;
}

bool set_unicode_operations(CHARSET_INFO *cs, const UnicodeBase &base) {
  const CHARSET_INFO *ref = all_charsets[base.number];
  if (ref == nullptr) return false;
  cs->cset = ref->cset;
  cs->coll = ref->coll;
  cs->strxfrm_multiply = ref->strxfrm_multiply;
  cs->min_sort_char = ref->min_sort_char;
  cs->max_sort_char = ref->max_sort_char;
  cs->mbminlen = ref->mbminlen;
  cs->mbmaxlen = ref->mbmaxlen;
  cs->mbmaxlenlen = ref->mbmaxlenlen;
  cs->caseup_multiply = ref->caseup_multiply;
  cs->casedn_multiply = ref->casedn_multiply;
  cs->caseinfo = ref->caseinfo;
  cs->pad_char = ' ';
  if (base.own_ctype) cs->ctype = ref->ctype;
  add_state(cs, base.state);
  return true;
}

void set_single_byte_operations(CHARSET_INFO *cs) {
  cs->cset = &zq_charset_8bit_handler;
  cs->coll = (cs->state & CS_STATE_BINSORT) ? &zq_collation_8bit_bin_handler
                                            : &zq_collation_8bit_simple_ci_handler;
  cs->mbminlen = cs->mbmaxlen = cs->mbmaxlenlen = 1;
  cs->strxfrm_multiply = 1;
  cs->max_sort_char = 255;
  cs->pad_char = ' ';
  cs->caseinfo = &zq_unicase_default;
  uint bits = CS_STATE_AVAILABLE;
  if (cs->csname && cs->tab_to_uni && cs->ctype && cs->to_upper &&
      cs->to_lower && cs->number && cs->name &&
      (cs->sort_order || (cs->state & CS_STATE_BINSORT)))
    bits |= CS_STATE_LOADED;
  const uchar *w = cs->sort_order;
  if (w && w[uchar{'A'}] < w[uchar{'a'}] && w[uchar{'a'}] < w[uchar{'B'}])
    bits |= CS_STATE_CSSORT;
  if (cs->tab_to_uni) {
    bool pure = true, ascii = true;
    for (uint b = 0; b < 256; b++) {
      if (cs->tab_to_uni[b] >= 128) pure = false;
      if (b < 128 && cs->tab_to_uni[b] != b) ascii = false;
    }
    if (pure) bits |= CS_STATE_PUREASCII;
    if (!ascii) bits |= CS_STATE_NONASCII;
  }
  add_state(cs, bits);
}

/* The operations of a definition's set, chosen by its exact name. */
void set_operations(CHARSET_INFO *cs) {
  const UnicodeBase *base = nullptr;
  for (const UnicodeBase &b : kUnicodeBases)
    if (cs->csname && strcmp(cs->csname, b.csname) == 0) base = &b;
  if (base == nullptr)
    set_single_byte_operations(cs);
  else
    set_unicode_operations(cs, *base);
}

/* A loaded collation that has been handed out is in use: a later
   definition of its number (from a set file read for another lookup) must
   not change its tables or operations under its users. */
bool in_use(const CHARSET_INFO *cs) {
  return (cs->state & (CS_STATE_READY | CS_STATE_COMPILED)) == CS_STATE_READY;
}

/* Whether a definition that names the set csname replaces the compiled
   record in its slot instead of renaming it: a record not yet handed out
   whose tables and operations are those of another set (utf8mb3 being
   utf8) would otherwise speak that set under the definition's name. */
bool replaces_compiled(const CHARSET_INFO *slot, const char *csname) {
  if (!(slot->state & CS_STATE_COMPILED) || (slot->state & CS_STATE_READY) ||
      csname == nullptr || slot->csname == nullptr)
    return false;
  if (zq_charset_same_name(csname, "utf8mb3")) csname = "utf8";
  return !zq_charset_same_name(csname, slot->csname);
}

/* The byte tables given under a set element belong to the set: every
   loaded collation of the set not yet in use takes those present and is
   given its operations again (it may be complete now).  False on
   success. */
bool share_set_tables(ZQ_CHARSET_LOADER *loader, const CHARSET_INFO *set) {
  CHARSET_INFO tables;
  memset(&tables, 0, sizeof(tables));
  if (copy_set_tables(loader, &tables, set)) return true;
  for (CHARSET_INFO *cs : all_charsets) {
    if (cs == nullptr || (cs->state & CS_STATE_COMPILED) || in_use(cs) ||
        cs->csname == nullptr || !zq_charset_same_name(cs->csname, set->csname))
      continue;
    if (tables.ctype) cs->ctype = tables.ctype;
    if (tables.to_lower) cs->to_lower = tables.to_lower;
    if (tables.to_upper) cs->to_upper = tables.to_upper;
    if (tables.tab_to_uni) cs->tab_to_uni = tables.tab_to_uni;
    set_operations(cs);
  }
  return false;
}

}  // namespace

int zq_add_collation(CHARSET_INFO *cs) {
  auto clear = [cs] {
    cs->number = cs->primary_number = cs->binary_number = 0;
    cs->name = nullptr;
    cs->sort_order = nullptr;
    cs->state = 0;
  };
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  /* Without a collation name: the byte tables of a set element, handed
     on when the element closes. */
  if (cs->name == nullptr) {
    bool failed = cs->csname != nullptr && share_set_tables(&loader, cs);
    clear();
    return failed;
  }
  if (cs->number == 0) cs->number = zq_find_collation_number(cs->name);
  if (cs->number == 0 || cs->number >= ZQ_ALL_CHARSETS_SIZE) {
    clear();
    return 0;
  }
  CHARSET_INFO *slot = all_charsets[cs->number];
  if (slot == nullptr || replaces_compiled(slot, cs->csname)) {
    slot = static_cast<CHARSET_INFO *>(loader.once_alloc(sizeof(CHARSET_INFO)));
    if (slot == nullptr) return 1;
    memset(slot, 0, sizeof(*slot));
    all_charsets[cs->number] = slot;
  }
  if (in_use(slot)) {
    clear();
    return 0;
  }
  if (cs->primary_number == cs->number) cs->state |= CS_STATE_PRIMARY;
  if (cs->binary_number == cs->number) cs->state |= CS_STATE_BINSORT;
  add_state(slot, cs->state);

  if (slot->state & CS_STATE_COMPILED) {
    /* A compiled record keeps its tables and operations. */
    slot->number = cs->number;
    if ((cs->comment && !(slot->comment = dup_str(&loader, cs->comment))) ||
        (cs->csname && !(slot->csname = dup_str(&loader, cs->csname))) ||
        !(slot->name = dup_str(&loader, cs->name)))
      return 1;
    clear();
    return 0;
  }
  slot->number = cs->number;
  slot->primary_number = cs->primary_number;
  slot->binary_number = cs->binary_number;
  if (copy_definition(&loader, slot, cs)) return 1;
  slot->caseup_multiply = slot->casedn_multiply = 1;
  slot->levels_for_compare = slot->levels_for_order = 1;
  set_operations(slot);
  clear();
  return 0;
}

void zq_charset_loader_init_zqsys(ZQ_CHARSET_LOADER *loader) {
  loader->error[0] = '\0';
  loader->once_alloc = once_alloc;
  loader->mem_malloc = heap_malloc;
  loader->mem_realloc = heap_realloc;
  loader->mem_free = heap_free;
  loader->reporter = discard_warning;
  loader->add_collation = zq_add_collation;
}

zq_bool zq_read_charset_file(ZQ_CHARSET_LOADER *loader, const char *filename,
                             zqf flags) {
  struct stat st;
  if (zq_stat(filename, &st, flags) == nullptr) return true;
  if (st.st_size < 0 ||
      static_cast<size_t>(st.st_size) > ZQ_MAX_CHARSET_FILE_SIZE)
    return true;
  size_t len = static_cast<size_t>(st.st_size);
  auto *buf = static_cast<uchar *>(loader->mem_malloc(len ? len : 1));
  if (buf == nullptr) return true;
  bool failed = true;
  File fd = zq_open(filename, O_RDONLY, flags);
  if (fd >= 0) {
    size_t got = zq_read(fd, buf, len, flags);
    zq_close(fd, flags);
    if (got == len) {
      failed = zq_parse_charset_xml(loader, reinterpret_cast<char *>(buf), len);
      if (failed)
        zq_printf_error(EE_UNKNOWN_CHARSET, "Error while parsing '%s': %s\n",
                        0, filename, loader->error);
    }
  }
  loader->mem_free(buf);
  return failed;
}
