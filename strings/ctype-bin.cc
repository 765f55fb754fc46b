/*
  Binary collations of the single-byte family: the *_bin collations of
  every 8-bit set (byte values as weights, trailing spaces insignificant)
  and the pseudo-set `binary` (byte values, every byte significant, no case
  conversion), with the binary record itself.
*/
#include <cstring>

#include "ctype-sb.h"
#include "tables/sb_tables.h"
#include "zq_ctype.h"

namespace {

/* memcmp over the common length, then the longer string is greater; with
   t_is_prefix only t's length of s takes part. */
int compare_bytes(const uchar *s, size_t slen, const uchar *t, size_t tlen,
                  zq_bool t_is_prefix) {
  // Clipping s makes a longer s that starts with t equal: "abcd" against "ab" has slen cut to 2
  // and yields 0. An s shorter than t is left alone, so "a" against "ab" still gives -1.
  if (t_is_prefix && tlen < slen) slen = tlen;
  size_t len = slen < tlen ? slen : tlen;
  // An empty side skips memcmp, whose pointers must be valid even for a length of 0; the lengths
  // alone then decide.
  int cmp = len ? memcmp(s, t, len) : 0;
  if (cmp != 0) return cmp;
  return slen == tlen ? 0 : (slen < tlen ? -1 : 1);
}

// The weights are the source bytes themselves. With dstlen 10, nweights 8 and srclen 3, three
// bytes are copied and the padding call gets the remaining 5 weights and the 7 bytes of room left.
size_t strnxfrm_8bit_bin(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                         uint nweights, const uchar *src, size_t srclen,
                         uint flags) {
  // Capping n at nweights also keeps the subtraction in the padding call from wrapping below zero.
  size_t n = dstlen < nweights ? dstlen : nweights;
  if (srclen < n) n = srclen;
  // dst may be src itself, in which case the bytes are already in place; buffers that overlap
  // partly are not allowed, because of memcpy.
  if (n > 0 && dst != src) memcpy(dst, src, n);
  return zq_strxfrm_pad_desc_and_reverse(cs, dst, dst + n, dst + dstlen,
                                         nweights - static_cast<uint>(n),
                                         flags, 0);
}

// One weight byte per source byte, so the key needs no more room than the string.
size_t strnxfrmlen_8bit_bin(const CHARSET_INFO *, size_t len) { return len; }

int wildcmp_bin(const CHARSET_INFO *, const char *str, const char *str_end,
                const char *wild, const char *wild_end, int escape, int w_one,
                int w_many) {
  return zq_wildcmp_bytes(str, str_end, wild, wild_end, escape, w_one,
                          w_many);
}

// Unlike the comparisons that take lengths, this needs both strings zero-terminated and stops at
// the first zero byte. Case stays significant.
int strcasecmp_bin(const CHARSET_INFO *, const char *s, const char *t) {
  return strcmp(s, t);
}

uint instr_bin(const CHARSET_INFO *, const char *b, size_t b_length,
               const char *s, size_t s_length, ZQ_MATCH *match, uint nmatch) {
  return zq_instr_bytes(b, b_length, s, s_length, match, nmatch);
}

/* ---- binary ------------------------------------------------------------ */

int strnncoll_binary(const CHARSET_INFO *, const uchar *s, size_t slen,
                     const uchar *t, size_t tlen, zq_bool t_is_prefix) {
  return compare_bytes(s, slen, t, tlen, t_is_prefix);
}

// The unnamed flag is ignored and spaces get no special treatment: "a" sorts before "a ".
int strnncollsp_binary(const CHARSET_INFO *, const uchar *s, size_t slen,
                       const uchar *t, size_t tlen, zq_bool) {
  return compare_bytes(s, slen, t, tlen, false);
}

// Trailing spaces are hashed too, in step with strnncollsp_binary, which tells such strings apart.
void hash_sort_bin(const CHARSET_INFO *, const uchar *key, size_t len,
                   ulong *nr1, ulong *nr2) {
  for (size_t i = 0; i < len; i++) zq_hash_add(nr1, nr2, key[i]);
}

size_t lengthsp_binary(const CHARSET_INFO *, const char *, size_t length) {
  return length;
}

int mb_wc_bin(const CHARSET_INFO *, zq_wc_t *wc, const uchar *s,
              const uchar *e) {
  if (s >= e) return CS_TOOSMALL;
  *wc = *s;
  return 1;
}

int wc_mb_bin(const CHARSET_INFO *, zq_wc_t wc, uchar *s, uchar *e) {
  // Room is checked before the value, so a full buffer gives CS_TOOSMALL even for a code above
  // 0xFF.
  if (s >= e) return CS_TOOSMALL;
  if (wc > 0xFF) return CS_ILSEQ;
  *s = static_cast<uchar>(wc);
  return 1;
}

// Nothing is converted; the result is just the length up to the terminating zero.
size_t case_str_bin(const CHARSET_INFO *, char *str) { return strlen(str); }

size_t case_bin(const CHARSET_INFO *, char *src, size_t srclen, char *dst,
                size_t dstlen) {
  // A destination that is too short truncates the copy without an error; the caller sees it only
  // in the returned count.
  size_t n = srclen < dstlen ? srclen : dstlen;
  if (n > 0 && dst != src) memcpy(dst, src, n);
  return n;
}

// The initializers are positional, so their order must follow the struct's fields. case_str_bin
// and case_bin each fill two slots, since neither changes a byte.
const ZQ_CHARSET_HANDLER binary_set_handler = {
    zq_init_nothing,
    nullptr,
    zq_mbcharlen_8bit,
    zq_numchars_8bit,
    zq_charpos_8bit,
    zq_well_formed_len_8bit,
    lengthsp_binary,
    zq_numcells_8bit,
    mb_wc_bin,
    wc_mb_bin,
    zq_ctype_8bit,
    case_str_bin,
    case_str_bin,
    case_bin,
    case_bin,
    zq_snprintf_8bit,
    zq_long10_to_str_8bit,
    zq_longlong10_to_str_8bit,
    zq_fill_8bit,
    zq_strntol_8bit,
    zq_strntoul_8bit,
    zq_strntoll_8bit,
    zq_strntoull_8bit,
    zq_strntod_8bit,
    zq_strtoll10_8bit,
    zq_strntoull10rnd_8bit,
    zq_scan_8bit,
};

const ZQ_COLLATION_HANDLER binary_collation_handler = {
    zq_init_nothing,   strnncoll_binary,     strnncollsp_binary,
    strnxfrm_8bit_bin, strnxfrmlen_8bit_bin, zq_like_range_simple,
    wildcmp_bin,       strcasecmp_bin,       instr_bin,
    hash_sort_bin,     zq_propagate_simple,
};

}  // namespace

// Trailing spaces do count here: "a" against "a " gives -1. Only zq_strnncollsp_8bit_bin below
// disregards them.
int zq_strnncoll_8bit_bin(const CHARSET_INFO *, const uchar *s, size_t slen,
                          const uchar *t, size_t tlen, zq_bool t_is_prefix) {
  return compare_bytes(s, slen, t, tlen, t_is_prefix);
}

int zq_strnncollsp_8bit_bin(const CHARSET_INFO *, const uchar *a,
                            size_t alen, const uchar *b, size_t blen,
                            zq_bool) {
  size_t len = alen < blen ? alen : blen;
  int cmp = len ? memcmp(a, b, len) : 0;
  if (cmp != 0) return cmp;
  // Whichever string is longer has its tail compared with spaces. The last argument, 1 or -1,
  // tells which side the tail came from, so the sign stays that of a against b. Equal lengths pass
  // an empty tail.
  if (alen >= blen)
    return zq_rest_against_spaces(nullptr, a + len, a + alen, 1);
  return zq_rest_against_spaces(nullptr, b + len, b + blen, -1);
}

void zq_hash_sort_8bit_bin(const CHARSET_INFO *, const uchar *key,
                           size_t len, ulong *nr1, ulong *nr2) {
  // Strings that differ only in trailing spaces compare equal in zq_strnncollsp_8bit_bin, so they
  // must hash alike: "ab" and "ab  " both feed two bytes.
  len = zq_strip_spaces(key, len);
  for (size_t i = 0; i < len; i++) zq_hash_add(nr1, nr2, key[i]);
}

// Differs from binary_collation_handler only in the two comparisons and the hash.
const ZQ_COLLATION_HANDLER zq_collation_8bit_bin_handler = {
    zq_init_nothing,       zq_strnncoll_8bit_bin, zq_strnncollsp_8bit_bin,
    strnxfrm_8bit_bin,     strnxfrmlen_8bit_bin,  zq_like_range_simple,
    wildcmp_bin,           strcasecmp_bin,        instr_bin,
    zq_hash_sort_8bit_bin, zq_propagate_simple,
};

namespace {

constexpr ZQ_SB_CODE_PAGE kBinaryPage = {
    "binary",        "Binary pseudo charset", zq_ctype_ascii,
    zq_identity_map, zq_identity_map,          nullptr,
    nullptr,         &binary_set_handler};

/* Trailing spaces count: the pad character is 0. */
constexpr CHARSET_INFO binary_record() {
  CHARSET_INFO cs =
      zq_sb_record(63, CS_STATE_BINSORT | CS_STATE_PRIMARY, "binary",
                   kBinaryPage, nullptr, &binary_collation_handler);
  cs.pad_char = 0;
  return cs;
}

}  // namespace

// constinit makes the compiler reject anything but constant initialization, so the record is
// usable from other files' static initializers.
constinit CHARSET_INFO zq_charset_bin = binary_record();
