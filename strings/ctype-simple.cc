/*
  The single-byte family: set operations over byte tables (classes, case
  maps, the Unicode map and its reverse ranges) and the simple collations,
  which weigh each byte through a 256-entry sort_order table.  Every
  compiled single-byte set and every single-byte set read from a definition
  file uses these tables; the 8-bit binary and the special collations reuse
  the set operations.
*/
#include <cstring>

#include "ctype-sb.h"
#include "zq_ctype.h"

/* ---- Set operations ---------------------------------------------------- */

namespace {

/* Builds tab_from_uni from tab_to_uni for a set loaded from a file: one
   range per 256-code-point page that holds a mapped code point.  A
   definition that lacks one of the byte tables the set operations read
   fails here, so that it is never handed out half made. */
zq_bool cset_init_8bit(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader) {
  if (cs->ctype == nullptr || cs->to_lower == nullptr ||
      cs->to_upper == nullptr || cs->tab_to_uni == nullptr)
    return true;
  if (cs->tab_from_uni != nullptr) return false;
  uint16 lo[256], hi[256];
  bool used[256] = {};
  for (uint b = 0; b < 256; b++) {
    uint16 wc = cs->tab_to_uni[b];
    // A 0 in tab_to_uni marks an unmapped byte, except at byte 0 itself; mb_wc_8bit makes the same
    // distinction.
    if (wc == 0 && b != 0) continue;
    uint page = wc >> 8;
    if (!used[page]) {
      used[page] = true;
      lo[page] = hi[page] = wc;
    } else {
      if (wc < lo[page]) lo[page] = wc;
      if (wc > hi[page]) hi[page] = wc;
    }
  }
  uint ranges = 0;
  for (bool u : used) ranges += u;
  // One entry more than there are ranges, for the terminator with a null tab at which wc_mb_8bit
  // ends its scan.
  auto *idx = static_cast<ZQ_UNI_IDX *>(
      loader->once_alloc((ranges + 1) * sizeof(ZQ_UNI_IDX)));
  if (idx == nullptr) return true;
  uint n = 0;
  for (uint page = 0; page < 256; page++) {
    if (!used[page]) continue;
    // The table covers only lo to hi: a page used from 0x0401 to 0x045F takes 95 bytes. Code
    // points in between that no byte maps to keep the 0 from memset, which wc_mb_8bit reports as
    // CS_ILSEQ.
    size_t size = hi[page] - lo[page] + 1u;
    auto *tab = static_cast<uchar *>(loader->once_alloc(size));
    if (tab == nullptr) return true;
    memset(tab, 0, size);
    /* The first byte of a code point wins, so that decoding and encoding
       agree for the byte that owns it. */
    for (uint b = 256; b-- > 0;) {
      uint16 wc = cs->tab_to_uni[b];
      if ((wc != 0 || b == 0) && (wc >> 8) == page)
        tab[wc - lo[page]] = static_cast<uchar>(b);
    }
    idx[n++] = ZQ_UNI_IDX{lo[page], hi[page], tab};
  }
  // The set receives the map only once it is complete and terminated; after a failed allocation
  // tab_from_uni is still null.
  idx[n] = ZQ_UNI_IDX{0, 0, nullptr};
  cs->tab_from_uni = idx;
  return false;
}

// Stops in front of the first byte above 127 and sets *error. When nchars runs out first, *error
// stays 0 even if such a byte follows, as nothing behind the limit is looked at.
size_t well_formed_len_ascii(const CHARSET_INFO *, const char *b,
                             const char *e, size_t nchars, int *error) {
  const char *p = b;
  *error = 0;
  while (p < e && nchars > 0) {
    if (static_cast<uchar>(*p) >= 128) {
      *error = 1;
      break;
    }
    p++;
    nchars--;
  }
  return static_cast<size_t>(p - b);
}

int mb_wc_8bit(const CHARSET_INFO *cs, zq_wc_t *wc, const uchar *s,
               const uchar *e) {
  if (s >= e) return CS_TOOSMALL;
  *wc = cs->tab_to_uni[*s];
  return (*wc == 0 && *s != 0) ? CS_ILSEQ : 1;
}

// Walks the ranges until one contains wc. A 0 found in its table means a gap, unless wc is itself
// 0.
int wc_mb_8bit(const CHARSET_INFO *cs, zq_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return CS_TOOSMALL;
  for (const ZQ_UNI_IDX *idx = cs->tab_from_uni; idx->tab != nullptr; idx++) {
    if (idx->from <= wc && wc <= idx->to) {
      s[0] = idx->tab[wc - idx->from];
      return (s[0] == 0 && wc != 0) ? CS_ILSEQ : 1;
    }
  }
  return CS_ILSEQ;
}

size_t map_str(const uchar *map, char *str) {
  char *p = str;
  for (; *p != '\0'; p++) *p = static_cast<char>(map[static_cast<uchar>(*p)]);
  return static_cast<size_t>(p - str);
}

size_t caseup_str_8bit(const CHARSET_INFO *cs, char *str) {
  return map_str(cs->to_upper, str);
}

size_t casedn_str_8bit(const CHARSET_INFO *cs, char *str) {
  return map_str(cs->to_lower, str);
}

// Converts as many bytes as the shorter length allows and returns that count; source beyond dstlen
// is dropped without a report. Each byte is read before the same index is written, so dst may be
// the same buffer as src.
size_t map_into(const uchar *map, const char *src, size_t srclen, char *dst,
                size_t dstlen) {
  size_t n = srclen < dstlen ? srclen : dstlen;
  for (size_t i = 0; i < n; i++)
    dst[i] = static_cast<char>(map[static_cast<uchar>(src[i])]);
  return n;
}

size_t caseup_8bit(const CHARSET_INFO *cs, char *src, size_t srclen,
                   char *dst, size_t dstlen) {
  return map_into(cs->to_upper, src, srclen, dst, dstlen);
}

size_t casedn_8bit(const CHARSET_INFO *cs, char *src, size_t srclen,
                   char *dst, size_t dstlen) {
  return map_into(cs->to_lower, src, srclen, dst, dstlen);
}

}  // namespace

uint zq_mbcharlen_8bit(const CHARSET_INFO *, uint) { return 1; }

size_t zq_numchars_8bit(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

// pos comes back unchecked, even when it lies beyond the end, because neither pointer is
// consulted.
size_t zq_charpos_8bit(const CHARSET_INFO *, const char *, const char *,
                    size_t pos) {
  return pos;
}

// No byte is rejected here, so *error is always 0 and only nchars can shorten the result.
size_t zq_well_formed_len_8bit(const CHARSET_INFO *, const char *b,
                            const char *e, size_t nchars, int *error) {
  size_t len = static_cast<size_t>(e - b);
  *error = 0;
  return len < nchars ? len : nchars;
}

// The class table is read one entry past the byte value, so it must hold 257 entries. For empty
// input *ctype is set to 0 before CS_TOOSMALL is returned.
int zq_ctype_8bit(const CHARSET_INFO *cs, int *ctype, const uchar *s,
               const uchar *e) {
  if (s >= e) {
    *ctype = 0;
    return CS_TOOSMALL;
  }
  *ctype = cs->ctype[*s + 1];
  return 1;
}

size_t zq_numcells_8bit(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

size_t zq_lengthsp_8bit(const CHARSET_INFO *, const char *ptr,
                        size_t length) {
  return zq_strip_spaces(reinterpret_cast<const uchar *>(ptr), length);
}

void zq_fill_8bit(const CHARSET_INFO *, char *to, size_t len, int fill) {
  memset(to, fill, len);
}

size_t zq_scan_8bit(const CHARSET_INFO *cs, const char *b, const char *e,
                    int sq) {
  const char *p = b;
  // Measures a fraction of zeros behind an integer: ".00" gives 3, ".05" gives 2 because the 5
  // ends it, and text that does not start with a point gives 0.
  if (sq == ZQ_SEQ_INTTAIL) {
    if (p >= e || *p != '.') return 0;
    for (p++; p < e && *p == '0'; p++) {
    }
    return static_cast<size_t>(p - b);
  }
  if (sq == ZQ_SEQ_SPACES) {
    while (p < e && zq_isspace(cs, static_cast<uchar>(*p))) p++;
    return static_cast<size_t>(p - b);
  }
  return 0;
}

// The initialisers are positional, so the order here and in both handlers must follow the members
// of ZQ_CHARSET_HANDLER.
#define ZQ_8BIT_NUMBER_SLOTS                                               \
  zq_snprintf_8bit, zq_long10_to_str_8bit, zq_longlong10_to_str_8bit,     \
      zq_fill_8bit, zq_strntol_8bit, zq_strntoul_8bit, zq_strntoll_8bit,  \
      zq_strntoull_8bit, zq_strntod_8bit, zq_strtoll10_8bit,              \
      zq_strntoull10rnd_8bit, zq_scan_8bit

const ZQ_CHARSET_HANDLER zq_charset_8bit_handler = {
    cset_init_8bit,   nullptr,         zq_mbcharlen_8bit,  zq_numchars_8bit,
    zq_charpos_8bit,     zq_well_formed_len_8bit, zq_lengthsp_8bit, zq_numcells_8bit,
    mb_wc_8bit,       wc_mb_8bit,      zq_ctype_8bit,      caseup_str_8bit,
    casedn_str_8bit,  caseup_8bit,     casedn_8bit,     ZQ_8BIT_NUMBER_SLOTS,
};

// Differs from the 8-bit handler only in well_formed_len_ascii, which stops at bytes above 127.
const ZQ_CHARSET_HANDLER zq_charset_ascii_handler = {
    cset_init_8bit,   nullptr,         zq_mbcharlen_8bit,  zq_numchars_8bit,
    zq_charpos_8bit,     well_formed_len_ascii, zq_lengthsp_8bit, zq_numcells_8bit,
    mb_wc_8bit,       wc_mb_8bit,      zq_ctype_8bit,      caseup_str_8bit,
    casedn_str_8bit,  caseup_8bit,     casedn_8bit,     ZQ_8BIT_NUMBER_SLOTS,
};

/* ---- Simple collations ------------------------------------------------- */

/* The byte with the greatest weight bounds LIKE ranges from above. */
zq_bool zq_coll_init_simple(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *) {
  // A missing sort_order has to fail here, because the comparison functions index the table
  // without a check. In the search below, equal weights keep the lowest byte, as the test is
  // strict.
  if (cs->sort_order == nullptr) return true;
  uint best = 0;
  for (uint b = 1; b < 256; b++)
    if (cs->sort_order[b] > cs->sort_order[best]) best = b;
  cs->max_sort_char = best;
  return false;
}

namespace {

int strnncoll_simple(const CHARSET_INFO *cs, const uchar *s, size_t slen,
                     const uchar *t, size_t tlen, zq_bool t_is_prefix) {
  const uchar *map = cs->sort_order;
  // With t as a prefix, s is cut to tlen, so "abc" against "ab" compares equal; an s shorter than
  // t is not extended and still sorts first.
  if (t_is_prefix && tlen < slen) slen = tlen;
  size_t len = slen < tlen ? slen : tlen;
  for (size_t i = 0; i < len; i++)
    if (map[s[i]] != map[t[i]])
      return static_cast<int>(map[s[i]]) - static_cast<int>(map[t[i]]);
  return slen == tlen ? 0 : (slen < tlen ? -1 : 1);
}

int strnncollsp_simple(const CHARSET_INFO *cs, const uchar *a, size_t alen,
                       const uchar *b, size_t blen, zq_bool) {
  const uchar *map = cs->sort_order;
  size_t len = alen < blen ? alen : blen;
  for (size_t i = 0; i < len; i++)
    if (map[a[i]] != map[b[i]])
      return static_cast<int>(map[a[i]]) - static_cast<int>(map[b[i]]);
  /* The longer string is compared with spaces. */
  if (alen >= blen) return zq_rest_against_spaces(map, a + len, a + alen, 1);
  // The rest belongs to b here, hence -1 where the rest of a passes 1: the result remains the
  // order of a against b.
  return zq_rest_against_spaces(map, b + len, b + blen, -1);
}

size_t strnxfrm_simple(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                       uint nweights, const uchar *src, size_t srclen,
                       uint flags) {
  const uchar *map = cs->sort_order;
  // n is the least of dstlen, nweights and srclen, so the copy stays inside both buffers and
  // nweights - n cannot wrap. That difference is the number of weights the source did not supply
  // or dst could not take.
  size_t n = dstlen < nweights ? dstlen : nweights;
  if (srclen < n) n = srclen;
  for (size_t i = 0; i < n; i++) dst[i] = map[src[i]];
  return zq_strxfrm_pad_desc_and_reverse(cs, dst, dst + n, dst + dstlen,
                                         nweights - static_cast<uint>(n),
                                         flags, 0);
}

size_t strnxfrmlen_simple(const CHARSET_INFO *cs, size_t len) {
  return len * cs->strxfrm_multiply;
}

// Builds a lower and an upper bound of res_length bytes for a LIKE pattern. With res_length 5,
// "ab%" gives "ab" and three NULs as the minimum, and "ab" and three bytes of max_sort_char as the
// maximum.
zq_bool like_range_simple(const CHARSET_INFO *cs, const char *ptr,
                          size_t len, char escape, char w_one, char w_many,
                          size_t res_length, char *min_str, char *max_str,
                          size_t *min_length, size_t *max_length) {
  const char *end = ptr + len;
  char *min_org = min_str, *min_end = min_str + res_length;
  // The result has room for this many characters of the widest kind. Each pattern character uses
  // up one, and an escaped pair counts once.
  size_t charlen = res_length / cs->mbmaxlen;
  for (; ptr != end && min_str != min_end && charlen > 0; ptr++, charlen--) {
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;
      *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == w_one) {
      *min_str++ = '\0';
      *max_str++ = static_cast<char>(cs->max_sort_char);
      continue;
    }
    // Everything behind the wildcard is open, so the scan ends here. With CS_STATE_BINSORT
    // *min_length is only the fixed part, 2 for "ab%"; otherwise it includes the NUL filling. The
    // enclosing loop has ensured a free byte, so the do loop cannot step over min_end.
    if (*ptr == w_many) {
      *min_length = (cs->state & CS_STATE_BINSORT)
                        ? static_cast<size_t>(min_str - min_org)
                        : res_length;
      *max_length = res_length;
      do {
        *min_str++ = '\0';
        *max_str++ = static_cast<char>(cs->max_sort_char);
      } while (min_str != min_end);
      return false;
    }
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  while (min_str != min_end) *min_str++ = *max_str++ = ' ';
  // Without w_many both lengths end at the copied part; the spaces behind it are filling and are
  // not counted.
  return false;
}

/* LIKE matcher over bytes compared through a weight map (null: the bytes
   themselves).  in_many tells that a w_many is being matched, so that a
   string running out is reported as -1 and the caller stops trying longer
   splits. */
int wild_match(const uchar *map, const uchar *s, const uchar *se,
               const uchar *w, const uchar *we, int escape, int w_one,
               int w_many, bool in_many) {
  auto weight = [map](uchar c) { return map ? map[c] : c; };
  // Running out of string is a plain mismatch at the outermost level but -1 inside a w_many, where
  // a later start would leave even less string.
  const int ran_out = in_many ? -1 : 1;
  while (w != we) {
    if (*w == w_many) {
      /* Collapse a run of wildcards; each w_one still needs a byte. */
      for (; w != we && (*w == w_many || *w == w_one); w++) {
        if (*w == w_one) {
          if (s == se) return -1;
          s++;
        }
      }
      if (w == we) return 0;
      // Tries each place where the w_many could end. "aab" against "%ab" fails from the first a
      // with 1, then matches from the second. A result of 0 is a match and -1 says that the string
      // ran out; both end the search, and only 1 moves on to the next start.
      for (; s <= se; s++) {
        int r = wild_match(map, s, se, w, we, escape, w_one, w_many, true);
        if (r <= 0) return r;
      }
      return -1;
    }
    if (*w == w_one) {
      if (s == se) return ran_out;
      s++;
      w++;
      continue;
    }
    // The escape makes the next pattern byte literal; as the last byte of the pattern it stands
    // for itself.
    if (*w == escape && w + 1 != we) w++;
    if (s == se) return ran_out;
    if (weight(*s) != weight(*w)) return 1;
    s++;
    w++;
  }
  // String left over gives 1, so an enclosing w_many goes on to a later start.
  return s == se ? 0 : 1;
}

}  // namespace

int zq_wildcmp_8bit(const CHARSET_INFO *cs, const char *str,
                    const char *str_end, const char *wild,
                    const char *wild_end, int escape, int w_one, int w_many) {
  return wild_match(cs->sort_order, reinterpret_cast<const uchar *>(str),
                    reinterpret_cast<const uchar *>(str_end),
                    reinterpret_cast<const uchar *>(wild),
                    reinterpret_cast<const uchar *>(wild_end), escape,
                    static_cast<uchar>(w_one), static_cast<uchar>(w_many),
                    false);
}

// No lengths are passed, so both strings must end in NUL. The end of s is tested only after the
// two mapped bytes agree.
int zq_strcasecmp_8bit(const CHARSET_INFO *cs, const char *s,
                       const char *t) {
  const uchar *map = cs->to_upper;
  for (;; s++, t++) {
    uchar a = map[static_cast<uchar>(*s)], b = map[static_cast<uchar>(*t)];
    if (a != b) return static_cast<int>(a) - static_cast<int>(b);
    if (*s == '\0') return 0;
  }
}

namespace {

/* Search through a weight map (null: raw bytes). */
uint instr_mapped(const uchar *map, const char *b, size_t b_length,
                  const char *s, size_t s_length, ZQ_MATCH *match,
                  uint nmatch) {
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch > 0) match[0] = ZQ_MATCH{0, 0, 0};
    return 1;
  }
  auto weight = [map](char c) {
    uchar u = static_cast<uchar>(c);
    return map ? map[u] : u;
  };
  for (size_t pos = 0; pos + s_length <= b_length; pos++) {
    size_t i = 0;
    while (i < s_length && weight(b[pos + i]) == weight(s[i])) i++;
    if (i < s_length) continue;
    if (nmatch > 0) {
      uint p = static_cast<uint>(pos);
      match[0] = ZQ_MATCH{0, p, p};
      if (nmatch > 1) {
        uint l = static_cast<uint>(s_length);
        match[1] = ZQ_MATCH{p, p + l, l};
      }
    }
    return 2;
  }
  return 0;
}

}  // namespace

uint zq_instr_simple(const CHARSET_INFO *cs, const char *b, size_t b_length,
                     const char *s, size_t s_length, ZQ_MATCH *match,
                     uint nmatch) {
  return instr_mapped(cs->sort_order, b, b_length, s, s_length, match,
                      nmatch);
}

namespace {

// Trailing spaces are cut and weights are hashed instead of bytes, so strings that differ only in
// trailing spaces or in bytes of equal weight get the same hash, in line with strnncollsp_simple.
void hash_sort_simple(const CHARSET_INFO *cs, const uchar *key, size_t len,
                      ulong *nr1, ulong *nr2) {
  const uchar *map = cs->sort_order;
  len = zq_strip_spaces(key, len);
  for (size_t i = 0; i < len; i++) zq_hash_add(nr1, nr2, map[key[i]]);
}

}  // namespace

zq_bool zq_propagate_simple(const CHARSET_INFO *, const uchar *, size_t) {
  return true;
}

zq_bool zq_propagate_complex(const CHARSET_INFO *, const uchar *, size_t) {
  return false;
}

zq_bool zq_init_nothing(CHARSET_INFO *, ZQ_CHARSET_LOADER *) { return false; }

const ZQ_COLLATION_HANDLER zq_collation_8bit_simple_ci_handler = {
    zq_coll_init_simple, strnncoll_simple, strnncollsp_simple,
    strnxfrm_simple,  strnxfrmlen_simple, like_range_simple,
    zq_wildcmp_8bit,  zq_strcasecmp_8bit, zq_instr_simple,
    hash_sort_simple, zq_propagate_simple,
};

/* ---- Pieces shared with the binary collations -------------------------- */

int zq_wildcmp_bytes(const char *str, const char *str_end, const char *wild,
                     const char *wild_end, int escape, int w_one,
                     int w_many) {
  // The null map makes wild_match compare raw bytes, so no CHARSET_INFO is needed.
  return wild_match(nullptr, reinterpret_cast<const uchar *>(str),
                    reinterpret_cast<const uchar *>(str_end),
                    reinterpret_cast<const uchar *>(wild),
                    reinterpret_cast<const uchar *>(wild_end), escape,
                    static_cast<uchar>(w_one), static_cast<uchar>(w_many),
                    false);
}

uint zq_instr_bytes(const char *b, size_t b_length, const char *s,
                    size_t s_length, ZQ_MATCH *match, uint nmatch) {
  return instr_mapped(nullptr, b, b_length, s, s_length, match, nmatch);
}

// like_range_simple has internal linkage; this wrapper lets handlers in other source files, such
// as the Thai one, use it in their slot.
zq_bool zq_like_range_simple(const CHARSET_INFO *cs, const char *ptr,
                             size_t len, char escape, char w_one,
                             char w_many, size_t res_length, char *min_str,
                             char *max_str, size_t *min_length,
                             size_t *max_length) {
  return like_range_simple(cs, ptr, len, escape, w_one, w_many, res_length,
                           min_str, max_str, min_length, max_length);
}
