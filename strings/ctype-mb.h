/*
  Shared machinery of the East Asian multi-byte character sets (big5, gbk,
  gb2312, gb18030, sjis, cp932, ujis, eucjpms, euckr).  Private to strings/.

  Each set supplies a byte-structure policy, a struct with
    static uint form(const uchar *s, const uchar *e);
        length of the valid multi-byte form at s (the whole form must lie
        before e), 0 for a single byte or an invalid form
    static bool single(uchar c);   a byte that is a character by itself
    static uint mbcharlen(uint c); the mbcharlen slot
    static int decode(zq_wc_t *wc, const uchar *s, const uchar *e);
    static int encode(zq_wc_t wc, uchar *s, uchar *e);
    static uint cells(const uchar *s, uint len);  display width
  and a weight policy chooses the collation, a struct with
    static uint next(const CHARSET_INFO *cs, const uchar *s, const uchar *e,
                     uint32 *w);
        the weight of what starts at s and the bytes it covers (1..e - s)
    static constexpr uint kKeyBytes;  sort-key bytes of one weight
  The templates below turn them into the operation tables of CHARSET_INFO;
  the binary collations of all nine sets are the same template with the
  byte itself as weight.
*/
#ifndef ZQ_CTYPE_MB_INCLUDED
#define ZQ_CTYPE_MB_INCLUDED

#include <cstring>
#include <utility>

#include "ctype-unicode.h"
#include "tables/ea_tables.h"
#include "zq_ctype.h"

/* The parts of a record that every collation of a set shares. */
struct ZQ_MB_SET_INFO {
  const char *csname;
  const char *comment;
  uint mbmaxlen;
  uint mbmaxlenlen;
  uchar case_multiply;
  zq_bool escape_with_backslash_is_dangerous;
  const ZQ_CHARSET_HANDLER *cset;
};

/* A compiled record of an East Asian collation: ASCII classes and case
   maps, one weight table of ASCII letters upper-cased, the default Unicode
   case pages (for the sets that map letters beyond ASCII). */
constexpr CHARSET_INFO zq_mb_record(uint number, uint state, const char *name,
                                    const ZQ_MB_SET_INFO &set,
                                    uint strxfrm_multiply, uchar levels,
                                    zq_wc_t max_sort_char,
                                    const ZQ_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{
      .number = number,
      .primary_number = 0,
      .binary_number = 0,
      .state = state | CS_STATE_COMPILED,
      .csname = set.csname,
      .name = name,
      .comment = set.comment,
      .tailoring = nullptr,
      .ctype = zq_uni_ascii.ctype,
      .to_lower = zq_uni_ascii.to_lower,
      .to_upper = zq_uni_ascii.to_upper,
      .sort_order = zq_uni_ascii.to_upper,
      .uca = nullptr,
      .tab_to_uni = nullptr,
      .tab_from_uni = nullptr,
      .caseinfo = &zq_unicase_default,
      .state_maps = nullptr,
      .ident_map = nullptr,
      .strxfrm_multiply = strxfrm_multiply,
      .caseup_multiply = set.case_multiply,
      .casedn_multiply = set.case_multiply,
      .mbminlen = 1,
      .mbmaxlen = set.mbmaxlen,
      .mbmaxlenlen = set.mbmaxlenlen,
      .min_sort_char = 0,
      .max_sort_char = max_sort_char,
      .pad_char = ' ',
      .escape_with_backslash_is_dangerous =
          set.escape_with_backslash_is_dangerous,
      .levels_for_compare = levels,
      .levels_for_order = levels,
      .cset = set.cset,
      .coll = coll,
  };
}

namespace zq_mb {

using zq_uni::u;

/* ---- Code tables -------------------------------------------------------- */

// A generated two-byte plane: one row per lead byte, the code point of
// (lead, trail) at rows[lead - lead_lo][trail - trail_lo], 0 when unmapped.
struct Plane {
  const uint16 *const *rows;
  uchar lead_lo, lead_hi, trail_lo, trail_hi;
  zq_wc_t at(uchar lead, uchar trail) const {
    if (lead < lead_lo || lead > lead_hi || trail < trail_lo || trail > trail_hi) return 0;
    return rows[lead - lead_lo][trail - trail_lo];
  }
};

// A generated reverse map of the BMP: pages[wc >> 8][wc & 0xFF], 0 when the
// code point has no form there.
struct FromUni {
  const uint16 *const *pages;
  uint at(zq_wc_t wc) const { return wc > 0xFFFF ? 0 : pages[wc >> 8][wc & 0xFF]; }
};

// The value of the run holding key, or ~0 when none does.
// REQUIRES: runs sorted by key and not overlapping.
inline uint32 run_lookup(const ZQ_EA_RUN *runs, size_t n, uint32 key) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (key < runs[mid].key) hi = mid;
    else if (key >= runs[mid].key + runs[mid].count) lo = mid + 1;
    else return runs[mid].value + (key - runs[mid].key);
  }
  return ~0u;
}

// The value paired with key in a short list, or 0.
inline uint32 pair_lookup(const ZQ_EA_PAIR *pairs, size_t n, uint32 key) {
  for (size_t i = 0; i < n; i++)
    if (pairs[i].key == key) return pairs[i].value;
  return 0;
}

// Writes a one-byte (code < 0x100) or two-byte code; its length, or
// CS_TOOSMALL2 when two bytes do not fit.  REQUIRES: s < e.
inline int put_code(uint code, uchar *s, uchar *e) {
  if (code < 0x100) {
    *s = static_cast<uchar>(code);
    return 1;
  }
  if (s + 2 > e) return CS_TOOSMALL2;
  s[0] = static_cast<uchar>(code >> 8);
  s[1] = static_cast<uchar>(code);
  return 2;
}

// Decodes a two-byte form of a plane; s[0] is a lead byte of the set and
// in_trail tells the valid trail bytes.
template <bool (*in_trail)(uchar)>
inline int decode2(const Plane &plane, zq_wc_t *wc, const uchar *s, const uchar *e) {
  if (s + 2 > e) return CS_TOOSMALL2;
  if (!in_trail(s[1])) return CS_ILSEQ;
  *wc = plane.at(s[0], s[1]);
  return *wc ? 2 : CS_ILSEQ;
}

// Encodes through a reverse map of one- and two-byte codes.
inline int encode2(const FromUni &map, zq_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return CS_TOOSMALL;
  if (wc < 0x80) {
    *s = static_cast<uchar>(wc);
    return 1;
  }
  const uint code = map.at(wc);
  return code ? put_code(code, s, e) : CS_ILSEQ;
}

// The byte structure of a set of one- and two-byte characters: a lead byte
// and a trail byte as the predicates tell, the code table of the plane and
// its reverse map; with kKana the single bytes A1-DF are the half-width
// katakana U+FF61-U+FF9F (sjis, cp932).
template <bool (*kLead)(uchar), bool (*kTrail)(uchar), const Plane &kPlane, const FromUni &kFromUni,
          bool kKana = false>
struct TwoByte {
  static bool kana(uchar c) { return kKana && c >= 0xA1 && c <= 0xDF; }
  static uint form(const uchar *s, const uchar *e) { return e - s >= 2 && kLead(s[0]) && kTrail(s[1]) ? 2 : 0; }
  static bool single(uchar c) { return c < 0x80 || kana(c); }
  static uint mbcharlen(uint c) { return c < 0x100 && kLead(static_cast<uchar>(c)) ? 2 : 1; }
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s >= e) return CS_TOOSMALL;
    if (s[0] < 0x80 || kana(s[0])) {
      *wc = s[0] < 0x80 ? s[0] : s[0] + 0xFEC0u;
      return 1;
    }
    if (!kLead(s[0])) return CS_ILSEQ;
    return decode2<kTrail>(kPlane, wc, s, e);
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) { return encode2(kFromUni, wc, s, e); }
  static uint cells(const uchar *, uint len) { return len; }
};

// Lead and trail bytes of Shift JIS and of Windows-31J.
inline bool sjis_lead(uchar c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
inline bool sjis_trail(uchar c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The byte structure of EUC-JP (ujis, eucjpms): A1-FE + A1-FE (JIS X 0208
// and extensions), 8E + A1-DF (half-width katakana, one cell wide) and
// 8F + A1-FE + A1-FE (JIS X 0212); kPlane3 holds the last two bytes of the
// three-byte forms and kFromUni3 the code points encoded that way.
template <const Plane &kPlane, const FromUni &kFromUni, const Plane &kPlane3, const FromUni &kFromUni3>
struct EucJp {
  static bool euc(uchar c) { return c >= 0xA1 && c <= 0xFE; }
  static bool kana(uchar c) { return c >= 0xA1 && c <= 0xDF; }
  static uint form(const uchar *s, const uchar *e) {
    if (e - s < 2) return 0;
    if (s[0] == 0x8E) return kana(s[1]) ? 2 : 0;
    if (s[0] == 0x8F) return e - s >= 3 && euc(s[1]) && euc(s[2]) ? 3 : 0;
    return euc(s[0]) && euc(s[1]) ? 2 : 0;
  }
  static bool single(uchar c) { return c < 0x80; }
  static uint mbcharlen(uint c) {
    if (c == 0x8F) return 3;
    return c == 0x8E || (c < 0x100 && euc(static_cast<uchar>(c))) ? 2 : 1;
  }
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s >= e) return CS_TOOSMALL;
    const uchar c = s[0];
    if (c < 0x80) {
      *wc = c;
      return 1;
    }
    if (c == 0x8E) {
      if (s + 2 > e) return CS_TOOSMALL2;
      if (!kana(s[1])) return CS_ILSEQ;
      *wc = s[1] + 0xFEC0u;
      return 2;
    }
    if (c == 0x8F) {
      if (s + 2 > e) return CS_TOOSMALL3;
      if (!euc(s[1])) return CS_ILSEQ;
      if (s + 3 > e) return CS_TOOSMALL3;
      if (!euc(s[2])) return CS_ILSEQ;
      *wc = kPlane3.at(s[1], s[2]);
      return *wc ? 3 : CS_ILSEQ;
    }
    if (!euc(c)) return CS_ILSEQ;
    return decode2<euc>(kPlane, wc, s, e);
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    const int n = encode2(kFromUni, wc, s, e);
    if (n != CS_ILSEQ) return n;
    const uint code = kFromUni3.at(wc);
    if (code == 0) return CS_ILSEQ;
    if (s + 3 > e) return CS_TOOSMALL3;
    s[0] = 0x8F;
    s[1] = static_cast<uchar>(code >> 8);
    s[2] = static_cast<uchar>(code);
    return 3;
  }
  static uint cells(const uchar *s, uint len) { return len == 1 || s[0] == 0x8E ? 1 : 2; }
};

/* ---- Set operations ----------------------------------------------------- */

// Length of the character at s: its valid form, or 1 for a single byte and
// for a byte that begins no valid form.
template <class S>
inline uint step(const uchar *s, const uchar *e) {
  const uint n = S::form(s, e);
  return n ? n : 1;
}

template <class S>
uint ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  return S::form(u(p), u(e));
}

template <class S>
uint mbcharlen(const CHARSET_INFO *, uint c) {
  return S::mbcharlen(c);
}

template <class S>
size_t numchars(const CHARSET_INFO *, const char *b, const char *e) {
  size_t count = 0;
  for (const uchar *p = u(b); p < u(e); p += step<S>(p, u(e))) count++;
  return count;
}

template <class S>
size_t charpos(const CHARSET_INFO *, const char *b, const char *e, size_t pos) {
  const uchar *p = u(b);
  for (; pos > 0 && p < u(e); pos--) p += step<S>(p, u(e));
  return pos ? static_cast<size_t>(e - b) + pos : static_cast<size_t>(p - u(b));
}

template <class S>
size_t well_formed_len(const CHARSET_INFO *, const char *b, const char *e, size_t nchars, int *error) {
  const uchar *p = u(b);
  *error = 0;
  for (; nchars > 0 && p < u(e); nchars--) {
    if (S::single(*p)) {
      p++;
      continue;
    }
    const uint n = S::form(p, u(e));
    if (n == 0) {
      *error = 1;
      break;
    }
    p += n;
  }
  return static_cast<size_t>(p - u(b));
}

template <class S>
size_t numcells(const CHARSET_INFO *, const char *b, const char *e) {
  size_t cells = 0;
  for (const uchar *p = u(b); p < u(e);) {
    const uint n = step<S>(p, u(e));
    cells += S::cells(p, n);
    p += n;
  }
  return cells;
}

// Class bits: the byte's class for a single byte, none for a multi-byte
// character; the length as decoding gives it.
template <class S>
int ctype(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e) {
  zq_wc_t wc;
  const int n = S::decode(&wc, s, e);
  *ctype = n == 1 ? cs->ctype[*s + 1] : 0;
  return n;
}

// Case of multi-byte characters: Bytes leaves them alone; Letters maps the
// full-width Latin, the Greek and the Cyrillic letters through the
// record's Unicode case pages, with kSameLength only where the mapped
// character has as many bytes as the original (a set whose case
// conversion never grows the text).
struct Bytes {
  template <class S>
  static int map(const CHARSET_INFO *, const uchar *, uint, uchar *, bool) {
    return 0;
  }
};

template <bool kSameLength>
struct Letters {
  static bool mapped(zq_wc_t wc) {
    return (wc >= 0x370 && wc <= 0x52F) || (wc >= 0xFF21 && wc <= 0xFF5A);
  }
  // Writes the case-mapped form of the n-byte character at s into out (4
  // bytes) and returns its length, or 0 when it stays as it is.
  template <class S>
  static int map(const CHARSET_INFO *cs, const uchar *s, uint n, uchar *out, bool upper) {
    zq_wc_t wc;
    if (S::decode(&wc, s, s + n) != static_cast<int>(n) || !mapped(wc)) return 0;
    const zq_wc_t to = upper ? zq_uni::to_upper(cs->caseinfo, wc) : zq_uni::to_lower(cs->caseinfo, wc);
    if (to == wc) return 0;
    const int m = S::encode(to, out, out + 4);
    if (m <= 0 || (kSameLength && m != static_cast<int>(n))) return 0;
    return m;
  }
};

// Converts src into dst character by character: single bytes through the
// byte case map, multi-byte characters as the case policy says.  A mapped
// character that would not fit (or, converting in place, would overwrite
// source bytes not yet read) is copied unchanged; conversion stops when dst
// is full.
template <class S, class C, bool kUpper>
size_t convert(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst, size_t dstlen) {
  const uchar *s = u(src), *se = s + srclen;
  uchar *d = reinterpret_cast<uchar *>(dst), *de = d + dstlen;
  const uchar *map = kUpper ? cs->to_upper : cs->to_lower;
  const bool in_place = dst == src;
  while (s < se && d < de) {
    const uint n = S::form(s, se);
    if (n == 0) {
      *d++ = map[*s++];
      continue;
    }
    uchar tmp[4];
    const int m = C::template map<S>(cs, s, n, tmp, kUpper);
    const uchar *from = s;
    uint len = n;
    if (m > 0 && !(in_place && d + m > s + n)) {
      from = tmp;
      len = static_cast<uint>(m);
    }
    if (d + len > de) break;
    memmove(d, from, len);
    d += len;
    s += n;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

template <class S, class C>
size_t caseup(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return convert<S, C, true>(cs, src, srclen, dst, dstlen);
}

template <class S, class C>
size_t casedn(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return convert<S, C, false>(cs, src, srclen, dst, dstlen);
}

// In-place conversion of a NUL-terminated string; the new length.
template <class S, class C>
size_t caseup_str(const CHARSET_INFO *cs, char *str) {
  const size_t n = convert<S, C, true>(cs, str, strlen(str), str, strlen(str));
  str[n] = '\0';
  return n;
}

template <class S, class C>
size_t casedn_str(const CHARSET_INFO *cs, char *str) {
  const size_t n = convert<S, C, false>(cs, str, strlen(str), str, strlen(str));
  str[n] = '\0';
  return n;
}

// The set table of an ASCII-based multi-byte set with case policy C.
template <class S, class C>
constexpr ZQ_CHARSET_HANDLER cset_handler() {
  return ZQ_CHARSET_HANDLER{
      zq_init_nothing,        ismbchar<S>,          mbcharlen<S>,
      numchars<S>,            charpos<S>,           well_formed_len<S>,
      zq_lengthsp_8bit,       numcells<S>,          zq_uni::mb_wc<S>,
      zq_uni::wc_mb<S>,       ctype<S>,             caseup_str<S, C>,
      casedn_str<S, C>,       caseup<S, C>,         casedn<S, C>,
      zq_snprintf_8bit,       zq_long10_to_str_8bit, zq_longlong10_to_str_8bit,
      zq_fill_8bit,           zq_strntol_8bit,      zq_strntoul_8bit,
      zq_strntoll_8bit,       zq_strntoull_8bit,    zq_strntod_8bit,
      zq_strtoll10_8bit,      zq_strntoull10rnd_8bit, zq_scan_8bit,
  };
}

/* ---- Weights ------------------------------------------------------------ */

// The byte itself (binary collations).
struct ByteValue {
  static constexpr uint kKeyBytes = 1;
  static uint next(const CHARSET_INFO *, const uchar *s, const uchar *, uint32 *w) {
    *w = *s;
    return 1;
  }
};

// Each byte through sort_order (the simple collations, and the hash of
// the default collations).
struct ByteWeight {
  static constexpr uint kKeyBytes = 1;
  static uint next(const CHARSET_INFO *cs, const uchar *s, const uchar *, uint32 *w) {
    *w = cs->sort_order[*s];
    return 1;
  }
};

// A two-byte form weighs its code (lead * 256 + trail), anything else its
// byte through sort_order (big5, sjis, cp932).
template <class S>
struct CodeWeight {
  static constexpr uint kKeyBytes = 2;
  static uint next(const CHARSET_INFO *cs, const uchar *s, const uchar *e, uint32 *w) {
    if (S::form(s, e) == 2) {
      *w = s[0] * 256u + s[1];
      return 2;
    }
    *w = cs->sort_order[*s];
    return 1;
  }
};

/* ---- Collation operations ----------------------------------------------- */

// Compares weight by weight.  Returns true with *cmp set when a difference
// decides; false with *ps, *pt where the shorter string ended.
template <class W>
inline bool compare_common(const CHARSET_INFO *cs, const uchar **ps, const uchar *se, const uchar **pt,
                           const uchar *te, int *cmp) {
  const uchar *s = *ps, *t = *pt;
  while (s < se && t < te) {
    if (*s == *t && *s < 0x80) {  // the same ASCII byte: the same weight
      s++;
      t++;
      continue;
    }
    uint32 ws, wt;
    s += W::next(cs, s, se, &ws);
    t += W::next(cs, t, te, &wt);
    if (ws != wt) {
      *cmp = ws < wt ? -1 : 1;
      return true;
    }
  }
  *ps = s;
  *pt = t;
  return false;
}

template <class W>
int strnncoll(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
              zq_bool t_is_prefix) {
  const uchar *se = s + slen, *te = t + tlen;
  int cmp;
  if (compare_common<W>(cs, &s, se, &t, te, &cmp)) return cmp;
  if (t_is_prefix) return t < te ? -1 : 0;
  return s < se ? 1 : t < te ? -1 : 0;
}

// What is left of one string against spaces: -1 when a weight is below
// the space's, 1 when above, 0 when only spaces remain.
template <class W>
int compare_with_spaces(const CHARSET_INFO *cs, const uchar *s, const uchar *e) {
  uint32 space;
  const uchar sp = ' ';
  W::next(cs, &sp, &sp + 1, &space);
  while (s < e) {
    uint32 w;
    s += W::next(cs, s, e, &w);
    if (w != space) return w < space ? -1 : 1;
  }
  return 0;
}

template <class W>
int strnncollsp(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen, zq_bool) {
  const uchar *se = s + slen, *te = t + tlen;
  int cmp;
  if (compare_common<W>(cs, &s, se, &t, te, &cmp)) return cmp;
  if (s < se) return compare_with_spaces<W>(cs, s, se);
  if (t < te) return -compare_with_spaces<W>(cs, t, te);
  return 0;
}

// Sort key: W::kKeyBytes bytes per weight, big-endian; padding with the
// space's weight as the flags ask; the descending flag inverts the weights
// and the reverse flag reverses their order (padding to the full length
// comes after both).
template <class W>
size_t strnxfrm(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights, const uchar *src, size_t srclen,
                uint flags) {
  constexpr uint kBytes = W::kKeyBytes;
  uchar *d = dst, *de = dst + dstlen;
  const uchar *s = src, *se = src + srclen;
  auto put = [&](uint32 w) {
    for (uint i = kBytes; i-- > 0;) *d++ = static_cast<uchar>(w >> (8 * i));
  };
  for (; nweights > 0 && s < se && d + kBytes <= de; nweights--) {
    uint32 w;
    s += W::next(cs, s, se, &w);
    put(w);
  }
  uint32 space;
  const uchar sp = ' ';
  W::next(cs, &sp, &sp + 1, &space);
  if (flags & ZQ_STRXFRM_PAD_WITH_SPACE)
    for (; nweights > 0 && d + kBytes <= de; nweights--) put(space);
  if (flags & ZQ_STRXFRM_DESC_LEVEL1)
    for (uchar *p = dst; p < d; p++) *p = static_cast<uchar>(~*p);
  if (flags & ZQ_STRXFRM_REVERSE_LEVEL1) {
    for (uchar *lo = dst, *hi = d - kBytes; lo < hi; lo += kBytes, hi -= kBytes)
      for (uint i = 0; i < kBytes; i++) std::swap(lo[i], hi[i]);
  }
  if (flags & ZQ_STRXFRM_PAD_TO_MAXLEN) {
    while (d + kBytes <= de) put(space);
    while (d < de) *d++ = 0;
  }
  return static_cast<size_t>(d - dst);
}

inline size_t strnxfrmlen(const CHARSET_INFO *cs, size_t len) { return len * cs->strxfrm_multiply; }

// Folds the weights of the key, trailing spaces dropped, into the
// accumulators, low byte first.
template <class W>
void hash_sort(const CHARSET_INFO *cs, const uchar *key, size_t len, ulong *nr1, ulong *nr2) {
  const uchar *e = key + zq_strip_spaces(key, len);
  while (key < e) {
    uint32 w;
    key += W::next(cs, key, e, &w);
    for (uint i = 0; i < W::kKeyBytes; i++) zq_hash_add(nr1, nr2, (w >> (8 * i)) & 0xFF);
  }
}

// Whether the characters [a, a + na) and [b, b + nb) weigh the same.
template <class W>
inline bool same_char(const CHARSET_INFO *cs, const uchar *a, uint na, const uchar *b, uint nb) {
  const uchar *ae = a + na, *be = b + nb;
  while (a < ae && b < be) {
    uint32 wa, wb;
    a += W::next(cs, a, ae, &wa);
    b += W::next(cs, b, be, &wb);
    if (wa != wb) return false;
  }
  return a == ae && b == be;
}

// LIKE matching over characters (see the contract of the wildcmp slot);
// in_many tells that a w_many is being matched, so that a string running
// out ends the search for longer splits.
template <class S, class W>
int wild_match(const CHARSET_INFO *cs, const uchar *s, const uchar *se, const uchar *w, const uchar *we, int escape,
               int w_one, int w_many, bool in_many) {
  const int ran_out = in_many ? -1 : 1;
  while (w != we) {
    if (*w == w_many) {
      for (; w != we && (*w == w_many || *w == w_one); w++) {
        if (*w == w_one) {
          if (s == se) return -1;
          s += step<S>(s, se);
        }
      }
      if (w == we) return 0;
      for (; s <= se; s += (s < se ? step<S>(s, se) : 1)) {
        const int r = wild_match<S, W>(cs, s, se, w, we, escape, w_one, w_many, true);
        if (r <= 0) return r;
      }
      return -1;
    }
    if (*w == w_one) {
      if (s == se) return ran_out;
      s += step<S>(s, se);
      w++;
      continue;
    }
    if (*w == escape && w + 1 != we) w++;
    if (s == se) return ran_out;
    const uint nw = step<S>(w, we), ns = step<S>(s, se);
    if (!same_char<W>(cs, s, ns, w, nw)) return 1;
    s += ns;
    w += nw;
  }
  return s == se ? 0 : 1;
}

template <class S, class W>
int wildcmp(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wild, const char *wild_end,
            int escape, int w_one, int w_many) {
  return wild_match<S, W>(cs, u(str), u(str_end), u(wild), u(wild_end), escape, static_cast<uchar>(w_one),
                          static_cast<uchar>(w_many), false);
}

// The LIKE range: the pattern's characters copied whole into both bounds;
// a w_one becomes byte 0 in the minimum and the largest character in the
// maximum; from a w_many on, the minimum is filled with byte 0 and the
// maximum with the largest character.
template <class S>
zq_bool like_range(const CHARSET_INFO *cs, const char *ptr, size_t len, char escape, char w_one, char w_many,
                   size_t res_length, char *min_str, char *max_str, size_t *min_length, size_t *max_length) {
  const uchar *p = u(ptr), *pe = p + len;
  char *mn = min_str, *mx = max_str, *mn_end = min_str + res_length;
  uchar max_char[4];
  uint max_len = 0;
  for (zq_wc_t c = cs->max_sort_char; c; c >>= 8) max_len++;
  for (uint i = 0; i < max_len; i++) max_char[i] = static_cast<uchar>(cs->max_sort_char >> (8 * (max_len - 1 - i)));
  auto put_max = [&](char *limit) {
    while (mx + max_len <= limit) {
      memcpy(mx, max_char, max_len);
      mx += max_len;
    }
  };
  for (size_t chars = res_length / cs->mbmaxlen; p < pe && mn < mn_end && chars > 0; chars--) {
    if (*p == static_cast<uchar>(escape) && p + 1 < pe) {
      p++;
    } else if (*p == static_cast<uchar>(w_one)) {
      if (mn_end - mn < static_cast<ptrdiff_t>(max_len)) break;
      memset(mn, 0, max_len);
      mn += max_len;
      memcpy(mx, max_char, max_len);
      mx += max_len;
      p++;
      continue;
    } else if (*p == static_cast<uchar>(w_many)) {
      *min_length = (cs->state & CS_STATE_BINSORT) ? static_cast<size_t>(mn - min_str) : res_length;
      *max_length = res_length;
      memset(mn, 0, static_cast<size_t>(mn_end - mn));
      put_max(max_str + res_length);
      memset(mx, ' ', static_cast<size_t>(max_str + res_length - mx));
      return false;
    }
    const uint n = step<S>(p, pe);
    if (mn + n > mn_end) break;
    memcpy(mn, p, n);
    memcpy(mx, p, n);
    mn += n;
    mx += n;
    p += n;
  }
  *min_length = *max_length = static_cast<size_t>(mn - min_str);
  memset(mn, ' ', static_cast<size_t>(mn_end - mn));
  memset(mx, ' ', static_cast<size_t>(max_str + res_length - mx));
  return false;
}

// Case-insensitive comparison of NUL-terminated strings: single bytes
// through the upper-case map, multi-byte characters by their bytes.
template <class S>
int strcasecmp(const CHARSET_INFO *cs, const char *s_c, const char *t_c) {
  const uchar *s = u(s_c), *t = u(t_c);
  const uchar *se = s + strlen(s_c), *te = t + strlen(t_c);
  while (s < se && t < te) {
    const uint ns = S::form(s, se), nt = S::form(t, te);
    if (ns == 0 && nt == 0) {
      const int d = cs->to_upper[*s] - cs->to_upper[*t];
      if (d) return d;
      s++;
      t++;
      continue;
    }
    const uint n = ns > nt ? ns : nt;
    for (uint i = 0; i < n; i++)
      if (s[i] != t[i]) return s[i] - t[i];
    s += n;
    t += n;
  }
  return static_cast<int>(se - s) - static_cast<int>(te - t);
}

inline int strcasecmp_bin(const CHARSET_INFO *, const char *s, const char *t) { return strcmp(s, t); }

// The end of the text from p on whose weights are those of [s, se), or
// null when it has other weights or ends first.
template <class W>
inline const uchar *match_at(const CHARSET_INFO *cs, const uchar *p, const uchar *end, const uchar *s,
                             const uchar *se) {
  while (s < se) {
    if (p >= end) return nullptr;
    uint32 wp, ws;
    p += W::next(cs, p, end, &wp);
    s += W::next(cs, s, se, &ws);
    if (wp != ws) return nullptr;
  }
  return p;
}

// Substring search from each character boundary, equality by weight (so a
// match may have another byte length than the needle).
template <class S, class W>
uint instr(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s, size_t s_length, ZQ_MATCH *match,
           uint nmatch) {
  if (s_length == 0) {
    if (nmatch > 0) match[0] = ZQ_MATCH{0, 0, 0};
    return 1;
  }
  const uchar *p = u(b), *end = u(b) + b_length;
  for (uint chars = 0; p < end; chars++, p += step<S>(p, end)) {
    const uchar *found = match_at<W>(cs, p, end, u(s), u(s) + s_length);
    if (found == nullptr) continue;
    if (nmatch > 0) {
      const uint pos = static_cast<uint>(p - u(b));
      match[0] = ZQ_MATCH{0, pos, chars};
      if (nmatch > 1)
        match[1] = ZQ_MATCH{pos, static_cast<uint>(found - u(b)),
                            static_cast<uint>(numchars<S>(cs, reinterpret_cast<const char *>(p),
                                                          reinterpret_cast<const char *>(found)))};
    }
    return 2;
  }
  return 0;
}

// The collation table of a set: comparison and sort keys by W, hash by H.
template <class S, class W, class H>
constexpr ZQ_COLLATION_HANDLER collation_handler(zq_bool (*propagate)(const CHARSET_INFO *, const uchar *, size_t)) {
  return ZQ_COLLATION_HANDLER{
      zq_init_nothing, strnncoll<W>,     strnncollsp<W>, strnxfrm<W>,
      strnxfrmlen,     like_range<S>,    wildcmp<S, W>,  strcasecmp<S>,
      instr<S, W>,     hash_sort<H>,     propagate,
  };
}

// The binary collation of a set: bytes, trailing spaces insignificant.
template <class S>
constexpr ZQ_COLLATION_HANDLER bin_handler() {
  ZQ_COLLATION_HANDLER h = collation_handler<S, ByteValue, ByteValue>(zq_propagate_simple);
  h.strcasecmp = strcasecmp_bin;
  return h;
}

// The default collation of the sets whose weights are those of their
// bytes (ujis, eucjpms, euckr, gb2312).
template <class S>
constexpr ZQ_COLLATION_HANDLER simple_handler() {
  return collation_handler<S, ByteWeight, ByteWeight>(zq_propagate_simple);
}

}  // namespace zq_mb

#endif  // ZQ_CTYPE_MB_INCLUDED
