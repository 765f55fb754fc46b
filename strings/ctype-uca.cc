/*
  Collation operations of the collation-algorithm collations, shared by the
  utf8, utf8mb4, ucs2, utf16, utf32 and gb18030 members: comparison (with
  and without trailing spaces), sort key and hash over the primary weights
  of the scanner, the collation init that applies a record's tailoring, and
  the operation table (pattern matching is in ctype-uca-match.cc).
*/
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
    if (!pending(ss) && !pending(ts)) {
      skip_equal_ascii(ss, ts);
      // Pairs of ASCII characters of one weight each, without a call.
      const uint16 *a = ss->ascii;
      const size_t len = ss->ascii_len;
      while (a != nullptr && ss->sbeg < ss->send && ts->sbeg < ts->send && *ss->sbeg < 0x80 && *ts->sbeg < 0x80) {
        const uchar c = *ss->sbeg, d = *ts->sbeg;
        const uint16 *wc = a + c * len, *wd = a + d * len;
        if (*wc == 0 || *wd == 0 || (len > 1 && (wc[1] != 0 || wd[1] != 0))) break;
        if (ss->flags != nullptr &&
            ((ss->flags[c] | ss->flags[d]) & (ZQ_UCA_CNT_POS1 | ZQ_UCA_CNT_CONTEXT_TAIL)))
          break;
        ss->sbeg++;
        ts->sbeg++;
        ss->prev = c;
        ts->prev = d;
        if (*wc != *wd) {
          *sw = *wc;
          *tw = *wd;
          return;
        }
      }
    }
    *sw = zq_uca_scanner_next(ss);
    *tw = zq_uca_scanner_next(ts);
  } while (*sw == *tw && *sw > 0);
}

}  // namespace

int zq_uca_strnncoll(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
                     zq_bool t_is_prefix) {
  zq_uca_scanner_st ss, ts;
  zq_uca_scanner_init(&ss, cs, s, slen);
  zq_uca_scanner_init(&ts, cs, t, tlen);
  int sw, tw;
  run_in_step(&ss, &ts, &sw, &tw);
  return t_is_prefix && tw < 0 ? 0 : sw - tw;
}

namespace {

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
  ZQ_UCA_INFO *tailored = create_tailoring(base, cs->tailoring, cs->name ? cs->name : "", loader);
  if (tailored == nullptr) return true;
  cs->uca = tailored;
  return false;
}

ZQ_COLLATION_HANDLER zq_uca_collation_handler(const ZQ_COLLATION_HANDLER *general) {
  return ZQ_COLLATION_HANDLER{
      zq_uca_coll_init, zq_uca_strnncoll,  strnncollsp_uca, strnxfrm_uca,
      strnxfrmlen_uca,  zq_uca_like_range, wildcmp_uca,     general->strcasecmp,
      zq_uca_instr,     hash_sort_uca,     zq_propagate_complex,
  };
}
