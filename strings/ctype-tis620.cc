/*
  tis620_thai_ci: Thai order over TIS-620 text.  Before weighing, a string
  is made sortable: a leading vowel (the characters E0-E4, written before
  the consonant they follow in speech) trades places with the consonant
  after it, and tone marks and other diacritics (E7-EE) leave their place
  and are appended after the text, each with its position, so that they
  decide only between strings that are otherwise equal.  The remaining
  bytes weigh through the collation's table, in which ASCII letters fold
  their case.
*/
#include <cstring>
#include <memory>

#include "ctype-sb.h"
#include "tables/sb_tables.h"
#include "zq_charset.h"

namespace {

bool is_leading_vowel(uchar c) { return c >= 0xE0 && c <= 0xE4; }
bool is_consonant(uchar c) { return c >= 0xA1 && c <= 0xCE; }
bool is_tone_mark(uchar c) { return c >= 0xE7 && c <= 0xEE; }

/* The sortable form as 16-bit weights: base weights + 1, a 0 separator,
   then (position + 1, mark weight + 1) for each moved mark.  Short keys
   stay on the stack. */
class ThaiKey {
 public:
  ThaiKey(const uchar *s, size_t len) {
    size_t need = 3 * len + 1;
    if (need > kInline) {
      heap_ = std::make_unique<uint16[]>(need);
      w_ = heap_.get();
    }
    const uchar *map = zq_sort_tis620_thai_ci;
    size_t marks = 0;
    uint16 *tail = w_ + len + 1; /* marks are gathered here first */
    for (size_t i = 0; i < len; i++) {
      uchar c = s[i];
      if (is_leading_vowel(c) && i + 1 < len && is_consonant(s[i + 1])) {
        w_[n_++] = static_cast<uint16>(map[s[i + 1]] + 1);
        w_[n_++] = static_cast<uint16>(map[c] + 1);
        i++;
      } else if (is_tone_mark(c)) {
        tail[2 * marks] = static_cast<uint16>(i < 0xFFFE ? i + 1 : 0xFFFF);
        tail[2 * marks + 1] = static_cast<uint16>(map[c] + 1);
        marks++;
      } else {
        w_[n_++] = static_cast<uint16>(map[c] + 1);
      }
    }
    if (marks > 0) {
      w_[n_++] = 0;
      memmove(w_ + n_, tail, 2 * marks * sizeof(uint16));
      n_ += 2 * marks;
    }
  }
  ThaiKey(const ThaiKey &) = delete;
  ThaiKey &operator=(const ThaiKey &) = delete;

  const uint16 *data() const { return w_; }
  size_t size() const { return n_; }

 private:
  static constexpr size_t kInline = 768;
  uint16 inline_[kInline];
  std::unique_ptr<uint16[]> heap_;
  uint16 *w_ = inline_;
  size_t n_ = 0;
};

int compare_keys(const ThaiKey &x, size_t xlen, const ThaiKey &y,
                 size_t ylen) {
  size_t len = xlen < ylen ? xlen : ylen;
  for (size_t i = 0; i < len; i++)
    if (x.data()[i] != y.data()[i]) return x.data()[i] < y.data()[i] ? -1 : 1;
  return xlen == ylen ? 0 : (xlen < ylen ? -1 : 1);
}

int strnncoll_tis620(const CHARSET_INFO *, const uchar *a, size_t alen,
                     const uchar *b, size_t blen, zq_bool b_is_prefix) {
  if (b_is_prefix && blen < alen) alen = blen;
  ThaiKey x(a, alen), y(b, blen);
  return compare_keys(x, x.size(), y, y.size());
}

int strnncollsp_tis620(const CHARSET_INFO *, const uchar *a, size_t alen,
                       const uchar *b, size_t blen, zq_bool) {
  ThaiKey x(a, zq_strip_spaces(a, alen)), y(b, zq_strip_spaces(b, blen));
  return compare_keys(x, x.size(), y, y.size());
}

size_t strnxfrm_tis620(const CHARSET_INFO *, uchar *dst, size_t dstlen,
                       uint nweights, const uchar *src, size_t srclen,
                       uint flags) {
  ThaiKey k(src, srclen < nweights ? srclen : nweights);
  uchar *d = dst, *de = dst + dstlen;
  for (size_t i = 0; i < k.size() && de - d >= 2; i++) {
    *d++ = static_cast<uchar>(k.data()[i] >> 8);
    *d++ = static_cast<uchar>(k.data()[i]);
  }
  if ((flags & ZQ_STRXFRM_PAD_TO_MAXLEN) && d < de) {
    memset(d, 0, static_cast<size_t>(de - d));
    d = de;
  }
  return static_cast<size_t>(d - dst);
}

size_t strnxfrmlen_tis620(const CHARSET_INFO *cs, size_t len) {
  return len * cs->strxfrm_multiply + 2;
}

void hash_sort_tis620(const CHARSET_INFO *, const uchar *key, size_t len,
                      ulong *nr1, ulong *nr2) {
  ThaiKey k(key, zq_strip_spaces(key, len));
  for (size_t i = 0; i < k.size(); i++) {
    zq_hash_add(nr1, nr2, k.data()[i] & 0xFF);
    zq_hash_add(nr1, nr2, k.data()[i] >> 8);
  }
}

ZQ_COLLATION_HANDLER thai_handler() {
  ZQ_COLLATION_HANDLER h = zq_collation_8bit_simple_ci_handler;
  h.strnncoll = strnncoll_tis620;
  h.strnncollsp = strnncollsp_tis620;
  h.strnxfrm = strnxfrm_tis620;
  h.strnxfrmlen = strnxfrmlen_tis620;
  h.hash_sort = hash_sort_tis620;
  return h;
}

const ZQ_COLLATION_HANDLER kThaiHandler = thai_handler();

constexpr ZQ_SB_CODE_PAGE kTis620 = ZQ_SB_PAGE(tis620, "TIS620 Thai");

constexpr CHARSET_INFO thai_record() {
  CHARSET_INFO cs =
      zq_sb_record(18, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "tis620_thai_ci",
                   kTis620, zq_sort_tis620_thai_ci, &kThaiHandler);
  cs.strxfrm_multiply = 4;
  cs.levels_for_compare = cs.levels_for_order = 4;
  return cs;
}

}  // namespace

CHARSET_INFO zq_charset_tis620_thai_ci = thai_record();
