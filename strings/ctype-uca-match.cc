/*
  Pattern operations of the collation-algorithm collations: LIKE matching
  with characters equal when their weights are, the LIKE range of a
  pattern's fixed prefix, and substring search by collation equality.
*/
#include <cstring>
#include <initializer_list>

#include "ctype-uca.h"

namespace {

/* ---- LIKE matching ------------------------------------------------------- */

// Decodes one character for the matcher; false at the end or at an
// undecodable sequence.
bool next_char(const CHARSET_INFO *cs, const uchar **p, const uchar *e, zq_wc_t *wc) {
  if (*p >= e) return false;
  const int n = cs->cset->mb_wc(cs, wc, *p, e);
  if (n <= 0) return false;
  *p += n;
  return true;
}

// Whether two characters have the same weights (contractions aside).
bool same_weights(const CHARSET_INFO *cs, zq_wc_t a, zq_wc_t b) {
  if (a == b) return true;
  const ZQ_UCA_WEIGHT_LEVEL *level = &cs->uca->level[0];
  if (a > level->maxchar || b > level->maxchar) return a > level->maxchar && b > level->maxchar;
  uint16 ia[2], ib[2];
  size_t na, nb;
  const uint16 *wa = zq_uca_char_weights(level, a, ia, &na);
  const uint16 *wb = zq_uca_char_weights(level, b, ib, &nb);
  size_t i = 0;
  for (; i < na && i < nb && wa[i] != 0; i++)
    if (wa[i] != wb[i]) return false;
  const uint16 ra = i < na ? wa[i] : 0, rb = i < nb ? wb[i] : 0;
  return ra == 0 && rb == 0;
}

struct Pattern {
  const CHARSET_INFO *cs;
  const uchar *wild_end;
  const uchar *str_end;
  zq_wc_t escape, one, many;
};

// Matches [str, str_end) against [wild, wild_end): 0 on a match, 1 when it
// fails, -1 when the string ran out while a w_many was being matched.
int match(const Pattern &pt, const uchar *str, const uchar *wild) {
  while (wild < pt.wild_end) {
    zq_wc_t wc;
    const uchar *after = wild;
    if (!next_char(pt.cs, &after, pt.wild_end, &wc)) return 1;
    if (wc == pt.many) {
      // Collapse a run of w_many and w_one; every w_one takes one character.
      for (;;) {
        wild = after;
        if (!next_char(pt.cs, &after, pt.wild_end, &wc)) return wild < pt.wild_end ? 1 : 0;
        if (wc == pt.many) continue;
        if (wc != pt.one) break;
        zq_wc_t sc;
        if (!next_char(pt.cs, &str, pt.str_end, &sc)) return -1;
      }
      // Try the rest of the pattern at every position of the string.
      for (;;) {
        const int r = match(pt, str, wild);
        if (r <= 0) return r;
        zq_wc_t sc;
        if (!next_char(pt.cs, &str, pt.str_end, &sc)) return -1;
      }
    }
    bool literal = false;
    if (wc == pt.escape && after < pt.wild_end) {
      if (!next_char(pt.cs, &after, pt.wild_end, &wc)) return 1;
      literal = true;
    }
    zq_wc_t sc;
    if (!next_char(pt.cs, &str, pt.str_end, &sc)) return 1;
    if ((literal || wc != pt.one) && !same_weights(pt.cs, sc, wc)) return 1;
    wild = after;
  }
  return str < pt.str_end ? 1 : 0;
}


/* ---- LIKE range ------------------------------------------------------------ */

// Writes wc into [*d, e) as many times as it fits, then spaces, then zeros.
void fill_with(const CHARSET_INFO *cs, uchar **d, uchar *e, zq_wc_t wc) {
  for (zq_wc_t c : {wc, zq_wc_t{' '}}) {
    for (int n; (n = cs->cset->wc_mb(cs, c, *d, e)) > 0;) *d += n;
  }
  while (*d < e) *(*d)++ = 0;
}

// Whether a character may take part in a contraction or context pair of the
// collation: a LIKE prefix cannot be cut inside such a character run.
bool in_contraction(const CHARSET_INFO *cs, zq_wc_t wc) {
  const ZQ_CONTRACTIONS &c = cs->uca->level[0].contractions;
  return c.nitems != 0 && c.flags[wc & 0xFFF] != 0;
}


/* ---- Substring search ---------------------------------------------------- */

// Length in bytes of the character at p (at least the set's shortest).
size_t char_length(const CHARSET_INFO *cs, const uchar *p, const uchar *e) {
  zq_wc_t wc;
  const int n = cs->cset->mb_wc(cs, &wc, p, e);
  const size_t len = n > 0 ? static_cast<size_t>(n) : cs->mbminlen;
  return len < static_cast<size_t>(e - p) ? len : static_cast<size_t>(e - p);
}


}  // namespace

int wildcmp_uca(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                const char *wildend, int escape, int w_one, int w_many) {
  const Pattern pt{cs, reinterpret_cast<const uchar *>(wildend), reinterpret_cast<const uchar *>(str_end),
                   static_cast<zq_wc_t>(escape), static_cast<zq_wc_t>(w_one), static_cast<zq_wc_t>(w_many)};
  return match(pt, reinterpret_cast<const uchar *>(str), reinterpret_cast<const uchar *>(wildstr));
}

// The smallest and largest strings of a LIKE pattern's fixed prefix: the
// prefix itself, then the smallest resp. largest character of the set's
// collation order.  A wildcard ends the prefix, and so does a character
// that can start or continue a contraction (the strings it matches can
// weigh unlike the prefix).  Without a wildcard both are the pattern
// padded with spaces.
zq_bool zq_uca_like_range(const CHARSET_INFO *cs, const char *ptr, size_t len, char escape, char w_one, char w_many,
                       size_t res_length, char *min_str, char *max_str, size_t *min_length, size_t *max_length) {
  const uchar *p = reinterpret_cast<const uchar *>(ptr), *pe = p + len;
  uchar *mn = reinterpret_cast<uchar *>(min_str), *mx = reinterpret_cast<uchar *>(max_str);
  uchar *const mn_end = mn + res_length, *const mx_end = mx + res_length;
  for (size_t chars = res_length / cs->mbmaxlen; p < pe && chars > 0; chars--) {
    zq_wc_t wc;
    int n = cs->cset->mb_wc(cs, &wc, p, pe);
    if (n <= 0) break;
    bool wildcard = false;
    if (wc == static_cast<uchar>(escape) && p + n < pe) {
      p += n;
      n = cs->cset->mb_wc(cs, &wc, p, pe);
      if (n <= 0) break;
      if (in_contraction(cs, wc)) wildcard = true;
    } else if (wc == static_cast<uchar>(w_one) || wc == static_cast<uchar>(w_many) || in_contraction(cs, wc)) {
      wildcard = true;
    }
    if (wildcard) {
      *min_length = *max_length = res_length;
      fill_with(cs, &mn, mn_end, cs->min_sort_char);
      fill_with(cs, &mx, mx_end, cs->max_sort_char);
      return false;
    }
    if (mn_end - mn < n) break;
    memcpy(mn, p, static_cast<size_t>(n));
    memcpy(mx, p, static_cast<size_t>(n));
    mn += n;
    mx += n;
    p += n;
  }
  *min_length = *max_length = static_cast<size_t>(mn - reinterpret_cast<uchar *>(min_str));
  fill_with(cs, &mn, mn_end, ' ');
  fill_with(cs, &mx, mx_end, ' ');
  return false;
}

// The first, shortest span of b equal to s under the collation.
uint zq_uca_instr(const CHARSET_INFO *cs, const char *b_c, size_t b_length, const char *s_c, size_t s_length,
               ZQ_MATCH *match, uint nmatch) {
  const uchar *b = reinterpret_cast<const uchar *>(b_c), *be = b + b_length;
  const uchar *s = reinterpret_cast<const uchar *>(s_c);
  if (s_length == 0) {
    if (nmatch > 0) match[0] = ZQ_MATCH{0, 0, 0};
    return 1;
  }
  uint chars = 0;
  for (const uchar *p = b; p < be; p += char_length(cs, p, be), chars++) {
    uint span_chars = 0;
    for (const uchar *q = p; q < be;) {
      q += char_length(cs, q, be);
      span_chars++;
      if (zq_uca_strnncoll(cs, p, static_cast<size_t>(q - p), s, s_length, 0) != 0) continue;
      if (nmatch > 0) {
        const uint beg = static_cast<uint>(p - b), end = static_cast<uint>(q - b);
        match[0] = ZQ_MATCH{0, beg, chars};
        if (nmatch > 1) match[1] = ZQ_MATCH{beg, end, span_chars};
      }
      return 2;
    }
  }
  return 0;
}
