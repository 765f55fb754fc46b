/*
  Collation operations of the collation-algorithm collations, shared by the
  utf8, utf8mb4, ucs2, utf16 and utf32 members: comparison (with and without
  trailing spaces), sort key, hash, LIKE matching and substring search over
  the primary weights of the scanner, and the collation init that applies a
  record's tailoring.
*/
#include <cstring>

#include "ctype-uca.h"
#include "ctype-unicode.h"
#include "uca_rules.h"

namespace {

/* ---- Comparison ---------------------------------------------------------- */

// Steps both scanners over the same ASCII byte while neither has weights
// pending: equal characters outside contractions weigh the same.
inline void skip_equal_ascii(zq_uca_scanner_st *ss, zq_uca_scanner_st *ts) {
  if (ss->ascii == nullptr) return;
  const uchar *s = ss->sbeg, *t = ts->sbeg;
  while (s < ss->send && t < ts->send && *s == *t && *s < 0x80 &&
         (ss->flags == nullptr || !(ss->flags[*s] & (ZQ_UCA_CNT_POS1 | ZQ_UCA_CNT_CONTEXT_TAIL)))) {
    s++;
    t++;
  }
  if (s == ss->sbeg) return;
  ss->prev = ts->prev = s[-1];
  ss->sbeg = s;
  ts->sbeg = t;
}

inline bool pending(const zq_uca_scanner_st *sc) { return sc->wbeg < sc->wend && *sc->wbeg != 0; }

// Runs both scanners in step until their weights differ or one ends; the
// last two weights (-1 for an ended string) are left in *sw and *tw.
void run_in_step(zq_uca_scanner_st *ss, zq_uca_scanner_st *ts, int *sw, int *tw) {
  do {
    if (!pending(ss) && !pending(ts)) skip_equal_ascii(ss, ts);
    *sw = zq_uca_scanner_next(ss);
    *tw = zq_uca_scanner_next(ts);
  } while (*sw == *tw && *sw > 0);
}

int strnncoll_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
                  zq_bool t_is_prefix) {
  zq_uca_scanner_st ss, ts;
  zq_uca_scanner_init(&ss, cs, s, slen);
  zq_uca_scanner_init(&ts, cs, t, tlen);
  int sw, tw;
  run_in_step(&ss, &ts, &sw, &tw);
  return t_is_prefix && tw < 0 ? 0 : sw - tw;
}

// Compares the weights left in sc, starting with w, with the space weight:
// 0 when all are equal, else the first difference.
int compare_rest_with_space(zq_uca_scanner_st *sc, int w, int space) {
  for (; w > 0; w = zq_uca_scanner_next(sc))
    if (w != space) return w - space;
  return 0;
}

int strnncollsp_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen, zq_bool) {
  zq_uca_scanner_st ss, ts;
  zq_uca_scanner_init(&ss, cs, s, slen);
  zq_uca_scanner_init(&ts, cs, t, tlen);
  int sw, tw;
  run_in_step(&ss, &ts, &sw, &tw);
  const int space = zq_uca_space_weight(cs->uca);
  if (sw > 0 && tw < 0) return compare_rest_with_space(&ss, sw, space);
  if (sw < 0 && tw > 0) return -compare_rest_with_space(&ts, tw, space);
  return sw - tw;
}

/* ---- Hash and sort key --------------------------------------------------- */

// Folds the weights of the key, high byte first.  Weights equal to the space
// weight at the end do not count, so that every pair of strings equal under
// strnncollsp hashes the same (which also drops trailing spaces).
void hash_sort_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, ulong *nr1, ulong *nr2) {
  len = cs->cset->lengthsp(cs, reinterpret_cast<const char *>(key), len);
  zq_uca_scanner_st sc;
  zq_uca_scanner_init(&sc, cs, key, len);
  const int space = zq_uca_space_weight(cs->uca);
  size_t spaces = 0;
  for (int w; (w = zq_uca_scanner_next(&sc)) > 0;) {
    if (w == space) {
      spaces++;
      continue;
    }
    for (; spaces > 0; spaces--) {
      zq_hash_add(nr1, nr2, static_cast<uint>(space >> 8));
      zq_hash_add(nr1, nr2, static_cast<uint>(space & 0xFF));
    }
    zq_hash_add(nr1, nr2, static_cast<uint>(w >> 8));
    zq_hash_add(nr1, nr2, static_cast<uint>(w & 0xFF));
  }
}

inline void put_weight(uchar **d, int w) {
  (*d)[0] = static_cast<uchar>(w >> 8);
  (*d)[1] = static_cast<uchar>(w & 0xFF);
  *d += 2;
}

// Sort key: the weights, big-endian, of at most nweights characters.
size_t strnxfrm_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights, const uchar *src,
                    size_t srclen, uint flags) {
  uchar *d = dst, *de = dst + dstlen;
  zq_uca_scanner_st sc;
  zq_uca_scanner_init(&sc, cs, src, srclen);
  while (de - d >= 2) {
    const bool new_character = !pending(&sc);
    if (new_character && nweights == 0) break;
    const int w = zq_uca_scanner_next(&sc);
    if (w < 0) break;
    if (new_character) nweights--;
    put_weight(&d, w);
  }
  const int space = zq_uca_space_weight(cs->uca);
  if (flags & ZQ_STRXFRM_PAD_WITH_SPACE)
    for (; nweights > 0 && de - d >= 2; nweights--) put_weight(&d, space);
  if (flags & ZQ_STRXFRM_PAD_TO_MAXLEN) {
    while (de - d >= 2) put_weight(&d, space);
    if (d < de) *d++ = 0;
  }
  return static_cast<size_t>(d - dst);
}

size_t strnxfrmlen_uca(const CHARSET_INFO *cs, size_t len) { return len * cs->strxfrm_multiply; }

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

int wildcmp_uca(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                const char *wildend, int escape, int w_one, int w_many) {
  const Pattern pt{cs, reinterpret_cast<const uchar *>(wildend), reinterpret_cast<const uchar *>(str_end),
                   static_cast<zq_wc_t>(escape), static_cast<zq_wc_t>(w_one), static_cast<zq_wc_t>(w_many)};
  return match(pt, reinterpret_cast<const uchar *>(str), reinterpret_cast<const uchar *>(wildstr));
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

// The smallest and largest strings of a LIKE pattern's fixed prefix: the
// prefix itself, then the smallest resp. largest character of the set's
// collation order.  A wildcard ends the prefix, and so does a character
// that can start or continue a contraction (the strings it matches can
// weigh unlike the prefix).  Without a wildcard both are the pattern
// padded with spaces.
zq_bool like_range_uca(const CHARSET_INFO *cs, const char *ptr, size_t len, char escape, char w_one, char w_many,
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

/* ---- Substring search ---------------------------------------------------- */

// Length in bytes of the character at p (at least the set's shortest).
size_t char_length(const CHARSET_INFO *cs, const uchar *p, const uchar *e) {
  zq_wc_t wc;
  const int n = cs->cset->mb_wc(cs, &wc, p, e);
  const size_t len = n > 0 ? static_cast<size_t>(n) : cs->mbminlen;
  return len < static_cast<size_t>(e - p) ? len : static_cast<size_t>(e - p);
}

// The first, shortest span of b equal to s under the collation.
uint instr_uca(const CHARSET_INFO *cs, const char *b_c, size_t b_length, const char *s_c, size_t s_length,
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
      if (strnncoll_uca(cs, p, static_cast<size_t>(q - p), s, s_length, 0) != 0) continue;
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

}  // namespace

zq_bool zq_uca_coll_init(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader) {
  cs->pad_char = ' ';
  cs->ctype = zq_uni_ascii.ctype;
  if (cs->caseinfo == nullptr) cs->caseinfo = &zq_unicase_default;
  // The base table: a tailored table keeps the range of the one it came from.
  ZQ_UCA_INFO *base = cs->uca != nullptr && cs->uca->level[0].maxchar > 0xFFFF ? &zq_uca_v520 : &zq_uca_v400;
  if (cs->tailoring == nullptr || cs->tailoring[0] == '\0') {
    if (cs->uca == nullptr) cs->uca = base;
    return false;
  }
  ZQ_UCA_INFO *tailored = zq_create_tailoring(base, cs->tailoring, cs->name ? cs->name : "", loader);
  if (tailored == nullptr) return true;
  cs->uca = tailored;
  return false;
}

ZQ_COLLATION_HANDLER zq_uca_collation_handler(const ZQ_COLLATION_HANDLER *general) {
  return ZQ_COLLATION_HANDLER{
      zq_uca_coll_init, strnncoll_uca,        strnncollsp_uca,     strnxfrm_uca,
      strnxfrmlen_uca,  like_range_uca,       wildcmp_uca,         general->strcasecmp,
      instr_uca,        hash_sort_uca,        zq_propagate_complex,
  };
}
