/*
  gb18030: Chinese in one, two or four bytes, covering all of Unicode.
  Two-byte forms are lead 81-FE + trail 40-7E or 80-FE; four-byte forms are
  81-FE, 30-39, 81-FE, 30-39, numbered linearly: those below 90 30 81 30
  encode the rest of the Basic Multilingual Plane (runs of consecutive code
  points from the GB18030 table), those from it on are U+10000 onwards.
  The second byte tells a character's length, so mbmaxlenlen is 2.

  gb18030_chinese_ci gives every character one weight: single bytes their
  ASCII-folding sort order; Chinese characters their rank in pinyin order;
  other characters the code of their upper-case form (four-byte codes by
  their linear number, above everything else, so that FE39FE39 weighs
  most).  Equal strings can differ in their bytes, so the hash folds the
  weights.  Case conversion maps the full-width Latin, the Greek and the
  Cyrillic letters and may change a character's length.
*/
#include "ctype-mb.h"

namespace {

bool is_lead(uchar c) { return c >= 0x81 && c <= 0xFE; }
bool is_trail2(uchar c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
bool is_digit(uchar c) { return c >= 0x30 && c <= 0x39; }

constexpr zq_mb::Plane kPlane{zq_ea_gb18030_to_uni, 0x81, 0xFE, 0x40, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_gb18030_from_uni};

template <class T, size_t N>
constexpr size_t count(const T (&)[N]) {
  return N;
}

// Linear number of a four-byte form.
uint32 linear(const uchar *s) {
  return (((s[0] - 0x81u) * 10 + (s[1] - 0x30u)) * 126 + (s[2] - 0x81u)) * 10 + (s[3] - 0x30u);
}

// The linear number of 90 30 81 30, the form of U+10000.
constexpr uint32 kSupplement = ((0x90 - 0x81) * 10) * 126 * 10;

struct Gb18030 {
  static uint form(const uchar *s, const uchar *e) {
    if (e - s < 2 || !is_lead(s[0])) return 0;
    if (is_trail2(s[1])) return 2;
    return e - s >= 4 && is_digit(s[1]) && is_lead(s[2]) && is_digit(s[3]) ? 4 : 0;
  }
  static bool single(uchar c) { return c < 0x80; }
  // From a first byte: 1, or 0 for a lead byte (the second byte decides);
  // from a lead and a second byte: 4 for a digit, else 2 (a malformed pair
  // still begins with a lead byte, so escaping protects what follows it).
  static uint mbcharlen(uint c) {
    if (c < 0x100) return is_lead(static_cast<uchar>(c)) ? 0 : 1;
    if (!is_lead(static_cast<uchar>(c >> 8))) return 0;
    return is_digit(static_cast<uchar>(c)) ? 4 : 2;
  }
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s >= e) return CS_TOOSMALL;
    if (s[0] < 0x80) {
      *wc = s[0];
      return 1;
    }
    if (!is_lead(s[0])) return CS_ILSEQ;
    if (s + 2 > e) return CS_TOOSMALL2;
    if (is_trail2(s[1])) {
      *wc = kPlane.at(s[0], s[1]);
      if (*wc == 0)
        *wc = zq_mb::pair_lookup(zq_ea_gb18030_wide_to_uni, count(zq_ea_gb18030_wide_to_uni), s[0] * 256u + s[1]);
      return *wc ? 2 : CS_ILSEQ;
    }
    if (!is_digit(s[1])) return CS_ILSEQ;
    if (s + 3 > e) return CS_TOOSMALL4;
    if (!is_lead(s[2])) return CS_ILSEQ;
    if (s + 4 > e) return CS_TOOSMALL4;
    if (!is_digit(s[3])) return CS_ILSEQ;
    const uint32 lin = linear(s);
    if (lin >= kSupplement) {
      *wc = lin - kSupplement + 0x10000;
      return *wc <= 0x10FFFF ? 4 : CS_ILSEQ;
    }
    const uint32 wc4 = zq_mb::run_lookup(zq_ea_gb18030_four_to_uni, count(zq_ea_gb18030_four_to_uni), lin);
    if (wc4 == ~0u) return CS_ILSEQ;
    *wc = wc4;
    return 4;
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    uint32 lin;
    if (wc <= 0xFFFF) {
      const int n = zq_mb::encode2(kFromUni, wc, s, e);
      if (n != CS_ILSEQ) return n;
      lin = zq_mb::run_lookup(zq_ea_gb18030_four_from_uni, count(zq_ea_gb18030_four_from_uni),
                              static_cast<uint32>(wc));
      if (lin == ~0u) return CS_ILSEQ;
    } else {
      if (wc > 0x10FFFF) return CS_ILSEQ;
      const uint code =
          zq_mb::pair_lookup(zq_ea_gb18030_wide_from_uni, count(zq_ea_gb18030_wide_from_uni), static_cast<uint32>(wc));
      if (code) return s < e ? zq_mb::put_code(code, s, e) : CS_TOOSMALL;
      lin = static_cast<uint32>(wc - 0x10000) + kSupplement;
    }
    if (s + 4 > e) return s < e ? CS_TOOSMALL4 : CS_TOOSMALL;
    s[3] = static_cast<uchar>(0x30 + lin % 10);
    lin /= 10;
    s[2] = static_cast<uchar>(0x81 + lin % 126);
    lin /= 126;
    s[1] = static_cast<uchar>(0x30 + lin % 10);
    s[0] = static_cast<uchar>(0x81 + lin / 10);
    return 4;
  }
  // Two-byte characters are wide; four-byte ones as Unicode says (all of
  // planes 2 and 3, the ideographs beyond the BMP, are wide).
  static uint cells(const uchar *s, uint len) {
    if (len < 4) return len;
    zq_wc_t wc;
    if (decode(&wc, s, s + len) != 4) return 1;
    return (wc >= 0x20000 && wc <= 0x3FFFD) || zq_uni::is_wide(wc) ? 2 : 1;
  }
};

// Pinyin rank of a Chinese character, or ~0 when it has no reading.
uint32 pinyin_rank(zq_wc_t wc) {
  const uint32 i = zq_mb::run_lookup(zq_ea_pinyin_runs, count(zq_ea_pinyin_runs), static_cast<uint32>(wc));
  return i == ~0u ? i : zq_ea_pinyin_rank[i];
}

// Weights: single bytes below 0x100, two-byte codes below 0x10000, pinyin
// ranks from kPinyinBase, four-byte forms from kFourBase by linear number.
constexpr uint32 kPinyinBase = 0x10000;
constexpr uint32 kFourBase = 0x20000;

uint32 code_weight(const uchar *s, uint n) {
  return n == 2 ? s[0] * 256u + s[1] : kFourBase + linear(s);
}

struct Gb18030Weight {
  static constexpr uint kKeyBytes = 4;
  static uint next(const CHARSET_INFO *cs, const uchar *s, const uchar *e, uint32 *w) {
    const uint n = Gb18030::form(s, e);
    if (n == 0) {
      *w = cs->sort_order[*s];
      return 1;
    }
    zq_wc_t wc;
    *w = code_weight(s, n);
    if (Gb18030::decode(&wc, s, s + n) != static_cast<int>(n)) return n;
    const uint32 rank = pinyin_rank(wc);
    if (rank != ~0u) {
      *w = kPinyinBase + rank;
      return n;
    }
    const zq_wc_t up = zq_uni::to_upper(cs->caseinfo, wc);
    uchar buf[4];
    const int m = up == wc ? 0 : Gb18030::encode(up, buf, buf + 4);
    if (m == 1) *w = cs->sort_order[buf[0]];
    if (m > 1) *w = code_weight(buf, static_cast<uint>(m));
    return n;
  }
};

constexpr ZQ_COLLATION_HANDLER kChinese =
    zq_mb::collation_handler<Gb18030, Gb18030Weight, Gb18030Weight>(zq_propagate_complex);
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Gb18030>();
constexpr ZQ_MB_SET_INFO kSet{"gb18030", "China National Standard GB18030", 4, 2, 2, true,
                              &zq_charset_gb18030_handler};

}  // namespace

constinit const ZQ_CHARSET_HANDLER zq_charset_gb18030_handler = zq_mb::cset_handler<Gb18030, zq_mb::Letters<false>>();

constinit CHARSET_INFO zq_charset_gb18030_chinese_ci =
    zq_mb_record(248, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "gb18030_chinese_ci", kSet, 4, 2, 0xFE39FE39, &kChinese);
constinit CHARSET_INFO zq_charset_gb18030_bin =
    zq_mb_record(249, CS_STATE_BINSORT, "gb18030_bin", kSet, 1, 1, 0xFE39FE39, &kBin);
