/*
  Helpers shared by every character-set family: finishing a sort key
  (padding, descending and reverse order) and the repertoire tests that
  tell whether a set or a string stays within ASCII.
*/
#include <algorithm>
#include <cstring>

#include "zq_ctype.h"

size_t zq_strxfrm_pad_desc_and_reverse(const CHARSET_INFO *cs, uchar *str,
                                       uchar *frmend, uchar *strend,
                                       uint nweights, uint flags,
                                       uint level) {
  // Padding uses the weight of the pad character when the set has a sort table, otherwise the
  // character itself.
  const uchar pad = cs->sort_order ? cs->sort_order[cs->pad_char]
                                   : cs->pad_char;
  if (nweights > 0 && frmend < strend &&
      (flags & ZQ_STRXFRM_PAD_WITH_SPACE)) {
    // Each missing weight takes mbminlen bytes, capped by the space left: five weights of two
    // bytes with four bytes left fill four.
    size_t fill = std::min(static_cast<size_t>(strend - frmend),
                           static_cast<size_t>(nweights) * cs->mbminlen);
    memset(frmend, pad, fill);
    frmend += fill;
  }
  // Runs after the space padding, so that padding is inverted and reversed with the weights; the
  // PAD_TO_MAXLEN fill comes later and stays plain.
  if (flags & (ZQ_STRXFRM_DESC_LEVEL1 << level))
    for (uchar *p = str; p < frmend; p++) *p = static_cast<uchar>(~*p);
  if (flags & (ZQ_STRXFRM_REVERSE_LEVEL1 << level)) std::reverse(str, frmend);
  if ((flags & ZQ_STRXFRM_PAD_TO_MAXLEN) && frmend < strend) {
    memset(frmend, pad, static_cast<size_t>(strend - frmend));
    frmend = strend;
  }
  return static_cast<size_t>(frmend - str);
}

uint zq_charset_repertoire(const CHARSET_INFO *cs) {
  return (cs->state & CS_STATE_PUREASCII) ? ZQ_REPERTOIRE_ASCII
                                          : ZQ_REPERTOIRE_UNICODE30;
}

uint zq_string_repertoire(const CHARSET_INFO *cs, const char *str,
                          size_t length) {
  const uchar *s = reinterpret_cast<const uchar *>(str), *e = s + length;
  if (cs->mbminlen == 1 && !(cs->state & CS_STATE_NONASCII)) {
    for (; s < e; s++)
      if (*s >= 128) return ZQ_REPERTOIRE_UNICODE30;
    return ZQ_REPERTOIRE_ASCII;
  }
  zq_wc_t wc;
  int n;
  for (; s < e; s += n) {
    // Sets that reach this loop need decoding, as the value of a single byte does not settle the
    // question. A malformed or cut character counts as non-ASCII, and leaving on n <= 0 also keeps
    // the loop from stalling.
    n = cs->cset->mb_wc(cs, &wc, s, e);
    if (n <= 0 || wc >= 128) return ZQ_REPERTOIRE_UNICODE30;
  }
  return ZQ_REPERTOIRE_ASCII;
}

bool zq_charset_is_ascii_compatible(const CHARSET_INFO *cs) {
  // Without a mapping table the state flag decides; with one, codes 0 to 127 must map to
  // themselves.
  if (cs->tab_to_uni == nullptr) return !(cs->state & CS_STATE_NONASCII);
  for (uint b = 0; b < 128; b++)
    if (cs->tab_to_uni[b] != b) return false;
  return true;
}

bool zq_charset_is_ascii_based(const CHARSET_INFO *cs) {
  return cs->mbminlen == 1 && zq_charset_is_ascii_compatible(cs);
}

bool zq_charset_is_8bit_pure_ascii(const CHARSET_INFO *cs) {
  // Without a table the answer is false; otherwise all 256 entries must lie below 128.
  if (cs->tab_to_uni == nullptr) return false;
  for (uint b = 0; b < 256; b++)
    if (cs->tab_to_uni[b] >= 128) return false;
  return true;
}
