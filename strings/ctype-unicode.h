/*
  Shared machinery of the Unicode character sets (utf8, utf8mb4, ucs2,
  utf16, utf16le, utf32).  Private to strings/.

  Each set supplies an encoding policy, a struct with
    static int decode(zq_wc_t *wc, const uchar *s, const uchar *e);
    static int encode(zq_wc_t wc, uchar *s, uchar *e);
    static constexpr bool kAsciiBytes;  // bytes 00-7F are single characters
    static constexpr uint kMinLen;      // shortest character in bytes
  and the templates below turn it into the set and collation operations of
  CHARSET_INFO.  A weight policy chooses the collation: General (the case
  and weight pages of the record, FFFD above their range) or Binary (the
  code point).  Everything is inlined into each operation, so the common
  ASCII path makes no call through a handler table.
*/
#ifndef ZQ_CTYPE_UNICODE_INCLUDED
#define ZQ_CTYPE_UNICODE_INCLUDED

#include <cstring>

#include "ctype-sb.h"
#include "zq_ctype.h"

/* A range of code points, for the display-width table. */
struct ZQ_UNI_RANGE {
  uint32 from;
  uint32 to;
};

/* Wide and fullwidth characters of the BMP, sorted (tables/uni_width.cc). */
extern const ZQ_UNI_RANGE zq_uni_wide_ranges[];
extern const size_t zq_uni_wide_ranges_count;

/* Byte tables of the Unicode records: ASCII classes and case maps for bytes
   00-7F; bytes from 80 up have no class and map to themselves. */
struct ZQ_UNI_ASCII_TABLES {
  uchar ctype[257];
  uchar to_lower[256];
  uchar to_upper[256];
};

constexpr ZQ_UNI_ASCII_TABLES zq_make_uni_ascii_tables() {
  ZQ_UNI_ASCII_TABLES t{};
  for (int c = 0; c < 256; c++) {
    uchar cls = 0;
    if (c < 32 || c == 127) cls |= CT_CONTROL;
    if ((c >= 9 && c <= 13) || c == 32) cls |= CT_SPACE;
    if (c == 32) cls |= CT_BLANK;
    if (c >= '0' && c <= '9') cls |= CT_DIGIT | CT_HEX;
    if (c >= 'A' && c <= 'Z') cls |= CT_UPPER;
    if (c >= 'a' && c <= 'z') cls |= CT_LOWER;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) cls |= CT_HEX;
    if (c > 32 && c < 127 && !(cls & (CT_DIGIT | CT_UPPER | CT_LOWER))) cls |= CT_PUNCT;
    t.ctype[c + 1] = cls;
    t.to_lower[c] = static_cast<uchar>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    t.to_upper[c] = static_cast<uchar>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return t;
}

inline constexpr ZQ_UNI_ASCII_TABLES zq_uni_ascii = zq_make_uni_ascii_tables();

/* A compiled record of a Unicode collation. */
constexpr CHARSET_INFO zq_uni_record(uint number, uint state, const char *csname, const char *name,
                                     const char *comment, const ZQ_UNICASE_INFO *caseinfo, uint mbminlen,
                                     uint mbmaxlen, zq_wc_t max_sort_char, const ZQ_CHARSET_HANDLER *cset,
                                     const ZQ_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{
      .number = number,
      .primary_number = 0,
      .binary_number = 0,
      .state = state | CS_STATE_COMPILED | CS_STATE_UNICODE,
      .csname = csname,
      .name = name,
      .comment = comment,
      .tailoring = nullptr,
      .ctype = zq_uni_ascii.ctype,
      .to_lower = zq_uni_ascii.to_lower,
      .to_upper = zq_uni_ascii.to_upper,
      .sort_order = zq_uni_ascii.to_upper,
      .uca = nullptr,
      .tab_to_uni = nullptr,
      .tab_from_uni = nullptr,
      .caseinfo = caseinfo,
      .state_maps = nullptr,
      .ident_map = nullptr,
      .strxfrm_multiply = 1,
      .caseup_multiply = 1,
      .casedn_multiply = 1,
      .mbminlen = mbminlen,
      .mbmaxlen = mbmaxlen,
      .mbmaxlenlen = 1,
      .min_sort_char = 0,
      .max_sort_char = max_sort_char,
      .pad_char = ' ',
      .escape_with_backslash_is_dangerous = false,
      .levels_for_compare = 1,
      .levels_for_order = 1,
      .cset = cset,
      .coll = coll,
  };
}

/* Operations the wide sets (ucs2, utf16, utf16le, utf32) share: number
   parsing and printing on the ASCII values of their characters, fill and
   scan (ctype-unicode-num.cc). */
size_t zq_snprintf_wide(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t zq_long10_to_str_wide(const CHARSET_INFO *cs, char *to, size_t n, int radix, long val);
size_t zq_longlong10_to_str_wide(const CHARSET_INFO *cs, char *to, size_t n, int radix, longlong val);
void zq_fill_wide(const CHARSET_INFO *cs, char *to, size_t len, int fill);
long zq_strntol_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err);
ulong zq_strntoul_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err);
longlong zq_strntoll_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err);
ulonglong zq_strntoull_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err);
double zq_strntod_wide(const CHARSET_INFO *cs, char *s, size_t l, char **end, int *err);
longlong zq_strtoll10_wide(const CHARSET_INFO *cs, const char *nptr, char **endptr, int *error);
ulonglong zq_strntoull10rnd_wide(const CHARSET_INFO *cs, const char *str, size_t length, int unsigned_flag,
                                 char **endptr, int *error);
size_t zq_scan_wide(const CHARSET_INFO *cs, const char *b, const char *e, int sq);
size_t zq_lengthsp_wide(const CHARSET_INFO *cs, const char *ptr, size_t length);

namespace zq_uni {

constexpr zq_wc_t kReplacement = 0xFFFD;
constexpr zq_wc_t kSpace = 0x20;

inline const uchar *u(const char *p) { return reinterpret_cast<const uchar *>(p); }

/* ---- Weights ----------------------------------------------------------- */

// Weight of a code point under a general collation.
struct General {
  static zq_wc_t of(const CHARSET_INFO *cs, zq_wc_t wc) {
    const ZQ_UNICASE_INFO *ci = cs->caseinfo;
    if (wc > ci->maxchar) return kReplacement;
    const ZQ_UNICASE_CHARACTER *page = ci->page[wc >> 8];
    if (page == nullptr) return wc;
    return (cs->state & CS_STATE_LOWER_SORT) ? page[wc & 0xFF].tolower : page[wc & 0xFF].sort;
  }
};

// Weight of a code point under a binary collation: the code point.
struct Binary {
  static zq_wc_t of(const CHARSET_INFO *, zq_wc_t wc) { return wc; }
};

// Simple case mapping of a code point; unchanged above the table or without
// a page.
inline zq_wc_t to_upper(const ZQ_UNICASE_INFO *ci, zq_wc_t wc) {
  if (wc > ci->maxchar) return wc;
  const ZQ_UNICASE_CHARACTER *page = ci->page[wc >> 8];
  return page ? page[wc & 0xFF].toupper : wc;
}
inline zq_wc_t to_lower(const ZQ_UNICASE_INFO *ci, zq_wc_t wc) {
  if (wc > ci->maxchar) return wc;
  const ZQ_UNICASE_CHARACTER *page = ci->page[wc >> 8];
  return page ? page[wc & 0xFF].tolower : wc;
}

// Decodes the character at s, with the one-byte ASCII shortcut.
template <class Enc>
inline int next(zq_wc_t *wc, const uchar *s, const uchar *e) {
  if constexpr (Enc::kAsciiBytes) {
    if (s < e && *s < 0x80) {
      *wc = *s;
      return 1;
    }
  }
  return Enc::decode(wc, s, e);
}

// Weight of the character at s (length in *len), or false when s does not
// start a complete, legal character.
template <class Enc, class W>
inline bool next_weight(const CHARSET_INFO *cs, const uchar *s, const uchar *e, zq_wc_t *weight, int *len) {
  zq_wc_t wc;
  const int n = next<Enc>(&wc, s, e);
  if (n <= 0) return false;
  *weight = W::of(cs, wc);
  *len = n;
  return true;
}

// Moves s and t past their common prefix of ASCII bytes, eight at a time
// where possible: equal ASCII bytes are equal characters of equal weight.
// REQUIRES: *s and *t are the same ASCII byte.
inline void skip_equal_ascii(const uchar **s, const uchar *se, const uchar **t, const uchar *te) {
  constexpr uint64 kHighBits = 0x8080808080808080ULL;
  const uchar *p = *s, *q = *t;
  while (se - p >= 8 && te - q >= 8) {
    uint64 a, b;
    memcpy(&a, p, 8);
    memcpy(&b, q, 8);
    if (a != b || (a & kHighBits)) break;
    p += 8;
    q += 8;
  }
  while (p < se && q < te && *p == *q && *p < 0x80) {
    p++;
    q++;
  }
  *s = p;
  *t = q;
}

inline bool same_bytes(const uchar *a, const uchar *b, int n) {
  for (int i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

inline int bytes_compare(const uchar *s, size_t slen, const uchar *t, size_t tlen) {
  const size_t len = slen < tlen ? slen : tlen;
  const int cmp = len ? memcmp(s, t, len) : 0;
  if (cmp) return cmp;
  return slen < tlen ? -1 : slen > tlen ? 1 : 0;
}

/* ---- Set operations ---------------------------------------------------- */

template <class Enc>
uint ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  zq_wc_t wc;
  const int n = Enc::decode(&wc, u(p), u(e));
  return n > 1 ? static_cast<uint>(n) : 0;
}

// Steps over [b, e) character by character; a byte sequence that is not a
// character counts as one character of the set's shortest length.
template <class Enc>
inline const uchar *step(const uchar *p, const uchar *e) {
  zq_wc_t wc;
  const int n = next<Enc>(&wc, p, e);
  if (n > 0) return p + n;
  const uchar *q = p + Enc::kMinLen;
  return q < e ? q : e;
}

template <class Enc>
size_t numchars(const CHARSET_INFO *, const char *b, const char *e) {
  size_t count = 0;
  for (const uchar *p = u(b); p < u(e); p = step<Enc>(p, u(e))) count++;
  return count;
}

template <class Enc>
size_t charpos(const CHARSET_INFO *, const char *b, const char *e, size_t pos) {
  const uchar *p = u(b);
  for (; pos > 0 && p < u(e); pos--) p = step<Enc>(p, u(e));
  return pos ? static_cast<size_t>(e - b) + pos : static_cast<size_t>(p - u(b));
}

template <class Enc>
size_t well_formed_len(const CHARSET_INFO *, const char *b, const char *e, size_t nchars, int *error) {
  const uchar *p = u(b);
  *error = 0;
  for (; nchars > 0 && p < u(e); nchars--) {
    zq_wc_t wc;
    const int n = next<Enc>(&wc, p, u(e));
    if (n <= 0) {
      *error = 1;
      break;
    }
    p += n;
  }
  return static_cast<size_t>(p - u(b));
}

inline bool is_wide(zq_wc_t wc) {
  size_t lo = 0, hi = zq_uni_wide_ranges_count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (wc > zq_uni_wide_ranges[mid].to) lo = mid + 1;
    else if (wc < zq_uni_wide_ranges[mid].from) hi = mid;
    else return true;
  }
  return false;
}

template <class Enc>
size_t numcells(const CHARSET_INFO *, const char *b, const char *e) {
  size_t cells = 0;
  for (const uchar *p = u(b); p < u(e);) {
    zq_wc_t wc;
    const int n = next<Enc>(&wc, p, u(e));
    if (n <= 0) {
      p++;  // a byte that begins no character takes no cell
      continue;
    }
    cells += is_wide(wc) ? 2 : 1;
    p += n;
  }
  return cells;
}

template <class Enc>
int mb_wc(const CHARSET_INFO *, zq_wc_t *pwc, const uchar *s, const uchar *e) {
  return Enc::decode(pwc, s, e);
}

template <class Enc>
int wc_mb(const CHARSET_INFO *, zq_wc_t wc, uchar *s, uchar *e) {
  return Enc::encode(wc, s, e);
}

// Class bits: the ASCII table below 128, else letter case from the pages.
template <class Enc>
int ctype(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e) {
  zq_wc_t wc;
  const int n = Enc::decode(&wc, s, e);
  if (n <= 0) {
    *ctype = 0;
    return n;
  }
  if (wc < 0x80) {
    *ctype = cs->ctype[wc + 1];
  } else {
    const ZQ_UNICASE_INFO *ci = cs->caseinfo;
    *ctype = to_lower(ci, wc) != wc ? CT_UPPER : to_upper(ci, wc) != wc ? CT_LOWER : 0;
  }
  return n;
}

// Maps each character through the case pages into dst; stops at an illegal
// sequence or when dst is full.
template <class Enc, bool kUpper>
size_t convert_case(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  const uchar *s = u(src), *se = s + srclen;
  uchar *d = reinterpret_cast<uchar *>(dst), *de = d + dstlen;
  const ZQ_UNICASE_INFO *ci = cs->caseinfo;
  while (s < se) {
    zq_wc_t wc;
    const int n = next<Enc>(&wc, s, se);
    if (n <= 0) break;
    wc = kUpper ? to_upper(ci, wc) : to_lower(ci, wc);
    const int m = Enc::encode(wc, d, de);
    if (m <= 0) break;
    s += n;
    d += m;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

template <class Enc>
size_t caseup(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return convert_case<Enc, true>(cs, src, srclen, dst, dstlen);
}

template <class Enc>
size_t casedn(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return convert_case<Enc, false>(cs, src, srclen, dst, dstlen);
}

// In-place conversion of a NUL-terminated string of an ASCII-compatible
// set.  A character whose mapping is longer than itself ends the text
// there, so the string never grows.
template <class Enc, bool kUpper>
size_t convert_case_str(const CHARSET_INFO *cs, char *str) {
  uchar *s = reinterpret_cast<uchar *>(str), *d = s;
  const uchar *e = s + strlen(str);
  const ZQ_UNICASE_INFO *ci = cs->caseinfo;
  while (s < e) {
    zq_wc_t wc;
    const int n = next<Enc>(&wc, s, e);
    if (n <= 0) break;
    wc = kUpper ? to_upper(ci, wc) : to_lower(ci, wc);
    const int m = Enc::encode(wc, d, s + n);
    if (m <= 0) break;
    s += n;
    d += m;
  }
  *d = '\0';
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(str));
}

template <class Enc>
size_t caseup_str(const CHARSET_INFO *cs, char *str) {
  return convert_case_str<Enc, true>(cs, str);
}

template <class Enc>
size_t casedn_str(const CHARSET_INFO *cs, char *str) {
  return convert_case_str<Enc, false>(cs, str);
}

/* ---- Collation operations ---------------------------------------------- */

// Walks s and t while their characters weigh the same.  Returns true with
// the result in *cmp when a difference (or an illegal sequence, after which
// the rest is compared bytewise) decides; false with *ps, *pt moved to where
// the shorter string ended.
template <class Enc, class W>
inline bool compare_common(const CHARSET_INFO *cs, const uchar **ps, const uchar *se, const uchar **pt,
                           const uchar *te, int *cmp) {
  const uchar *s = *ps, *t = *pt;
  while (s < se && t < te) {
    if constexpr (Enc::kAsciiBytes) {
      if (*s == *t && *s < 0x80) {
        skip_equal_ascii(&s, se, &t, te);
        continue;
      }
    }
    zq_wc_t ws, wt;
    const int ns = next<Enc>(&ws, s, se);
    if (ns > 0 && te - t >= ns && same_bytes(s, t, ns)) {
      s += ns;  // the same bytes: the same character
      t += ns;
      continue;
    }
    const int nt = next<Enc>(&wt, t, te);
    if (ns <= 0 || nt <= 0) {
      *cmp = bytes_compare(s, static_cast<size_t>(se - s), t, static_cast<size_t>(te - t));
      return true;
    }
    ws = W::of(cs, ws);
    wt = W::of(cs, wt);
    if (ws != wt) {
      *cmp = ws > wt ? 1 : -1;
      return true;
    }
    s += ns;
    t += nt;
  }
  *ps = s;
  *pt = t;
  return false;
}

template <class Enc, class W>
int strnncoll(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
              zq_bool t_is_prefix) {
  const uchar *se = s + slen, *te = t + tlen;
  int cmp;
  if (compare_common<Enc, W>(cs, &s, se, &t, te, &cmp)) return cmp;
  if (t_is_prefix) return t < te ? -1 : 0;
  const size_t rs = static_cast<size_t>(se - s), rt = static_cast<size_t>(te - t);
  return rs > rt ? 1 : rs < rt ? -1 : 0;
}

// Compares what is left of one string with spaces: -1 when a character
// weighs less than the space, 1 when more, 0 when only spaces remain.
template <class Enc, class W>
int compare_with_spaces(const CHARSET_INFO *cs, const uchar *s, const uchar *e) {
  while (s < e) {
    zq_wc_t w;
    int n;
    if (!next_weight<Enc, W>(cs, s, e, &w, &n)) return *s < kSpace ? -1 : 1;
    if (w != kSpace) return w < kSpace ? -1 : 1;
    s += n;
  }
  return 0;
}

template <class Enc, class W>
int strnncollsp(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen, zq_bool) {
  const uchar *se = s + slen, *te = t + tlen;
  int cmp;
  if (compare_common<Enc, W>(cs, &s, se, &t, te, &cmp)) return cmp;
  if (s < se) return compare_with_spaces<Enc, W>(cs, s, se);
  if (t < te) return -compare_with_spaces<Enc, W>(cs, t, te);
  return 0;
}

// Sort key: kBytes bytes (2 or 3) of weight per character, big-endian.
template <class Enc, class W, int kBytes>
size_t strnxfrm(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights, const uchar *src, size_t srclen,
                uint flags) {
  uchar *d = dst, *de = dst + dstlen;
  const uchar *s = src, *se = src + srclen;
  for (; nweights > 0 && d + kBytes <= de && s < se; nweights--) {
    zq_wc_t w;
    int n;
    if (!next_weight<Enc, W>(cs, s, se, &w, &n)) break;
    if (kBytes == 3) *d++ = static_cast<uchar>(w >> 16);
    *d++ = static_cast<uchar>(w >> 8);
    *d++ = static_cast<uchar>(w);
    s += n;
  }
  auto pad = [&](uchar *limit) {
    while (d + kBytes <= limit) {
      if (kBytes == 3) *d++ = 0;
      *d++ = 0;
      *d++ = 0x20;
    }
  };
  if (flags & ZQ_STRXFRM_PAD_WITH_SPACE) {
    uchar *limit = nweights * static_cast<size_t>(kBytes) < static_cast<size_t>(de - d) ? d + nweights * kBytes : de;
    pad(limit);
  }
  if (flags & ZQ_STRXFRM_PAD_TO_MAXLEN) {
    pad(de);
    while (d < de) *d++ = 0;
  }
  return static_cast<size_t>(d - dst);
}

// Folds a weight's bytes, low first, into the hash accumulators.
inline void hash_fold(ulong *nr1, ulong *nr2, zq_wc_t w) {
  zq_hash_add(nr1, nr2, static_cast<uint>(w & 0xFF));
  zq_hash_add(nr1, nr2, static_cast<uint>((w >> 8) & 0xFF));
  if (w > 0xFFFF) zq_hash_add(nr1, nr2, static_cast<uint>((w >> 16) & 0xFF));
}

template <class Enc, class W>
void hash_sort(const CHARSET_INFO *cs, const uchar *key, size_t len, ulong *nr1, ulong *nr2) {
  const uchar *e = key + cs->cset->lengthsp(cs, reinterpret_cast<const char *>(key), len);
  while (key < e) {
    zq_wc_t w;
    int n;
    if (!next_weight<Enc, W>(cs, key, e, &w, &n)) break;
    hash_fold(nr1, nr2, w);
    key += n;
  }
}

// Largest sort key for len source bytes: by the record's multiplier, and for
// the full-range binary collations three bytes per character.
inline size_t strnxfrmlen(const CHARSET_INFO *cs, size_t len) { return len * cs->strxfrm_multiply; }
inline size_t strnxfrmlen_full_bin(const CHARSET_INFO *cs, size_t len) { return ((len + 3) / cs->mbmaxlen) * 3; }

// LIKE matching over characters, compared by weight; see the contract of
// the wildcmp slot.
template <class Enc, class W>
int wildcmp(const CHARSET_INFO *cs, const char *str_c, const char *str_end_c, const char *wild_c,
            const char *wild_end_c, int escape, int w_one, int w_many) {
  const uchar *str = u(str_c), *str_end = u(str_end_c), *wild = u(wild_c), *wild_end = u(wild_end_c);
  const zq_wc_t esc = static_cast<zq_wc_t>(escape), one = static_cast<zq_wc_t>(w_one),
                many = static_cast<zq_wc_t>(w_many);
  while (wild != wild_end) {
    // Characters up to the next w_many must match one by one.
    for (;;) {
      zq_wc_t wc;
      int n = next<Enc>(&wc, wild, wild_end);
      if (n <= 0) return 1;
      if (wc == many) break;
      wild += n;
      bool escaped = false;
      if (wc == esc && wild < wild_end) {
        n = next<Enc>(&wc, wild, wild_end);
        if (n <= 0) return 1;
        wild += n;
        escaped = true;
      }
      zq_wc_t sc;
      const int m = next<Enc>(&sc, str, str_end);
      if (m <= 0) return 1;
      str += m;
      if ((escaped || wc != one) && W::of(cs, sc) != W::of(cs, wc)) return 1;
      if (wild == wild_end) return str != str_end;
    }
    // At a w_many: skip further w_many, and one string character per w_one.
    for (;;) {
      if (wild == wild_end) return 0;
      zq_wc_t wc;
      const int n = next<Enc>(&wc, wild, wild_end);
      if (n <= 0) return 1;
      if (wc == many) {
        wild += n;
        continue;
      }
      if (wc == one) {
        wild += n;
        zq_wc_t sc;
        const int m = next<Enc>(&sc, str, str_end);
        if (m <= 0) return -1;
        str += m;
        continue;
      }
      break;
    }
    // The next literal character: try every place in the string where it
    // occurs, matching the rest of the pattern from there.
    zq_wc_t wc;
    const uchar *rest = wild;
    int n = next<Enc>(&wc, rest, wild_end);
    if (n > 0 && wc == esc && rest + n < wild_end) {
      rest += n;
      n = next<Enc>(&wc, rest, wild_end);
    }
    if (n <= 0) return 1;
    const zq_wc_t want = W::of(cs, wc);
    rest += n;
    for (;;) {
      zq_wc_t sc;
      const int m = str < str_end ? next<Enc>(&sc, str, str_end) : 0;
      if (m <= 0) return -1;
      str += m;
      if (W::of(cs, sc) != want) continue;
      const int r = wildcmp<Enc, W>(cs, reinterpret_cast<const char *>(str), str_end_c,
                                    reinterpret_cast<const char *>(rest), wild_end_c, escape, w_one, w_many);
      if (r <= 0) return r;
    }
  }
  return str != str_end ? 1 : 0;
}

template <class Enc, class W>
uint instr(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s, size_t s_length, ZQ_MATCH *match,
           uint nmatch) {
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch > 0) match[0] = ZQ_MATCH{0, 0, 0};
    return 1;
  }
  const uchar *p = u(b), *last = u(b) + (b_length - s_length);
  for (uint chars = 0; p <= last; chars++) {
    if (strnncoll<Enc, W>(cs, p, s_length, u(s), s_length, 0) == 0) {
      if (nmatch > 0) {
        const uint pos = static_cast<uint>(p - u(b));
        match[0] = ZQ_MATCH{0, pos, chars};
        if (nmatch > 1)
          match[1] = ZQ_MATCH{pos, pos + static_cast<uint>(s_length),
                              static_cast<uint>(numchars<Enc>(cs, s, s + s_length))};
      }
      return 2;
    }
    p = step<Enc>(p, u(b) + b_length);
  }
  return 0;
}

// Writes wc as many times as it fits into [*d, e), then fills the bytes left
// with the encoded space (or zeros).
template <class Enc>
void fill_with(uchar **d, uchar *e, zq_wc_t wc) {
  for (;;) {
    const int n = Enc::encode(wc, *d, e);
    if (n <= 0) break;
    *d += n;
  }
  for (;;) {
    const int n = Enc::encode(kSpace, *d, e);
    if (n <= 0) break;
    *d += n;
  }
  while (*d < e) *(*d)++ = 0;
}

template <class Enc>
zq_bool like_range(const CHARSET_INFO *cs, const char *ptr, size_t len, char escape, char w_one, char w_many,
                   size_t res_length, char *min_str, char *max_str, size_t *min_length, size_t *max_length) {
  const uchar *p = u(ptr), *pe = p + len;
  uchar *mn = reinterpret_cast<uchar *>(min_str), *mx = reinterpret_cast<uchar *>(max_str);
  uchar *mn_end = mn + res_length, *mx_end = mx + res_length;
  size_t chars = res_length / cs->mbmaxlen;
  auto put = [](uchar **d, uchar *e, zq_wc_t wc) {
    const int n = Enc::encode(wc, *d, e);
    if (n <= 0) return false;
    *d += n;
    return true;
  };
  for (; p < pe && chars > 0; chars--) {
    zq_wc_t wc;
    int n = Enc::decode(&wc, p, pe);
    if (n <= 0) break;
    if (wc == static_cast<uchar>(escape) && p + n < pe) {
      p += n;
      n = Enc::decode(&wc, p, pe);
      if (n <= 0) break;
    } else if (wc == static_cast<uchar>(w_one)) {
      if (!put(&mn, mn_end, cs->min_sort_char) || !put(&mx, mx_end, cs->max_sort_char)) break;
      p += n;
      continue;
    } else if (wc == static_cast<uchar>(w_many)) {
      *min_length = (cs->state & CS_STATE_BINSORT) ? static_cast<size_t>(mn - u(min_str)) : res_length;
      *max_length = res_length;
      fill_with<Enc>(&mn, mn_end, cs->min_sort_char);
      fill_with<Enc>(&mx, mx_end, cs->max_sort_char);
      return false;
    }
    if (mn + n > mn_end) break;
    memcpy(mn, p, static_cast<size_t>(n));
    memcpy(mx, p, static_cast<size_t>(n));
    mn += n;
    mx += n;
    p += n;
  }
  *min_length = *max_length = static_cast<size_t>(mn - u(min_str));
  fill_with<Enc>(&mn, mn_end, kSpace);
  fill_with<Enc>(&mx, mx_end, kSpace);
  return false;
}

// Case-insensitive comparison of NUL-terminated strings by upper-cased code
// points; an illegal sequence compares the remaining bytes.
template <class Enc>
int strcasecmp(const CHARSET_INFO *cs, const char *s_c, const char *t_c) {
  const uchar *s = u(s_c), *t = u(t_c);
  const uchar *se = s + strlen(s_c), *te = t + strlen(t_c);
  const ZQ_UNICASE_INFO *ci = cs->caseinfo;
  while (s < se && t < te) {
    zq_wc_t ws, wt;
    int ns, nt;
    if constexpr (Enc::kAsciiBytes) {
      if (*s < 0x80 && *t < 0x80) {
        const int d = cs->to_upper[*s] - cs->to_upper[*t];
        if (d) return d;
        s++;
        t++;
        continue;
      }
    }
    ns = Enc::decode(&ws, s, se);
    nt = Enc::decode(&wt, t, te);
    if (ns <= 0 || nt <= 0) return strcmp(reinterpret_cast<const char *>(s), reinterpret_cast<const char *>(t));
    ws = to_upper(ci, ws);
    wt = to_upper(ci, wt);
    if (ws != wt) return static_cast<int>(ws) - static_cast<int>(wt);
    s += ns;
    t += nt;
  }
  return static_cast<int>(se - s) - static_cast<int>(te - t);
}

/* ---- Operation tables -------------------------------------------------- */

// The collation table of a set and weight policy; kKeyBytes is the sort-key
// width of one character (2, or 3 for the full-range binary collations).
template <class Enc, class W, int kKeyBytes>
constexpr ZQ_COLLATION_HANDLER collation_handler(size_t (*xfrmlen)(const CHARSET_INFO *, size_t),
                                                 zq_bool (*propagate)(const CHARSET_INFO *, const uchar *, size_t)) {
  return ZQ_COLLATION_HANDLER{
      zq_init_nothing,     strnncoll<Enc, W>, strnncollsp<Enc, W>, strnxfrm<Enc, W, kKeyBytes>,
      xfrmlen,             like_range<Enc>,   wildcmp<Enc, W>,     strcasecmp<Enc>,
      instr<Enc, W>,       hash_sort<Enc, W>, propagate,
  };
}

// The set table of a wide set (ucs2, utf16, utf16le, utf32): its own
// decoding and lengths, the shared wide number operations.
template <class Enc>
constexpr ZQ_CHARSET_HANDLER wide_handler(uint (*mbcharlen)(const CHARSET_INFO *, uint)) {
  return ZQ_CHARSET_HANDLER{
      zq_init_nothing,   ismbchar<Enc>,          mbcharlen,
      numchars<Enc>,     charpos<Enc>,           well_formed_len<Enc>,
      zq_lengthsp_wide,  numcells<Enc>,          mb_wc<Enc>,
      wc_mb<Enc>,        ctype<Enc>,             caseup_str<Enc>,
      casedn_str<Enc>,   caseup<Enc>,            casedn<Enc>,
      zq_snprintf_wide,  zq_long10_to_str_wide,  zq_longlong10_to_str_wide,
      zq_fill_wide,      zq_strntol_wide,        zq_strntoul_wide,
      zq_strntoll_wide,  zq_strntoull_wide,      zq_strntod_wide,
      zq_strtoll10_wide, zq_strntoull10rnd_wide, zq_scan_wide,
  };
}

}  // namespace zq_uni

#endif  // ZQ_CTYPE_UNICODE_INCLUDED
