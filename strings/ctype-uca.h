/*
  The Unicode Collation Algorithm collations at their primary level: the two
  base weight tables, the scanner that turns text into primary weights, and
  the collation operations built on it.  Private to strings/.

  A table (ZQ_UCA_INFO) keeps, per page of 256 code points, lengths[page]
  weights for each code point, ending at the first 0; a character whose
  first weight is 0 is ignorable, and a missing page means implicit weights
  computed from the code point.  Contractions (several characters weighed
  as one, and previous-context pairs) are records sorted by their code
  points, with a flag byte per low 12 bits of a code point telling where it
  may stand in one.
*/
#ifndef ZQ_CTYPE_UCA_INCLUDED
#define ZQ_CTYPE_UCA_INCLUDED

#include "zq_ctype.h"

/* Base tables: DUCET of UCA 4.0.0 (BMP) and UCA 5.2.0 (all planes),
   generated into strings/tables/uca_400.cc and uca_520.cc. */
extern ZQ_UCA_INFO zq_uca_v400;
extern ZQ_UCA_INFO zq_uca_v520;

/* Contraction flags: the code point can stand at position 1..6 of a
   contraction, or be the previous character (head) or the current one
   (tail) of a previous-context pair. */
constexpr uchar ZQ_UCA_CNT_POS1 = 0x01;
constexpr uchar ZQ_UCA_CNT_CONTEXT_HEAD = 0x40;
constexpr uchar ZQ_UCA_CNT_CONTEXT_TAIL = 0x80;
inline constexpr uchar zq_uca_cnt_position(uint pos) { return static_cast<uchar>(ZQ_UCA_CNT_POS1 << pos); }

/* Weight returned for a code point above the table's range. */
constexpr uint16 ZQ_UCA_REPLACEMENT_WEIGHT = 0xFFFD;

/* Implicit weights of a code point that has no page. */
inline void zq_uca_implicit_weights(zq_wc_t wc, uint16 out[2]) {
  uint16 base = 0xFBC0;
  if (wc >= 0x4E00 && wc <= 0x9FA5)
    base = 0xFB40;
  else if (wc >= 0x3400 && wc <= 0x4DB5)
    base = 0xFB80;
  out[0] = static_cast<uint16>(base + (wc >> 15));
  out[1] = static_cast<uint16>((wc & 0x7FFF) | 0x8000);
}

/* The weights of one character (no contractions): *len slots at the result,
   ending at the first 0.  Implicit weights are written to implicit[].
   REQUIRES: wc <= level->maxchar. */
inline const uint16 *zq_uca_char_weights(const ZQ_UCA_WEIGHT_LEVEL *level, zq_wc_t wc, uint16 implicit[2],
                                         size_t *len) {
  const uint16 *page = level->weights[wc >> 8];
  if (page == nullptr) {
    zq_uca_implicit_weights(wc, implicit);
    *len = 2;
    return implicit;
  }
  *len = level->lengths[wc >> 8];
  return page + (wc & 0xFF) * *len;
}

/* The contraction whose code points are exactly wc[0..n) (with_context
   selects previous-context pairs, given as {previous, current}), or null. */
const ZQ_CONTRACTION *zq_uca_find_contraction(const ZQ_CONTRACTIONS *list, const zq_wc_t *wc, size_t n,
                                              bool with_context);

/* Order of contraction records: by code points, then plain before context. */
bool zq_uca_contraction_less(const ZQ_CONTRACTION &a, const ZQ_CONTRACTION &b);

/* Scanner state: the weights still pending of the current character, the
   input left, the table level, room for implicit weights and the previous
   character (for previous-context pairs).  For sets whose bytes 00-7F are
   ASCII characters, ascii points at the weights of page 0 (ascii_len per
   character) so that the common case needs no call. */
struct zq_uca_scanner_st {
  const uint16 *wbeg;
  const uint16 *wend;
  const uchar *sbeg;
  const uchar *send;
  const ZQ_UCA_WEIGHT_LEVEL *level;
  uint16 implicit[2];
  zq_wc_t prev;
  const CHARSET_INFO *cs;
  const uint16 *ascii;
  size_t ascii_len;
  const char *flags;  /* contraction flags, null when there are none */
};

constexpr zq_wc_t ZQ_UCA_NO_PREVIOUS = ~static_cast<zq_wc_t>(0);

inline void zq_uca_scanner_init(zq_uca_scanner_st *sc, const CHARSET_INFO *cs, const uchar *s, size_t len) {
  sc->wbeg = sc->wend = nullptr;
  sc->sbeg = s;
  sc->send = s + len;
  sc->level = &cs->uca->level[0];
  sc->prev = ZQ_UCA_NO_PREVIOUS;
  sc->cs = cs;
  sc->ascii = cs->mbminlen == 1 ? sc->level->weights[0] : nullptr;
  sc->ascii_len = sc->level->lengths[0];
  sc->flags = sc->level->contractions.nitems != 0 ? sc->level->contractions.flags : nullptr;
}

/* Weight after the pending ones: decodes characters until one is not
   ignorable; -1 at the end of the input or at an undecodable sequence. */
int zq_uca_scanner_next_char(zq_uca_scanner_st *sc);

/* The next primary weight, or -1 at the end.  An ASCII character that
   starts no contraction and is not ignorable is weighed here directly. */
inline int zq_uca_scanner_next(zq_uca_scanner_st *sc) {
  if (sc->wbeg < sc->wend && *sc->wbeg != 0) return *sc->wbeg++;
  if (sc->ascii != nullptr && sc->sbeg < sc->send && *sc->sbeg < 0x80) {
    const uchar c = *sc->sbeg;
    const uint16 *w = sc->ascii + c * sc->ascii_len;
    if (*w != 0 && (sc->flags == nullptr || !(sc->flags[c] & (ZQ_UCA_CNT_POS1 | ZQ_UCA_CNT_CONTEXT_TAIL)))) {
      sc->sbeg++;
      sc->prev = c;
      sc->wbeg = w + 1;
      sc->wend = w + sc->ascii_len;
      return *w;
    }
  }
  return zq_uca_scanner_next_char(sc);
}

/* The first weight of the space character in a table. */
inline int zq_uca_space_weight(const ZQ_UCA_INFO *uca) {
  const ZQ_UCA_WEIGHT_LEVEL *level = &uca->level[0];
  return level->weights[0][0x20 * level->lengths[0]];
}

/* The 24 collations each of the five sets carries, at consecutive numbers
   from the set's base: suffix of the name, rule text (null: the base table
   itself), whether the base is the 5.2.0 table and whether the case table
   is the Turkish one (strings/uca_languages.cc). */
struct ZQ_UCA_LANGUAGE {
  const char *suffix;
  const char *rules;
  bool unicode520;
  bool turkish;
};
constexpr uint ZQ_UCA_LANGUAGE_COUNT = 24;
extern const ZQ_UCA_LANGUAGE zq_uca_languages[ZQ_UCA_LANGUAGE_COUNT];

/* Collation init of every UCA collation: pad character, class table, case
   table, then the tailoring (strings/uca_tailoring.cc) when the record has
   rules.  False on success; on failure loader->error holds the message. */
zq_bool zq_uca_coll_init(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader);

/* Operations of the collation slots (see ZQ_COLLATION_HANDLER): comparison
   over primary weights, LIKE matching with characters equal when their
   weights are, the LIKE range of a pattern's fixed prefix (a character that
   can take part in a contraction ends it), and the first, shortest span
   equal to a substring (strings/ctype-uca.cc, ctype-uca-match.cc). */
int zq_uca_strnncoll(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
                     zq_bool t_is_prefix);
int wildcmp_uca(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                const char *wildend, int escape, int w_one, int w_many);
zq_bool zq_uca_like_range(const CHARSET_INFO *cs, const char *ptr, size_t len, char escape, char w_one,
                          char w_many, size_t res_length, char *min_str, char *max_str, size_t *min_length,
                          size_t *max_length);
uint zq_uca_instr(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s, size_t s_length,
                  ZQ_MATCH *match, uint nmatch);

/* Collation operations of the UCA collations of one character set:
   strcasecmp comes from the set's general collation (it does not depend on
   weights), the rest from the scanner. */
ZQ_COLLATION_HANDLER zq_uca_collation_handler(const ZQ_COLLATION_HANDLER *general);

#endif  // ZQ_CTYPE_UCA_INCLUDED
