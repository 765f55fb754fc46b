/*
  The weight scanner of the collation-algorithm collations: decodes one
  character at a time with the set's mb_wc and yields its primary weights,
  taking previous-context pairs and contractions (longest match first) before
  the page tables, implicit weights for code points without a page and the
  replacement weight above the table's range.  Ignorable characters yield
  nothing.
*/
#include <cstring>

#include "ctype-uca.h"

namespace {

int compare_code_points(const zq_wc_t *a, const zq_wc_t *b) {
  for (uint i = 0; i < ZQ_UCA_MAX_CONTRACTION; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) break;
  }
  return 0;
}

// Decodes the character at s; ASCII bytes of ASCII-based sets directly.
inline int decode(const CHARSET_INFO *cs, zq_wc_t *wc, const uchar *s, const uchar *e) {
  if (cs->mbminlen == 1 && s < e && *s < 0x80) {
    *wc = *s;
    return 1;
  }
  return cs->cset->mb_wc(cs, wc, s, e);
}

// Makes the weights of a contraction pending; returns its first weight or 0
// when it is ignorable.
inline int take(zq_uca_scanner_st *sc, const ZQ_CONTRACTION *c) {
  sc->wbeg = c->weight;
  sc->wend = c->weight + ZQ_UCA_MAX_WEIGHT_SIZE;
  return *sc->wbeg ? *sc->wbeg++ : 0;
}

// Tries the contractions that start with wc (already consumed); on a match
// consumes the rest of it and returns it.
const ZQ_CONTRACTION *match_contraction(zq_uca_scanner_st *sc, zq_wc_t wc) {
  const ZQ_CONTRACTIONS *list = &sc->level->contractions;
  zq_wc_t chars[ZQ_UCA_MAX_CONTRACTION] = {wc};
  const uchar *ends[ZQ_UCA_MAX_CONTRACTION] = {sc->sbeg};
  size_t n = 1;
  for (const uchar *s = sc->sbeg; n < ZQ_UCA_MAX_CONTRACTION; n++) {
    zq_wc_t next;
    const int len = decode(sc->cs, &next, s, sc->send);
    if (len <= 0 || !(list->flags[next & 0xFFF] & zq_uca_cnt_position(static_cast<uint>(n)))) break;
    chars[n] = next;
    s += len;
    ends[n] = s;
  }
  for (; n >= 2; n--) {
    const ZQ_CONTRACTION *c = zq_uca_find_contraction(list, chars, n, false);
    if (c != nullptr) {
      sc->sbeg = ends[n - 1];
      sc->prev = chars[n - 1];
      return c;
    }
  }
  return nullptr;
}

}  // namespace

bool zq_uca_contraction_less(const ZQ_CONTRACTION &a, const ZQ_CONTRACTION &b) {
  const int cmp = compare_code_points(a.ch, b.ch);
  if (cmp != 0) return cmp < 0;
  return !a.with_context && b.with_context;
}

const ZQ_CONTRACTION *zq_uca_find_contraction(const ZQ_CONTRACTIONS *list, const zq_wc_t *wc, size_t n,
                                              bool with_context) {
  ZQ_CONTRACTION key{};
  memcpy(key.ch, wc, n * sizeof(zq_wc_t));
  key.with_context = with_context;
  size_t lo = 0, hi = list->nitems;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (zq_uca_contraction_less(list->item[mid], key))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == list->nitems) return nullptr;
  const ZQ_CONTRACTION *c = &list->item[lo];
  return compare_code_points(c->ch, key.ch) == 0 && c->with_context == with_context ? c : nullptr;
}

int zq_uca_scanner_next_char(zq_uca_scanner_st *sc) {
  const ZQ_UCA_WEIGHT_LEVEL *level = sc->level;
  for (;;) {
    zq_wc_t wc;
    const int len = sc->sbeg < sc->send ? decode(sc->cs, &wc, sc->sbeg, sc->send) : 0;
    if (len <= 0) {
      sc->wbeg = sc->wend = nullptr;
      return -1;
    }
    sc->sbeg += len;
    if (wc > level->maxchar) {
      sc->wbeg = sc->wend = nullptr;
      sc->prev = wc;
      return ZQ_UCA_REPLACEMENT_WEIGHT;
    }
    if (level->contractions.nitems != 0) {
      const uchar flags = static_cast<uchar>(level->contractions.flags[wc & 0xFFF]);
      if ((flags & ZQ_UCA_CNT_CONTEXT_TAIL) && sc->prev != ZQ_UCA_NO_PREVIOUS &&
          (level->contractions.flags[sc->prev & 0xFFF] & ZQ_UCA_CNT_CONTEXT_HEAD)) {
        const zq_wc_t pair[2] = {sc->prev, wc};
        const ZQ_CONTRACTION *c = zq_uca_find_contraction(&level->contractions, pair, 2, true);
        if (c != nullptr) {
          sc->prev = wc;
          if (const int w = take(sc, c)) return w;
          continue;
        }
      }
      if (flags & ZQ_UCA_CNT_POS1) {
        if (const ZQ_CONTRACTION *c = match_contraction(sc, wc)) {
          if (const int w = take(sc, c)) return w;
          continue;
        }
      }
    }
    sc->prev = wc;
    size_t n;
    const uint16 *w = zq_uca_char_weights(level, wc, sc->implicit, &n);
    if (w[0] == 0) continue;
    sc->wbeg = w + 1;
    sc->wend = w + n;
    return w[0];
  }
}
