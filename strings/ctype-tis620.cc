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
#include "zq_ctype.h"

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
    base_ = n_;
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
  /* The base weights are data()[0, base()); the moved marks, when there
     are any, follow a 0 at data()[base()]. */
  size_t base() const { return base_; }
  const uint16 *marks() const { return w_ + base_ + (n_ > base_); }
  size_t mark_count() const { return n_ > base_ ? n_ - base_ - 1 : 0; }

 private:
  static constexpr size_t kInline = 768;
  uint16 inline_[kInline];
  std::unique_ptr<uint16[]> heap_;
  uint16 *w_ = inline_;
  size_t n_ = 0;
  size_t base_ = 0;
};

/* The key value of a space (a base weight). */
uint16 space_weight() {
  return static_cast<uint16>(zq_sort_tis620_thai_ci[uchar{' '}] + 1);
}

/* Lexicographic order of two weight sequences; the longer is greater. */
int compare_weights(const uint16 *x, size_t xlen, const uint16 *y,
                    size_t ylen) {
  size_t len = xlen < ylen ? xlen : ylen;
  for (size_t i = 0; i < len; i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return xlen == ylen ? 0 : (xlen < ylen ? -1 : 1);
}

/* The base weights compared as if the shorter went on with spaces, then
   the moved marks. */
int compare_padded(const ThaiKey &x, const ThaiKey &y) {
  const size_t common = x.base() < y.base() ? x.base() : y.base();
  for (size_t i = 0; i < common; i++)
    if (x.data()[i] != y.data()[i]) return x.data()[i] < y.data()[i] ? -1 : 1;
  const ThaiKey &longer = x.base() > y.base() ? x : y;
  const int sign = x.base() > y.base() ? 1 : -1;
  const uint16 space = space_weight();
  for (size_t i = common; i < longer.base(); i++)
    if (longer.data()[i] != space)
      return longer.data()[i] < space ? -sign : sign;
  return compare_weights(x.marks(), x.mark_count(), y.marks(),
                         y.mark_count());
}

int strnncoll_tis620(const CHARSET_INFO *, const uchar *a, size_t alen,
                     const uchar *b, size_t blen, zq_bool b_is_prefix) {
  if (b_is_prefix && blen < alen) alen = blen;
  ThaiKey x(a, alen), y(b, blen);
  return compare_weights(x.data(), x.size(), y.data(), y.size());
}

int strnncollsp_tis620(const CHARSET_INFO *, const uchar *a, size_t alen,
                       const uchar *b, size_t blen, zq_bool) {
  ThaiKey x(a, zq_strip_spaces(a, alen)), y(b, zq_strip_spaces(b, blen));
  return compare_padded(x, y);
}

/* Sort key: the weights big-endian.  With ZQ_STRXFRM_PAD_WITH_SPACE the
   base weights are padded to nweights with the weight of a space and the
   marks follow them, so that keys order as strnncollsp; without it the key
   is the whole sortable form, as strnncoll compares it. */
size_t strnxfrm_tis620(const CHARSET_INFO *, uchar *dst, size_t dstlen,
                       uint nweights, const uchar *src, size_t srclen,
                       uint flags) {
  ThaiKey k(src, srclen < nweights ? srclen : nweights);
  uchar *d = dst, *de = dst + dstlen;
  auto put = [&](uint16 w) {
    if (de - d < 2) return;
    *d++ = static_cast<uchar>(w >> 8);
    *d++ = static_cast<uchar>(w);
  };
  if (flags & ZQ_STRXFRM_PAD_WITH_SPACE) {
    for (size_t i = 0; i < k.base(); i++) put(k.data()[i]);
    for (size_t i = k.base(); i < nweights; i++) put(space_weight());
    for (size_t i = 0; i < k.mark_count(); i++) put(k.marks()[i]);
  } else {
    for (size_t i = 0; i < k.size(); i++) put(k.data()[i]);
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

/* Equal strings have the same base weights up to trailing weights of a
   space, which are left out, and the same marks. */
void hash_sort_tis620(const CHARSET_INFO *, const uchar *key, size_t len,
                      ulong *nr1, ulong *nr2) {
  ThaiKey k(key, zq_strip_spaces(key, len));
  size_t base = k.base();
  while (base > 0 && k.data()[base - 1] == space_weight()) base--;
  auto add = [nr1, nr2](uint16 w) {
    zq_hash_add(nr1, nr2, w & 0xFF);
    zq_hash_add(nr1, nr2, w >> 8);
  };
  for (size_t i = 0; i < base; i++) add(k.data()[i]);
  for (size_t i = 0; i < k.mark_count(); i++) add(k.marks()[i]);
}

/* Pattern matching, name comparison and search are the simple ones over
   the set's weights. */
constexpr ZQ_COLLATION_HANDLER kThaiHandler = {
    zq_coll_init_simple, strnncoll_tis620,   strnncollsp_tis620,
    strnxfrm_tis620,     strnxfrmlen_tis620, zq_like_range_simple,
    zq_wildcmp_8bit,     zq_strcasecmp_8bit, zq_instr_simple,
    hash_sort_tis620,    zq_propagate_simple,
};

constexpr ZQ_SB_CODE_PAGE kTis620 = ZQ_SB_PAGE(tis620, "TIS620 Thai");

constexpr CHARSET_INFO thai_record() {
  CHARSET_INFO cs =
      zq_sb_record(18, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "tis620_thai_ci",
                   kTis620, zq_sort_tis620_thai_ci, &kThaiHandler);
  /* A padded key holds two bytes per base weight and four per mark. */
  cs.strxfrm_multiply = 8;
  cs.levels_for_compare = cs.levels_for_order = 4;
  return cs;
}

}  // namespace

constinit CHARSET_INFO zq_charset_tis620_thai_ci = thai_record();
