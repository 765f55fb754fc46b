// Every byte of every single-byte set decodes to the code point the system's
// iconv gives, and every code point of the Basic Multilingual Plane encodes
// to iconv's byte or is refused exactly when iconv refuses it.  iconv is the
// independent reference (except where it keeps an older revision of a
// published page): the tables of the program are compiled in.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "zq_charset.h"

namespace {

struct SetCase {
  const char *collation;  // any collation of the set
  const char *iconv_name;
};

// keybcs2 and geostd8 are not implemented by the system's iconv.
const SetCase kSets[] = {
    {"latin1_swedish_ci", "CP1252"},   {"latin2_general_ci", "ISO-8859-2"},
    {"dec8_swedish_ci", "DEC-MCS"},    {"cp850_general_ci", "IBM850"},
    {"hp8_english_ci", "HP-ROMAN8"},   {"koi8r_general_ci", "KOI8-R"},
    {"swe7_swedish_ci", "ISO646-SE2"}, {"ascii_general_ci", "ASCII"},
    {"cp1251_general_ci", "CP1251"},   {"hebrew_general_ci", "ISO-8859-8"},
    {"tis620_thai_ci", "TIS-620"},     {"latin7_general_ci", "ISO-8859-13"},
    {"koi8u_general_ci", "KOI8-U"},    {"greek_general_ci", "ISO-8859-7"},
    {"cp1250_general_ci", "CP1250"},   {"cp1257_general_ci", "CP1257"},
    {"latin5_turkish_ci", "ISO-8859-9"}, {"armscii8_general_ci", "ARMSCII-8"},
    {"cp866_general_ci", "IBM866"},    {"macce_general_ci", "MAC-CENTRALEUROPE"},
    {"macroman_general_ci", "MACINTOSH"}, {"cp852_general_ci", "IBM852"},
    {"cp1256_general_ci", "CP1256"},
};

// The five bytes Windows-1252 leaves open: latin1 maps them to the code
// points of the same value, where iconv refuses them.
bool latin1_open_position(const SetCase &c, unsigned b) {
  return strcmp(c.iconv_name, "CP1252") == 0 &&
         (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
}

// Where glibc's iconv keeps an older revision of a published page: Mac OS
// Roman has the increment sign at C6 and the Apple logo (a private-use
// code point) at F0, where glibc's MACINTOSH still has the Greek capital
// delta and another private-use code point.
struct Revision {
  const char *collation;
  const char *iconv_name;
  unsigned byte;
  zq_wc_t published, iconv_has;
};
const Revision kRevisions[] = {
    {"macroman_general_ci", "MACINTOSH", 0xC6, 0x2206, 0x0394},
    {"macroman_general_ci", "MACINTOSH", 0xF0, 0xF8FF, 0xE01E},
};

bool revised_byte(const SetCase &c, unsigned b) {
  for (const Revision &r : kRevisions)
    if (strcmp(c.iconv_name, r.iconv_name) == 0 && r.byte == b) return true;
  return false;
}

bool revised_code_point(const SetCase &c, zq_wc_t wc) {
  for (const Revision &r : kRevisions)
    if (strcmp(c.iconv_name, r.iconv_name) == 0 &&
        (r.published == wc || r.iconv_has == wc))
      return true;
  return false;
}

class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in; returns the output, or "" with *failed set.
  std::string run(const std::string &in, bool *failed) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char *ip = const_cast<char *>(in.data()), *op = out;
    size_t il = in.size(), ol = sizeof(out);
    *failed = iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1);
    return *failed ? std::string() : std::string(out, op);
  }

 private:
  iconv_t cd_;
};

std::string utf32be(zq_wc_t wc) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; i--, wc >>= 8) s[i] = static_cast<char>(wc & 0xFF);
  return s;
}

class SingleByteIconvTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SingleByteIconvTest, EveryByteDecodesAsIconvDoes) {
  const SetCase &c = GetParam();
  const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
  ASSERT_NE(cs, nullptr) << c.collation;
  Iconv dec("UTF-32BE", c.iconv_name);
  ASSERT_TRUE(dec.ok()) << c.iconv_name;
  for (unsigned b = 0; b < 256; b++) {
    bool failed;
    std::string ref = dec.run(std::string(1, static_cast<char>(b)), &failed);
    const uchar in = static_cast<uchar>(b);
    zq_wc_t wc = 0;
    int n = cs->cset->mb_wc(cs, &wc, &in, &in + 1);
    if (latin1_open_position(c, b)) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(wc, b);
      continue;
    }
    if (revised_byte(c, b)) continue;
    if (failed) {
      EXPECT_EQ(n, CS_ILSEQ) << c.collation << " byte " << b;
      continue;
    }
    ASSERT_EQ(ref.size(), 4u);
    zq_wc_t expected = 0;
    for (char ch : ref) expected = expected << 8 | static_cast<uchar>(ch);
    EXPECT_EQ(n, 1) << c.collation << " byte " << b;
    EXPECT_EQ(wc, expected) << c.collation << " byte " << b;
  }
}

TEST_P(SingleByteIconvTest, EveryCodePointEncodesAsIconvDoes) {
  const SetCase &c = GetParam();
  const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
  ASSERT_NE(cs, nullptr) << c.collation;
  Iconv enc(c.iconv_name, "UTF-32BE");
  ASSERT_TRUE(enc.ok()) << c.iconv_name;
  int mismatches = 0;
  for (zq_wc_t wc = 0; wc < 0x10000 && mismatches < 5; wc++) {
    if (wc >= 0xD800 && wc <= 0xDFFF) continue;
    uchar out = 0;
    int n = cs->cset->wc_mb(cs, wc, &out, &out + 1);
    if (latin1_open_position(c, static_cast<unsigned>(wc))) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(out, wc);
      continue;
    }
    if (revised_code_point(c, wc)) continue;
    bool failed;
    std::string ref = enc.run(utf32be(wc), &failed);
    bool same = failed ? n == CS_ILSEQ
                       : (n == 1 && ref.size() == 1 &&
                          static_cast<uchar>(ref[0]) == out);
    if (!same) {
      mismatches++;
      ADD_FAILURE() << c.collation << " U+" << std::hex << wc << ": ours "
                    << n << "/" << static_cast<int>(out) << ", iconv "
                    << (failed ? "refuses" : "encodes");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllSets, SingleByteIconvTest, ::testing::ValuesIn(kSets),
                         [](const auto &info) {
                           std::string n = info.param.collation;
                           return n.substr(0, n.find('_'));
                         });

// The positions where the published page differs from iconv decode and
// encode as published, and the code points of the older revision have no
// byte.
TEST(SingleByteRevision, PublishedPageBothWays) {
  for (const Revision &r : kRevisions) {
    const CHARSET_INFO *cs = get_charset_by_name(r.collation, 0);
    ASSERT_NE(cs, nullptr) << r.collation;
    const uchar in = static_cast<uchar>(r.byte);
    zq_wc_t wc = 0;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &in, &in + 1), 1) << r.collation;
    EXPECT_EQ(wc, r.published) << r.collation << " byte " << std::hex << r.byte;
    uchar out = 0;
    EXPECT_EQ(cs->cset->wc_mb(cs, r.published, &out, &out + 1), 1) << r.collation;
    EXPECT_EQ(out, r.byte) << r.collation << " U+" << std::hex << r.published;
    EXPECT_EQ(cs->cset->wc_mb(cs, r.iconv_has, &out, &out + 1), CS_ILSEQ)
        << r.collation << " U+" << std::hex << r.iconv_has;
  }
}

// The two sets without an iconv reference still round-trip every byte they
// define.
TEST(SingleByteRoundTrip, SetsWithoutIconvReference) {
  for (const char *name : {"keybcs2_general_ci", "geostd8_general_ci"}) {
    const CHARSET_INFO *cs = get_charset_by_name(name, 0);
    ASSERT_NE(cs, nullptr) << name;
    int defined = 0;
    for (unsigned b = 0; b < 256; b++) {
      const uchar in = static_cast<uchar>(b);
      zq_wc_t wc;
      if (cs->cset->mb_wc(cs, &wc, &in, &in + 1) != 1) continue;
      defined++;
      uchar out = 0;
      EXPECT_EQ(cs->cset->wc_mb(cs, wc, &out, &out + 1), 1) << name << " " << b;
      EXPECT_EQ(out, b) << name;
    }
    EXPECT_GT(defined, 150) << name;
  }
}

}  // namespace
