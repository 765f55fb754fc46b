/*
  The bounded formatted printer: agreement with the C library's snprintf on
  the standard conversions, its own conversions and cutting rules, the
  positional form, and that no buffer size makes it write out of bounds.
*/
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "zq_printf.h"

namespace {

template <typename... Args>
std::string zq_format(size_t n, const char *fmt, Args... args) {
  std::unique_ptr<char[]> buf(new char[n]);  // exact size: ASan sees any overrun
  const size_t len = zq_snprintf(buf.get(), n, fmt, args...);
  EXPECT_LT(len, n) << fmt;
  EXPECT_EQ(std::strlen(buf.get()), len) << fmt;
  return std::string(buf.get(), len);
}

template <typename... Args>
std::string c_format(const char *fmt, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Each standard conversion gives what the C library gives.  In every
// smaller buffer text is cut, while a number is never cut: it keeps its
// last digits with less padding, or is dropped whole.
template <typename T>
void check_like_c(const char *fmt, T value, bool number) {
  const std::string want = c_format(fmt, value);
  EXPECT_EQ(zq_format(want.size() + 8, fmt, value), want) << fmt;
  for (size_t n = 1; n <= want.size(); n++) {
    const std::string got = zq_format(n, fmt, value);
    const bool prefix = want.compare(0, got.size(), got) == 0;
    if (number) {
      EXPECT_TRUE(prefix || got.back() == want.back()) << fmt << " n=" << n << ": " << got;
    } else {
      EXPECT_TRUE(prefix) << fmt << " n=" << n << ": " << got;
      EXPECT_EQ(got.size(), n - 1) << fmt << " n=" << n;
    }
  }
}

TEST(PrintfFormat, AgreesWithTheCLibrary) {
  for (const char *fmt : {"%d", "%i", "%5d", "%05d", "%-d", "[%d]", "%1d", "%012d"})
    for (int v : {0, 7, -7, 42, -42, 2147483647, -2147483647 - 1}) check_like_c(fmt, v, true);
  for (const char *fmt : {"%u", "%x", "%X", "%o", "%08x", "%3u"})
    for (unsigned v : {0u, 9u, 255u, 4294967295u}) check_like_c(fmt, v, true);
  for (const char *fmt : {"%lld", "%llu", "%llx", "%020lld"})
    for (long long v : {0LL, -1LL, 9223372036854775807LL, -9223372036854775807LL - 1}) check_like_c(fmt, v, true);
  for (const char *fmt : {"%ld", "%lu", "%lx"}) check_like_c(fmt, -123456789012L, true);
  for (const char *fmt : {"%zu", "%zx"}) check_like_c(fmt, static_cast<size_t>(1) << 40, true);
  for (const char *fmt : {"%f", "%.2f", "%.0f", "%.10f", "[%.3f]"})
    for (double v : {0.0, 1.5, -1.5, 0.125, 2.5, 3.14159265358979, 1234567.75, -0.0001}) check_like_c(fmt, v, false);
  for (const char *fmt : {"%s", "<%s>", "%.3s", "%.0s"}) check_like_c(fmt, "identifier", false);
  check_like_c("%c", 'q', false);
  check_like_c("100%%", 0, false);
}

TEST(PrintfFormat, OwnRules) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {zq_format(64, "%5s|", "ab"), "ab|"},  // string width ignored
      {zq_format(64, "%.3s", "abcdef"), "abc"},
      {zq_format(64, "%s", static_cast<const char *>(nullptr)), "(null)"},
      {zq_format(64, "%`s", "a`b"), "`a``b`"},
      {zq_format(64, "%`s.%`s", "db", "t"), "`db`.`t`"},
      {zq_format(64, "%p", static_cast<void *>(nullptr)), "0x0"},
      {zq_format(64, "%p", reinterpret_cast<void *>(0xbeef)), "0xbeef"},
      {zq_format(64, "%08p", reinterpret_cast<void *>(0xbeef)), "0x00beef"},
      {zq_format(64, "%y%d", 3), "%3"},   // an unknown conversion prints "%" and is consumed
      {zq_format(64, "50%"), "50%"},
      {zq_format(64, "%hd", 5), "%d"},
      {zq_format(64, "%*d|%-*d", 4, 1, 3, 2), "   1|  2"},
      {zq_format(64, "%.*s", 2, "xyz"), "xy"},
      {zq_format(64, "%g", 3.14159265), "3.1416"},
      {zq_format(64, "%.10g", 1.0 / 3), "0.33333333"},
      {zq_format(64, "%g", 1e100), "1e100"},
      {zq_format(64, "%.40f", 1.0), "1." + std::string(30, '0')},  // at most 30 decimals
      {zq_format(64, "%f", 1e23), "100000000000000000000000.000000"},
      {zq_format(10, "%s", "abcdefghijklmnopqrst"), "abcdefghi"},
      {zq_format(6, "ab%5d", 123), "ab123"},  // padding limited by the space left
      {zq_format(5, "ab%5d", 123), "ab"},     // a number that does not fit is dropped
      {zq_format(6, "%`s", "abcd"), ""},      // an identifier that does not fit: nothing
      {zq_format(7, "%`s", "abcd"), "`abcd`"},
      {zq_format(64, "%2$s-%1$s", "a", "b"), "b-a"},
      {zq_format(64, "%1$s=%2$d, %3$.*4$f", "x", 5, 2.25, 1), "x=5, 2.2"},
      {zq_format(64, "%3$*2$d|%1$s", "z", 4, 7), "   7|z"},
      {zq_format(64, "x%2$lld %1$c", 'k', -5LL), "x-5 k"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PrintfFormat, LowBitsWithoutLengthModifier) {
  // Without "l" the argument is read as 32 bits (the x86-64 and AArch64
  // conventions pass a 64-bit value in the same register).
  EXPECT_EQ(zq_format(64, "%lld", 9223372036854775807LL), "9223372036854775807");
  EXPECT_EQ(zq_format(64, "%d", 9223372036854775807LL), "-1");
}

TEST(PrintfFormat, BinaryBuffer) {
  const char bytes[] = {'\0', 'A', 'B'};
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zq_snprintf(buf, sizeof buf, "[%.*b]", 3, bytes), 5u);
  EXPECT_EQ(std::string(buf, 6), std::string("[\0AB]\0", 6));
  EXPECT_EQ(zq_snprintf(buf, 3, "%.*b", 3, bytes), 2u);  // cut to the space
  EXPECT_EQ(std::string(buf, 3), std::string("\0A\0", 3));
  EXPECT_EQ(zq_snprintf(buf, sizeof buf, "%b|", bytes), 1u);  // no length: nothing copied
}

TEST(PrintfFormat, ZeroSizeWritesNothing) {
  char c = 'x';
  EXPECT_EQ(zq_snprintf(&c, 0, "%s", "abc"), 0u);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(zq_snprintf(&c, 1, "%s", "abc"), 0u);
  EXPECT_EQ(c, '\0');
}

}  // namespace
