// Byte structure of the East Asian sets checked form by form against the
// structure table of each set: every first byte alone, every pair of a high
// first byte and any second byte, the three-byte prefixes of gb18030 and
// EUC-JP.  A valid form decodes (or is unmapped: CS_ILSEQ), a broken one is
// CS_ILSEQ, a form cut short asks for the bytes it still needs.  The other
// direction: every code point encodes as the system's iconv encodes it, and
// into one byte too little room it asks for the length it needs.  Last, the
// registry entries of gb18030_unicode_520_ci and the state bits of all.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "zq_charset.h"

namespace {

bool in(uint b, uint lo, uint hi) { return b >= lo && b <= hi; }

enum class Kind { kTwoByte, kGb18030, kSjis, kEucJp };

struct Structure {
  const char *collation;
  const char *iconv_name;
  Kind kind;
  uint lead_lo, lead_hi;  // two-byte leads (sjis: first range)
  bool (*trail)(uint);
  uint32_t max_code;      // last code point to sweep
};

bool big5_trail(uint t) { return in(t, 0x40, 0x7E) || in(t, 0xA1, 0xFE); }
bool gbk_trail(uint t) { return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFE); }
bool gb2312_trail(uint t) { return in(t, 0xA1, 0xFE); }
bool sjis_trail(uint t) { return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC); }
bool euckr_trail(uint t) { return in(t, 0x41, 0x5A) || in(t, 0x61, 0x7A) || in(t, 0x81, 0xFE); }

const Structure kSets[] = {
    {"big5_bin", "BIG5", Kind::kTwoByte, 0xA1, 0xF9, big5_trail, 0xFFFF},
    {"gbk_bin", "GBK", Kind::kTwoByte, 0x81, 0xFE, gbk_trail, 0xFFFF},
    {"gb2312_bin", "GB2312", Kind::kTwoByte, 0xA1, 0xF7, gb2312_trail, 0xFFFF},
    {"gb18030_bin", "GB18030", Kind::kGb18030, 0x81, 0xFE, gbk_trail, 0x10FFFF},
    {"sjis_bin", "SJIS", Kind::kSjis, 0x81, 0x9F, sjis_trail, 0xFFFF},
    {"cp932_bin", "CP932", Kind::kSjis, 0x81, 0x9F, sjis_trail, 0xFFFF},
    {"ujis_bin", "EUC-JP", Kind::kEucJp, 0xA1, 0xFE, gb2312_trail, 0xFFFF},
    {"eucjpms_bin", "EUC-JP-MS", Kind::kEucJp, 0xA1, 0xFE, gb2312_trail, 0xFFFF},
    {"euckr_bin", "EUC-KR", Kind::kTwoByte, 0x81, 0xFE, euckr_trail, 0xFFFF},
};

// Whether a first byte starts a two-byte form of the set.
bool is_lead(const Structure &s, uint b) {
  if (in(b, s.lead_lo, s.lead_hi)) return true;
  return (s.kind == Kind::kSjis && in(b, 0xE0, 0xFC)) || (s.kind == Kind::kEucJp && b == 0x8E);
}

// Whether lead + t is a complete, structurally valid two-byte form.
bool valid_pair(const Structure &s, uint lead, uint t) {
  if (s.kind == Kind::kEucJp && lead == 0x8E) return in(t, 0xA1, 0xDF);
  if (s.kind == Kind::kEucJp && lead == 0x8F) return false;
  return is_lead(s, lead) && s.trail(t);
}

std::string hex2(uint a, uint b) {
  char buf[8];
  snprintf(buf, sizeof(buf), "%02X %02X", a, b);
  return buf;
}

class QaEastAsianFormsTest : public ::testing::TestWithParam<Structure> {
 protected:
  void SetUp() override {
    cs_ = get_charset_by_name(GetParam().collation, 0);
    ASSERT_NE(cs_, nullptr) << GetParam().collation;
  }
  int decode(const uchar *s, size_t n) {
    zq_wc_t wc = 0;
    return cs_->cset->mb_wc(cs_, &wc, s, s + n);
  }
  const CHARSET_INFO *cs_ = nullptr;
};

TEST_P(QaEastAsianFormsTest, NothingLeftToDecode) {
  const uchar s[1] = {0x41};
  EXPECT_EQ(decode(s, 0), CS_TOOSMALL);
  uchar out[4];
  EXPECT_EQ(cs_->cset->wc_mb(cs_, 0x41, out, out), CS_TOOSMALL);
}

TEST_P(QaEastAsianFormsTest, EveryFirstByteAlone) {
  const Structure &st = GetParam();
  for (uint b = 0x80; b < 0x100; b++) {
    const uchar s[1] = {static_cast<uchar>(b)};
    int want = CS_ILSEQ;
    if (st.kind == Kind::kSjis && in(b, 0xA1, 0xDF)) want = 1;
    else if (st.kind == Kind::kEucJp && b == 0x8F) want = CS_TOOSMALL3;
    else if (is_lead(st, b)) want = CS_TOOSMALL2;
    EXPECT_EQ(decode(s, 1), want) << st.collation << " " << std::hex << b;
    int error = 0;
    const char *p = reinterpret_cast<const char *>(s);
    EXPECT_EQ(cs_->cset->well_formed_len(cs_, p, p + 1, 1, &error), want == 1 ? 1u : 0u) << st.collation << b;
    EXPECT_EQ(error, want == 1 ? 0 : 1) << st.collation << " " << std::hex << b;
  }
}

TEST_P(QaEastAsianFormsTest, EveryHighFirstByteWithEverySecondByte) {
  const Structure &st = GetParam();
  int faults = 0;
  for (uint lead = 0x80; lead < 0x100; lead++)
    for (uint t = 0; t < 0x100; t++) {
      const uchar s[2] = {static_cast<uchar>(lead), static_cast<uchar>(t)};
      const int got = decode(s, 2);
      const char *p = reinterpret_cast<const char *>(s);
      const uint form = zq_ismbchar(cs_, p, p + 2);
      int error = 0;
      const size_t wf = cs_->cset->well_formed_len(cs_, p, p + 2, 1, &error);
      std::string why;
      if (st.kind == Kind::kSjis && in(lead, 0xA1, 0xDF)) {
        if (got != 1 || form != 0 || wf != 1) why = "half-width katakana is one byte";
      } else if (st.kind == Kind::kEucJp && lead == 0x8F) {
        if (got != (in(t, 0xA1, 0xFE) ? CS_TOOSMALL3 : CS_ILSEQ) || form != 0 || wf != 0 || error != 1)
          why = "three-byte form cut short";
      } else if (st.kind == Kind::kGb18030 && is_lead(st, lead) && in(t, 0x30, 0x39)) {
        if (got != CS_TOOSMALL4 || form != 0 || wf != 0 || error != 1) why = "four-byte form cut short";
      } else if (valid_pair(st, lead, t)) {
        if ((got != 2 && got != CS_ILSEQ) || form != 2 || wf != 2 || error != 0) why = "valid form";
      } else {
        if (got != CS_ILSEQ || form != 0 || wf != 0 || error != 1) why = "broken form";
      }
      if (!why.empty() && faults++ < 8)
        ADD_FAILURE() << st.collation << " " << hex2(lead, t) << ": " << why << "; mb_wc " << got << ", ismbchar "
                      << form << ", well_formed_len " << wf << "/" << error;
    }
}

// gb18030: lead, digit, then any third byte; and every fourth byte after
// a few lead/digit/lead prefixes.
TEST(QaEastAsianForms, Gb18030ThreeAndFourBytePrefixes) {
  const CHARSET_INFO *cs = get_charset_by_name("gb18030_chinese_ci", 0);
  ASSERT_NE(cs, nullptr);
  int faults = 0;
  for (uint b1 = 0x81; b1 <= 0xFE; b1++)
    for (uint b2 = 0x30; b2 <= 0x39; b2++)
      for (uint b3 = 0; b3 < 0x100; b3++) {
        const uchar s[3] = {static_cast<uchar>(b1), static_cast<uchar>(b2), static_cast<uchar>(b3)};
        zq_wc_t wc;
        const int got = cs->cset->mb_wc(cs, &wc, s, s + 3);
        const int want = in(b3, 0x81, 0xFE) ? CS_TOOSMALL4 : CS_ILSEQ;
        if (got != want && faults++ < 8) ADD_FAILURE() << hex2(b1, b2) << " " << b3 << ": " << got;
      }
  for (uint b1 : {0x81u, 0x84u, 0x90u, 0xE3u, 0xFEu})
    for (uint b2 : {0x30u, 0x39u})
      for (uint b3 : {0x81u, 0xFEu})
        for (uint b4 = 0; b4 < 0x100; b4++) {
          const uchar s[4] = {static_cast<uchar>(b1), static_cast<uchar>(b2), static_cast<uchar>(b3),
                              static_cast<uchar>(b4)};
          zq_wc_t wc;
          const int got = cs->cset->mb_wc(cs, &wc, s, s + 4);
          const char *p = reinterpret_cast<const char *>(s);
          const uint form = zq_ismbchar(cs, p, p + 4);
          if (in(b4, 0x30, 0x39)) {
            EXPECT_TRUE(got == 4 || got == CS_ILSEQ) << hex2(b1, b2) << " " << b3 << " " << b4;
            EXPECT_EQ(form, 4u) << hex2(b1, b2) << " " << b3 << " " << b4;
          } else {
            EXPECT_EQ(got, CS_ILSEQ) << hex2(b1, b2) << " " << b3 << " " << b4;
            EXPECT_EQ(form, 0u) << hex2(b1, b2) << " " << b3 << " " << b4;
          }
        }
}

// Every four-byte form of gb18030 is one character or illegal, never read
// as a shorter one.
TEST(QaEastAsianForms, Gb18030EveryFourByteFormIsWholeOrIllegal) {
  const CHARSET_INFO *cs = get_charset_by_name("gb18030_bin", 0);
  ASSERT_NE(cs, nullptr);
  int faults = 0;
  for (uint b1 = 0x81; b1 <= 0xFE; b1++)
    for (uint b2 = 0x30; b2 <= 0x39; b2++)
      for (uint b3 = 0x81; b3 <= 0xFE; b3++)
        for (uint b4 = 0x30; b4 <= 0x39; b4++) {
          const uchar s[4] = {static_cast<uchar>(b1), static_cast<uchar>(b2), static_cast<uchar>(b3),
                              static_cast<uchar>(b4)};
          zq_wc_t wc;
          const int got = cs->cset->mb_wc(cs, &wc, s, s + 4);
          if (got != 4 && got != CS_ILSEQ && faults++ < 8) ADD_FAILURE() << hex2(b1, b2) << hex2(b3, b4) << ": " << got;
        }
}

// EUC-JP: 8F, a byte A1-FE, then any third byte.
TEST(QaEastAsianForms, EucJpThreeBytePrefixes) {
  for (const char *name : {"ujis_bin", "eucjpms_bin"}) {
    const CHARSET_INFO *cs = get_charset_by_name(name, 0);
    ASSERT_NE(cs, nullptr);
    for (uint b2 = 0xA1; b2 <= 0xFE; b2++)
      for (uint b3 = 0; b3 < 0x100; b3++) {
        const uchar s[3] = {0x8F, static_cast<uchar>(b2), static_cast<uchar>(b3)};
        zq_wc_t wc;
        const int got = cs->cset->mb_wc(cs, &wc, s, s + 3);
        const char *p = reinterpret_cast<const char *>(s);
        if (in(b3, 0xA1, 0xFE)) {
          EXPECT_TRUE(got == 3 || got == CS_ILSEQ) << name << " 8F " << b2 << " " << b3;
          EXPECT_EQ(zq_ismbchar(cs, p, p + 3), 3u) << name << " 8F " << b2 << " " << b3;
        } else {
          EXPECT_EQ(got, CS_ILSEQ) << name << " 8F " << b2 << " " << b3;
          EXPECT_EQ(zq_ismbchar(cs, p, p + 3), 0u) << name << " 8F " << b2 << " " << b3;
        }
      }
  }
}

// The one code point iconv decodes the bytes to, or 0xFFFFFFFF.
uint32_t decodes_to(iconv_t cd, std::string bytes) {
  char out[8];
  char *ip = bytes.data(), *op = out;
  size_t il = bytes.size(), ol = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - out != 4) return 0xFFFFFFFF;
  const auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uchar>(out[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Every code point from U+0080 (to U+FFFF, for gb18030 to U+10FFFF)
// encodes to the bytes iconv gives, or is refused where iconv refuses it;
// an encoding never lands on an ASCII byte.  Into one byte less room than
// the encoding takes, the result asks for that length.
TEST_P(QaEastAsianFormsTest, EveryCodePointEncodesAsIconv) {
  const Structure &st = GetParam();
  iconv_t cd = iconv_open(st.iconv_name, "UTF-32BE"), back = iconv_open("UTF-32BE", st.iconv_name);
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << st.iconv_name;
  ASSERT_NE(back, reinterpret_cast<iconv_t>(-1)) << st.iconv_name;
  int faults = 0;
  for (uint32_t wc = 0x80; wc <= st.max_code; wc++) {
    if (in(wc, 0xD800, 0xDFFF)) continue;
    uchar in32[4] = {static_cast<uchar>(wc >> 24), static_cast<uchar>(wc >> 16), static_cast<uchar>(wc >> 8),
                     static_cast<uchar>(wc)};
    char ref[16];
    char *ip = reinterpret_cast<char *>(in32), *op = ref;
    size_t il = 4, ol = sizeof(ref);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool ref_ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    std::string want = ref_ok ? std::string(ref, op) : std::string();
    // Bytes 00-7F stand for ASCII only (Shift JIS puts the yen sign at 5C
    // in its published table; here 5C is the backslash), and a high single
    // byte is a character only in sjis and cp932.  iconv also encodes some
    // code points to bytes that decode to another one (the full-width and
    // the plain cent sign, the two wave dashes, ...): such one-way entries
    // are no mapping of the set and are refused.
    if (want.size() == 1 && (static_cast<uchar>(want[0]) < 0x80 || st.kind != Kind::kSjis)) want.clear();
    if (!want.empty() && decodes_to(back, want) != wc) want.clear();
    uchar out[8];
    const int n = cs_->cset->wc_mb(cs_, wc, out, out + sizeof(out));
    const std::string got = n > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)) : "";
    if (got != want || (want.empty() && n != CS_ILSEQ)) {
      if (faults++ < 8) ADD_FAILURE() << st.collation << " U+" << std::hex << wc << ": wc_mb " << std::dec << n;
      continue;
    }
    if (n >= 2) {
      const int short_room = cs_->cset->wc_mb(cs_, wc, out, out + n - 1);
      if (short_room != CS_TOOSMALL - (n - 1) && faults++ < 8)
        ADD_FAILURE() << st.collation << " U+" << std::hex << wc << " in " << n - 1 << " bytes: " << std::dec
                      << short_room;
    }
  }
  iconv_close(cd);
  iconv_close(back);
}

INSTANTIATE_TEST_SUITE_P(AllSets, QaEastAsianFormsTest, ::testing::ValuesIn(kSets),
                         [](const auto &info) { return std::string(info.param.collation); });

/* ---- Registry ------------------------------------------------------------ */

// State bits of every collation of these sets: compiled and available, the
// default one primary, the binary one binsort; none of them is a Unicode,
// pure-ASCII or non-ASCII set.  gb18030_unicode_520_ci is a third gb18030
// collation, neither default nor binary, in which a backslash byte is never
// the second byte of a character.
TEST(QaEastAsianRegistry, StateBitsAndTheUcaCollationOfGb18030) {
  struct Entry {
    uint number;
    const char *name;
    uint role;  // CS_STATE_PRIMARY, CS_STATE_BINSORT or 0
    bool dangerous;
  } const entries[] = {
      {1, "big5_chinese_ci", CS_STATE_PRIMARY, true},        {84, "big5_bin", CS_STATE_BINSORT, true},
      {28, "gbk_chinese_ci", CS_STATE_PRIMARY, true},        {87, "gbk_bin", CS_STATE_BINSORT, true},
      {24, "gb2312_chinese_ci", CS_STATE_PRIMARY, false},    {86, "gb2312_bin", CS_STATE_BINSORT, false},
      {248, "gb18030_chinese_ci", CS_STATE_PRIMARY, true},   {249, "gb18030_bin", CS_STATE_BINSORT, true},
      {250, "gb18030_unicode_520_ci", 0, false},             {13, "sjis_japanese_ci", CS_STATE_PRIMARY, true},
      {88, "sjis_bin", CS_STATE_BINSORT, true},              {95, "cp932_japanese_ci", CS_STATE_PRIMARY, true},
      {96, "cp932_bin", CS_STATE_BINSORT, true},             {12, "ujis_japanese_ci", CS_STATE_PRIMARY, false},
      {91, "ujis_bin", CS_STATE_BINSORT, false},             {97, "eucjpms_japanese_ci", CS_STATE_PRIMARY, false},
      {98, "eucjpms_bin", CS_STATE_BINSORT, false},          {19, "euckr_korean_ci", CS_STATE_PRIMARY, false},
      {85, "euckr_bin", CS_STATE_BINSORT, false},
  };
  for (const Entry &e : entries) {
    const CHARSET_INFO *cs = get_charset(e.number, 0);
    ASSERT_NE(cs, nullptr) << e.name;
    EXPECT_STREQ(cs->name, e.name);
    EXPECT_EQ(get_charset_by_name(e.name, 0), cs) << e.name;
    const std::string upper = [&] {
      std::string s = e.name;
      for (char &c : s) c = static_cast<char>(toupper(static_cast<uchar>(c)));
      return s;
    }();
    EXPECT_EQ(get_charset_by_name(upper.c_str(), 0), cs) << upper;
    EXPECT_EQ(cs->state & (CS_STATE_COMPILED | CS_STATE_AVAILABLE), CS_STATE_COMPILED | CS_STATE_AVAILABLE)
        << e.name;
    EXPECT_EQ(cs->state & (CS_STATE_PRIMARY | CS_STATE_BINSORT), e.role) << e.name;
    EXPECT_EQ(cs->state & (CS_STATE_UNICODE | CS_STATE_PUREASCII | CS_STATE_NONASCII | CS_STATE_LOADED), 0u)
        << e.name;
    EXPECT_EQ(cs->escape_with_backslash_is_dangerous != 0, e.dangerous) << e.name;
    EXPECT_EQ(cs->mbminlen, 1u) << e.name;
    EXPECT_EQ(cs->pad_char, ' ') << e.name;
  }
  const CHARSET_INFO *uca = get_charset(250, 0);
  ASSERT_NE(uca, nullptr);
  EXPECT_STREQ(uca->csname, "gb18030");
  EXPECT_EQ(uca->mbmaxlen, 4u);
  EXPECT_EQ(uca->mbmaxlenlen, 2u);
  EXPECT_NE(uca->state & CS_STATE_STRNXFRM, 0u);
  EXPECT_EQ(get_charset_by_csname("gb18030", CS_STATE_PRIMARY, 0), get_charset(248, 0));
  EXPECT_EQ(get_charset_by_csname("gb18030", CS_STATE_BINSORT, 0), get_charset(249, 0));
  EXPECT_EQ(get_charset_number("gb18030", CS_STATE_PRIMARY), 248u);
  EXPECT_EQ(get_charset_number("GBK", CS_STATE_BINSORT), 87u);
  EXPECT_EQ(get_charset_number("eucjpms", CS_STATE_PRIMARY), 97u);
}

}  // namespace
