/*
  Shared pieces of the single-byte character-set sources: the record
  builder every single-byte collation is made with, and the operation tables
  that only the single-byte sources combine (the ascii and binary set
  tables).  Private to strings/.
*/
#ifndef ZQ_CTYPE_SB_INCLUDED
#define ZQ_CTYPE_SB_INCLUDED

#include "zq_ctype.h"

/* Set operations of ascii: the 8-bit ones, except that a well-formed string
   ends at the first byte of 128 or more. */
extern const ZQ_CHARSET_HANDLER zq_charset_ascii_handler;

/* The code tables a single-byte set brings to each of its collations. */
struct ZQ_SB_CODE_PAGE {
  const char *csname;
  const char *comment;
  const uchar *ctype;
  const uchar *to_lower;
  const uchar *to_upper;
  const uint16 *tab_to_uni;
  const ZQ_UNI_IDX *tab_from_uni;
  const ZQ_CHARSET_HANDLER *cset;
};

/* The code page of a generated set (tables/sb_tables.h): ZQ_SB_PAGE(latin2,
   "description") names its tables zq_ctype_latin2, zq_to_lower_latin2 ... */
#define ZQ_SB_PAGE(set, description)                                     \
  ZQ_SB_CODE_PAGE {                                                      \
    #set, description, zq_ctype_##set, zq_to_lower_##set,                \
        zq_to_upper_##set, zq_to_uni_##set, zq_from_uni_##set,          \
        &zq_charset_8bit_handler                                         \
  }

/* A compiled single-byte collation record: one byte per character, pad
   character space, one weight level. */
constexpr CHARSET_INFO zq_sb_record(uint number, uint state, const char *name,
                                    const ZQ_SB_CODE_PAGE &page,
                                    const uchar *sort_order,
                                    const ZQ_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{
      .number = number,
      .primary_number = 0,
      .binary_number = 0,
      .state = state | CS_STATE_COMPILED,
      .csname = page.csname,
      .name = name,
      .comment = page.comment,
      .tailoring = nullptr,
      .ctype = page.ctype,
      .to_lower = page.to_lower,
      .to_upper = page.to_upper,
      .sort_order = sort_order,
      .uca = nullptr,
      .tab_to_uni = page.tab_to_uni,
      .tab_from_uni = page.tab_from_uni,
      .caseinfo = nullptr,
      .state_maps = nullptr,
      .ident_map = nullptr,
      .strxfrm_multiply = 1,
      .caseup_multiply = 1,
      .casedn_multiply = 1,
      .mbminlen = 1,
      .mbmaxlen = 1,
      .mbmaxlenlen = 1,
      .min_sort_char = 0,
      .max_sort_char = 255,
      .pad_char = ' ',
      .escape_with_backslash_is_dangerous = false,
      .levels_for_compare = 1,
      .levels_for_order = 1,
      .cset = page.cset,
      .coll = coll,
  };
}

/* Set operations of the 8-bit family that the binary set shares
   (strings/ctype-simple.cc). */
uint zq_mbcharlen_8bit(const CHARSET_INFO *cs, uint c);
size_t zq_numchars_8bit(const CHARSET_INFO *cs, const char *b, const char *e);
size_t zq_charpos_8bit(const CHARSET_INFO *cs, const char *b, const char *e,
                       size_t pos);
size_t zq_well_formed_len_8bit(const CHARSET_INFO *cs, const char *b,
                               const char *e, size_t nchars, int *error);
size_t zq_numcells_8bit(const CHARSET_INFO *cs, const char *b, const char *e);
int zq_ctype_8bit(const CHARSET_INFO *cs, int *ctype, const uchar *s,
                  const uchar *e);

/* Operations of the simple collations that the special single-byte
   collations share (strings/ctype-simple.cc): preparing max_sort_char,
   LIKE matching, name comparison and substring search through the weight
   table (sort_order) and the upper-case map. */
zq_bool zq_coll_init_simple(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader);
int zq_wildcmp_8bit(const CHARSET_INFO *cs, const char *str,
                    const char *str_end, const char *wild,
                    const char *wild_end, int escape, int w_one, int w_many);
int zq_strcasecmp_8bit(const CHARSET_INFO *cs, const char *s, const char *t);
uint zq_instr_simple(const CHARSET_INFO *cs, const char *b, size_t b_length,
                     const char *s, size_t s_length, ZQ_MATCH *match,
                     uint nmatch);

/* LIKE matching and substring search over raw bytes, and the LIKE range
   of a single-byte collation (strings/ctype-simple.cc); the binary
   collations use them. */
int zq_wildcmp_bytes(const char *str, const char *str_end, const char *wild,
                     const char *wild_end, int escape, int w_one, int w_many);
uint zq_instr_bytes(const char *b, size_t b_length, const char *s,
                    size_t s_length, ZQ_MATCH *match, uint nmatch);
zq_bool zq_like_range_simple(const CHARSET_INFO *cs, const char *ptr,
                             size_t len, char escape, char w_one,
                             char w_many, size_t res_length, char *min_str,
                             char *max_str, size_t *min_length,
                             size_t *max_length);

/* Operations of the 8-bit binary collations (strings/ctype-bin.cc); the
   UTF-8 binary collations share them, since UTF-8 byte order is code point
   order: bytes compared with memcmp, trailing spaces insignificant in the
   space-insensitive form and in the hash. */
int zq_strnncoll_8bit_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen,
                          const uchar *t, size_t tlen, zq_bool t_is_prefix);
int zq_strnncollsp_8bit_bin(const CHARSET_INFO *cs, const uchar *a,
                            size_t alen, const uchar *b, size_t blen,
                            zq_bool diff_if_only_endspace_difference);
void zq_hash_sort_8bit_bin(const CHARSET_INFO *cs, const uchar *key,
                           size_t len, ulong *nr1, ulong *nr2);

/* Compares [rest, end), what the longer of two strings has beyond the
   other, with spaces, through a weight map (null: the bytes themselves):
   0 when only spaces remain, else -sign when the first other weight is
   below the space's and sign when above. */
inline int zq_rest_against_spaces(const uchar *map, const uchar *rest,
                                  const uchar *end, int sign) {
  const uchar space = map ? map[uchar{' '}] : uchar{' '};
  for (; rest < end; rest++) {
    const uchar w = map ? map[*rest] : *rest;
    if (w != space) return w < space ? -sign : sign;
  }
  return 0;
}

/* Hash fold of one weight byte into the two accumulators. */
inline void zq_hash_add(ulong *nr1, ulong *nr2, uint weight) {
  *nr1 ^= (((*nr1 & 63) + *nr2) * weight) + (*nr1 << 8);
  *nr2 += 3;
}

/* Bytes of [s, s + len) without trailing spaces (0x20). */
inline size_t zq_strip_spaces(const uchar *s, size_t len) {
  while (len > 0 && s[len - 1] == ' ') len--;
  return len;
}

#endif  // ZQ_CTYPE_SB_INCLUDED
