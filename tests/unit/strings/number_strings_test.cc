/*
  The string copy and search primitives: bounds, termination and the end
  pointers they return.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq_charset.h"
#include "zq_strings.h"

namespace {

TEST(StringPrimitives, BoundedCopiesTerminate) {
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(strmake(buf, "abcdef", 3), buf + 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(strmake(buf, "ab", 5), buf + 2);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(strmake(buf, "abc", 0), buf);
  EXPECT_STREQ(buf, "");

  EXPECT_EQ(zq_stpmov(buf, "hello"), buf + 5);
  EXPECT_STREQ(buf, "hello");

  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zq_stpnmov(buf, "ab", 6), buf + 2);
  EXPECT_EQ(std::string(buf, 7), std::string("ab\0\0\0\0x", 7));  // padded to n, no further
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zq_stpnmov(buf, "abcdef", 3), buf + 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");  // n bytes only: no terminator

  EXPECT_EQ(strxmov(buf, "a", "bc", "", "d", nullptr), buf + 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(strxnmov(buf, 5, "abc", "def", "ghi", nullptr), buf + 5);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(strxnmov(buf, 10, "ab", nullptr), buf + 2);
  EXPECT_STREQ(buf, "ab");
}

TEST(StringPrimitives, Searches) {
  const char *s = "key=value";
  EXPECT_EQ(strend(s), s + 9);
  EXPECT_EQ(strcend(s, '='), s + 3);
  EXPECT_EQ(strcend(s, '#'), s + 9);
  EXPECT_TRUE(is_prefix("vexdbdump", "vexdb"));
  EXPECT_TRUE(is_prefix("abc", ""));
  EXPECT_FALSE(is_prefix("vex", "vexdb"));
  EXPECT_FALSE(is_prefix("abc", "abd"));
}

TEST(StringPrimitives, BchangeMovesTheRest) {
  struct Case {
    size_t old_length;
    const char *replacement;
    const char *result;
  } cases[] = {
      {3, "X", "Xdefgh"},
      {1, "XYZ", "XYZbcdefgh"},
      {0, "--", "--abcdefgh"},
      {8, "", ""},
  };
  for (const Case &c : cases) {
    uchar buf[32] = {};
    std::memcpy(buf, "abcdefgh", 8);
    const size_t n = std::strlen(c.replacement);
    bchange(buf, c.old_length, reinterpret_cast<const uchar *>(c.replacement), n, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8 - c.old_length + n), c.result) << c.result;
  }
}

TEST(StringPrimitives, StrcspnStepsOverWholeCharacters) {
  // In utf8 the bytes of a multi-byte character never match; in latin1 they
  // are characters of their own.
  const std::string text = "ab\xE2\x80\x9Cq=1";  // a b, a three-byte quote mark, q=1
  const char *b = text.data(), *e = b + text.size();
  EXPECT_EQ(zq_strcspn(&zq_charset_utf8_general_ci, b, e, "=\x80", 2), 6u);
  EXPECT_EQ(zq_strcspn(&zq_charset_latin1, b, e, "=\x80", 2), 3u);
  EXPECT_EQ(zq_strcspn(&zq_charset_utf8_general_ci, b, e, "#", 1), text.size());
  EXPECT_EQ(zq_strcspn(&zq_charset_utf8_general_ci, b, b, "a", 1), 0u);
}

}  // namespace
