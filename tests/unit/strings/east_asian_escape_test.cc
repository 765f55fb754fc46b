// Escaping in the sets where a backslash or a quote can be the second byte
// of a character: such a character is copied whole, never split by an
// escape; a lead byte without its character gets a backslash so that it
// cannot swallow the escape of a quote after it.
#include <gtest/gtest.h>

#include <string>

#include "east_asian_hex.h"
#include "zq_charset.h"

namespace {

struct EscapeCase {
  const char *collation;
  const char *in;
  const char *backslashed;  // escape_string_for_vexdb
  const char *quoted;       // escape_quotes_for_vexdb with "'"
};

// 5C is the backslash, 27 the quote, 22 the double quote.
const EscapeCase kCases[] = {
    {"big5_chinese_ci", "A4 5C", "A4 5C", "A4 5C"},
    {"big5_chinese_ci", "A4 5C 27", "A4 5C 5C 27", "A4 5C 27 27"},
    {"big5_chinese_ci", "A4 27", "5C A4 5C 27", "A4 27 27"},
    {"big5_chinese_ci", "41 A4", "41 5C A4", "41 A4"},
    {"big5_bin", "B3 5C 5C", "B3 5C 5C 5C", "B3 5C 5C"},
    {"sjis_japanese_ci", "95 5C", "95 5C", "95 5C"},
    {"sjis_japanese_ci", "95 5C 27", "95 5C 5C 27", "95 5C 27 27"},
    {"sjis_japanese_ci", "95", "5C 95", "95"},
    {"sjis_japanese_ci", "95 27", "5C 95 5C 27", "95 27 27"},
    {"sjis_japanese_ci", "83 5C 83 5C", "83 5C 83 5C", "83 5C 83 5C"},
    {"sjis_japanese_ci", "A1 5C", "A1 5C 5C", "A1 5C"},
    {"sjis_bin", "E0 22", "5C E0 5C 22", "E0 22"},
    {"cp932_japanese_ci", "81 5C", "81 5C", "81 5C"},
    {"cp932_japanese_ci", "81 5C 22 00", "81 5C 5C 22 5C 30", "81 5C 22 00"},
    {"cp932_japanese_ci", "FC 27", "5C FC 5C 27", "FC 27 27"},
    {"cp932_bin", "FA 5C 0A", "FA 5C 5C 6E", "FA 5C 0A"},
    {"gbk_chinese_ci", "BF 5C", "BF 5C", "BF 5C"},
    {"gbk_chinese_ci", "BF 27", "5C BF 5C 27", "BF 27 27"},
    {"gbk_chinese_ci", "BF 5C 27", "BF 5C 5C 27", "BF 5C 27 27"},
    {"gbk_chinese_ci", "81 5C 81 5C 81", "81 5C 81 5C 5C 81", "81 5C 81 5C 81"},
    {"gbk_bin", "FE 5C 1A", "FE 5C 5C 5A", "FE 5C 1A"},
    {"gb18030_chinese_ci", "81 5C", "81 5C", "81 5C"},
    {"gb18030_chinese_ci", "81 5C 27", "81 5C 5C 27", "81 5C 27 27"},
    {"gb18030_chinese_ci", "81 27", "5C 81 5C 27", "81 27 27"},
    {"gb18030_chinese_ci", "81 30 81 30 27", "81 30 81 30 5C 27", "81 30 81 30 27 27"},
    {"gb18030_chinese_ci", "81 30 27", "5C 81 30 5C 27", "81 30 27 27"},
    {"gb18030_chinese_ci", "81", "81", "81"},
    {"gb18030_bin", "95 32 82 36 5C", "95 32 82 36 5C 5C", "95 32 82 36 5C"},
};

std::string escaped(const CHARSET_INFO *cs, const std::string &in, bool quotes) {
  char out[64];
  const size_t n = quotes ? escape_quotes_for_vexdb(cs, out, sizeof(out), in.data(), in.size(), '\'')
                          : escape_string_for_vexdb(cs, out, sizeof(out), in.data(), in.size());
  EXPECT_NE(n, static_cast<size_t>(-1));
  return std::string(out, n == static_cast<size_t>(-1) ? 0 : n);
}

TEST(EastAsianEscape, DangerousBytesInsideAndAfterCharacters) {
  for (const EscapeCase &c : kCases) {
    const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
    ASSERT_NE(cs, nullptr) << c.collation;
    EXPECT_TRUE(cs->escape_with_backslash_is_dangerous) << c.collation;
    const std::string in = bytes(c.in);
    EXPECT_EQ(escaped(cs, in, false), bytes(c.backslashed)) << c.collation << " " << c.in;
    EXPECT_EQ(escaped(cs, in, true), bytes(c.quoted)) << c.collation << " quotes " << c.in;
  }
}

// A two-byte character that does not fit is not split: the output stops
// before it and the call reports the overflow.
TEST(EastAsianEscape, CharacterThatDoesNotFitIsNotSplit) {
  const CHARSET_INFO *cs = get_charset_by_name("sjis_japanese_ci", 0);
  const std::string in = bytes("41 95 5C");
  char out[3];
  EXPECT_EQ(escape_string_for_vexdb(cs, out, sizeof(out), in.data(), in.size()), static_cast<size_t>(-1));
  EXPECT_EQ(std::string(out), "A");
}

}  // namespace
