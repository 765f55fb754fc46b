// Every multi-byte form of the East Asian sets decodes to the code point the
// system's iconv gives, and that code point encodes back to iconv's bytes:
// all two-byte sequences with a high first byte, the three-byte forms of
// EUC-JP and every four-byte form of gb18030.  Forms the set's byte
// structure does not allow must be refused by iconv too.  iconv is the
// independent reference; the program's tables are compiled in.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "zq_charset.h"

namespace {

struct SetCase {
  const char *collation;
  const char *iconv_name;
};

const SetCase kSets[] = {
    {"big5_chinese_ci", "BIG5"},      {"gbk_chinese_ci", "GBK"},
    {"gb2312_chinese_ci", "GB2312"},  {"gb18030_chinese_ci", "GB18030"},
    {"sjis_japanese_ci", "SJIS"},     {"cp932_japanese_ci", "CP932"},
    {"ujis_japanese_ci", "EUC-JP"},   {"eucjpms_japanese_ci", "EUC-JP-MS"},
    {"euckr_korean_ci", "EUC-KR"},
};

// One direction of iconv(3).
class Conv {
 public:
  Conv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Conv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of [in, in + n); false when iconv refuses any of it.
  bool run(const uchar *in, size_t n, std::string *out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char *ip = reinterpret_cast<char *>(const_cast<uchar *>(in)), *op = buf;
    size_t il = n, ol = sizeof(buf);
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    out->assign(buf, op);
    return true;
  }

 private:
  iconv_t cd_;
};

std::string hex(const uchar *s, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (size_t i = 0; i < n; i++) {
    r += digits[s[i] >> 4];
    r += digits[s[i] & 15];
  }
  return r;
}

// Compares one form with iconv: the decoding, and for a decoded form the
// encoding of its code point.  Returns an empty string or what differs.
class FormChecker {
 public:
  FormChecker(const CHARSET_INFO *cs, const char *iconv_name)
      : cs_(cs), dec_("UTF-32BE", iconv_name), enc_(iconv_name, "UTF-32BE") {}
  bool ok() const { return dec_.ok() && enc_.ok(); }

  std::string check(const uchar *s, size_t n) {
    std::string ref;
    const bool ref_ok = dec_.run(s, n, &ref) && ref.size() == 4;
    zq_wc_t wc = 0;
    const int got = cs_->cset->mb_wc(cs_, &wc, s, s + n);
    if (!ref_ok) {
      if (got == static_cast<int>(n)) return hex(s, n) + ": iconv refuses, decoded to " + std::to_string(wc);
      return {};
    }
    const zq_wc_t want = static_cast<zq_wc_t>(static_cast<uchar>(ref[0])) << 24 |
                         static_cast<zq_wc_t>(static_cast<uchar>(ref[1])) << 16 |
                         static_cast<zq_wc_t>(static_cast<uchar>(ref[2])) << 8 | static_cast<uchar>(ref[3]);
    if (got != static_cast<int>(n) || wc != want)
      return hex(s, n) + ": decoded " + std::to_string(got) + "/" + std::to_string(wc) + ", iconv " +
             std::to_string(want);
    std::string back;
    if (!enc_.run(reinterpret_cast<const uchar *>(ref.data()), 4, &back)) return {};
    uchar out[8];
    const int m = cs_->cset->wc_mb(cs_, wc, out, out + sizeof(out));
    if (m <= 0 || std::string(reinterpret_cast<char *>(out), static_cast<size_t>(m)) != back)
      return hex(s, n) + ": encoded as " + (m > 0 ? hex(out, static_cast<size_t>(m)) : std::to_string(m)) +
             ", iconv " + hex(reinterpret_cast<const uchar *>(back.data()), back.size());
    return {};
  }

 private:
  const CHARSET_INFO *cs_;
  Conv dec_, enc_;
};

class EastAsianIconvTest : public ::testing::TestWithParam<SetCase> {
 protected:
  void SetUp() override {
    cs_ = get_charset_by_name(GetParam().collation, 0);
    ASSERT_NE(cs_, nullptr) << GetParam().collation;
  }
  // Runs check over every form from gen; reports the first few faults.
  template <class Gen>
  void walk(FormChecker &checker, Gen gen) {
    int faults = 0;
    gen([&](const uchar *s, size_t n) {
      std::string why = checker.check(s, n);
      if (!why.empty() && faults++ < 5) ADD_FAILURE() << GetParam().collation << " " << why;
    });
  }
  const CHARSET_INFO *cs_ = nullptr;
};

TEST_P(EastAsianIconvTest, SingleAndTwoByteFormsMatchIconv) {
  FormChecker checker(cs_, GetParam().iconv_name);
  ASSERT_TRUE(checker.ok()) << GetParam().iconv_name;
  walk(checker, [](auto each) {
    for (uint lead = 0x80; lead < 0x100; lead++)
      for (uint trail = 0; trail < 0x100; trail++) {
        const uchar s[2] = {static_cast<uchar>(lead), static_cast<uchar>(trail)};
        each(s, 2);
      }
  });
}

// Bytes 00-7F are ASCII in every set, even where the published Shift JIS
// table puts the yen sign and the overline at 5C and 7E.
TEST_P(EastAsianIconvTest, AsciiBytesAreAscii) {
  for (uint b = 0; b < 0x80; b++) {
    const uchar s[1] = {static_cast<uchar>(b)};
    zq_wc_t wc = 0;
    uchar out[4];
    EXPECT_EQ(cs_->cset->mb_wc(cs_, &wc, s, s + 1), 1);
    EXPECT_EQ(wc, b);
    EXPECT_EQ(cs_->cset->wc_mb(cs_, b, out, out + 4), 1);
    EXPECT_EQ(out[0], b) << GetParam().collation;
  }
}

// A high single byte decodes only where the set has one (the half-width
// katakana of sjis and cp932), and then as iconv does.
TEST_P(EastAsianIconvTest, HighSingleBytes) {
  FormChecker checker(cs_, GetParam().iconv_name);
  for (uint b = 0x80; b < 0x100; b++) {
    const uchar s[1] = {static_cast<uchar>(b)};
    zq_wc_t wc;
    const int n = cs_->cset->mb_wc(cs_, &wc, s, s + 1);
    if (n == 1) {
      EXPECT_EQ(checker.check(s, 1), "") << GetParam().collation;
    } else {
      EXPECT_TRUE(n == CS_ILSEQ || n <= CS_TOOSMALL2) << GetParam().collation << " byte " << b << ": " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllSets, EastAsianIconvTest, ::testing::ValuesIn(kSets),
                         [](const auto &info) { return std::string(info.param.collation); });

TEST(EastAsianIconvForms, EucJpThreeByteForms) {
  for (const char *name : {"ujis_japanese_ci", "eucjpms_japanese_ci"}) {
    const CHARSET_INFO *cs = get_charset_by_name(name, 0);
    ASSERT_NE(cs, nullptr);
    FormChecker checker(cs, cs->number == 12 ? "EUC-JP" : "EUC-JP-MS");
    int faults = 0;
    for (uint b1 = 0xA1; b1 < 0x100; b1++)
      for (uint b2 = 0x80; b2 < 0x100; b2++) {
        const uchar s[3] = {0x8F, static_cast<uchar>(b1), static_cast<uchar>(b2)};
        std::string why = checker.check(s, 3);
        if (!why.empty() && faults++ < 5) ADD_FAILURE() << name << " " << why;
      }
  }
}

// All 1587600 four-byte forms: the Basic Multilingual Plane block, the
// unassigned leads, U+10000..U+10FFFF and the forms past it.
TEST(EastAsianIconvForms, Gb18030FourByteForms) {
  const CHARSET_INFO *cs = get_charset_by_name("gb18030_chinese_ci", 0);
  ASSERT_NE(cs, nullptr);
  FormChecker checker(cs, "GB18030");
  int faults = 0, decoded = 0;
  for (uint b1 = 0x81; b1 <= 0xFE; b1++)
    for (uint b2 = 0x30; b2 <= 0x39; b2++)
      for (uint b3 = 0x81; b3 <= 0xFE; b3++)
        for (uint b4 = 0x30; b4 <= 0x39; b4++) {
          const uchar s[4] = {static_cast<uchar>(b1), static_cast<uchar>(b2), static_cast<uchar>(b3),
                              static_cast<uchar>(b4)};
          std::string why = checker.check(s, 4);
          if (!why.empty() && faults++ < 5) ADD_FAILURE() << why;
          zq_wc_t wc;
          decoded += cs->cset->mb_wc(cs, &wc, s, s + 4) == 4;
        }
  // The whole supplement and the four-byte part of the BMP.
  EXPECT_GT(decoded, 0x100000 + 39000);
}

}  // namespace
