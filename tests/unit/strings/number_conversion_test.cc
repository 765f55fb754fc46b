/*
  Number text conversion checked against independent references: the C
  library's strtod and snprintf and the C++ library's shortest to_chars, on
  a few hundred thousand random and boundary doubles, plus the documented
  edge cases of each routine.  The shortest digits are also checked with
  the C library alone (correctly rounded printing and strtod), which shares
  no code with the conversions under test.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zq_strings.h"

namespace {

// Digits and decimal exponent of a decimal text ("-1.25e-3", "0.00125",
// "125000"): digits without leading and trailing zeros, value is
// 0.DIGITS x 10^decpt.
struct Decimal {
  std::string digits;
  int decpt = 0;
  bool operator==(const Decimal &o) const { return digits == o.digits && decpt == o.decpt; }
};

Decimal parse_decimal(const std::string &text) {
  Decimal d;
  int int_digits = 0, exponent = 0;
  bool point = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '-') continue;
    if (c == '.') {
      point = true;
      continue;
    }
    if (c == 'e' || c == 'E') {
      exponent = std::atoi(text.c_str() + i + 1);
      break;
    }
    if (!point) int_digits++;
    if (d.digits.empty() && c == '0') {
      if (!point) int_digits--;
      else exponent--;
      continue;
    }
    d.digits += c;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.decpt = d.digits.empty() ? 0 : int_digits + exponent;
  return d;
}

std::string shortest(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

// Random finite doubles from random bit patterns, plus the boundaries.
std::vector<double> sample_doubles(size_t count) {
  std::vector<double> v = {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, 1.0, -1.0,
                           0.1, 1e23, 1e22, 9007199254740993.0, 5e-324, 2.2250738585072009e-308,
                           1.7976931348623157e308, 0.5, 1.5, 2.5, 123456789.0, 1e15, 1e16, 1e-5};
  std::mt19937_64 rng(20261231);
  while (v.size() < count) {
    const uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) v.push_back(x);
    // Powers of two and their neighbours: asymmetric rounding intervals.
    if (v.size() % 64 == 0) {
      const double p = std::ldexp(1.0, static_cast<int>(rng() % 2000) - 1000);
      v.push_back(p);
      v.push_back(std::nextafter(p, 0.0));
    }
  }
  return v;
}

// x correctly rounded to k significant digits by the C library: the digit
// string (exactly k digits) and the power of ten of its last digit.
struct Rounded {
  std::string digits;
  int exp10;
};

Rounded c_library_digits(double x, int k) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*e", k - 1, std::fabs(x));
  Rounded r;
  const char *p = buf;
  for (; *p != 'e'; p++)
    if (*p != '.') r.digits += *p;
  r.exp10 = std::atoi(p + 1) - (k - 1);
  return r;
}

// The decimal digit string one unit above or below (delta +1 or -1).
std::string step_digits(std::string d, int delta) {
  const char wrap_from = delta > 0 ? '9' : '0', wrap_to = delta > 0 ? '0' : '9';
  for (size_t i = d.size(); i-- > 0;) {
    if (d[i] != wrap_from) {
      d[i] = static_cast<char>(d[i] + delta);
      return d;
    }
    d[i] = wrap_to;
  }
  return delta > 0 ? "1" + d : "0";
}

bool reads_back_as(const std::string &digits, int exp10, double x) {
  const std::string text = digits + "e" + std::to_string(exp10);
  return std::strtod(text.c_str(), nullptr) == std::fabs(x);
}

// Checks with the C library alone that digits (k of them) are the shortest
// that read back as x and, of those, the nearest to x: no k-1 digit
// decimal next to x reads back as x (if one did, one of the two
// neighbours of x on that grid would), and when the correctly rounded k
// digits read back, they are the ones given.
void expect_shortest_and_nearest(double x, const std::string &digits) {
  const int k = static_cast<int>(digits.size());
  if (k > 1) {
    const Rounded shorter = c_library_digits(x, k - 1);
    for (int delta : {-1, 0, 1}) {
      const std::string d = delta ? step_digits(shorter.digits, delta) : shorter.digits;
      ASSERT_FALSE(reads_back_as(d, shorter.exp10, x)) << digits << ": " << d << "e" << shorter.exp10 << " is shorter";
    }
  }
  Rounded nearest = c_library_digits(x, k);
  if (reads_back_as(nearest.digits, nearest.exp10, x)) {
    while (nearest.digits.size() > 1 && nearest.digits.back() == '0') nearest.digits.pop_back();
    ASSERT_EQ(digits, nearest.digits) << "nearest";
  }
}

TEST(NumberGcvt, GivesShortestRoundTripDigits) {
  const auto values = sample_doubles(200000);
  char buf[64];
  for (size_t i = 0; i < values.size(); i++) {
    const double x = values[i];
    zq_bool error = 1;
    const size_t len = zq_gcvt(x, ZQ_GCVT_ARG_DOUBLE, 30, buf, &error);
    ASSERT_EQ(error, 0) << shortest(x);
    ASSERT_LE(len, 30u) << shortest(x);
    ASSERT_EQ(std::strlen(buf), len);
    ASSERT_EQ(parse_decimal(buf), parse_decimal(shortest(x))) << buf << " vs " << shortest(x);
    ASSERT_EQ(std::strtod(buf, nullptr), x) << buf;
    ASSERT_EQ(buf[0] == '-', std::signbit(x)) << buf;
    // The slower check with the C library alone, on the boundaries and a
    // quarter of the random values.
    if (x != 0 && (i < 64 || i % 4 == 0)) expect_shortest_and_nearest(x, parse_decimal(buf).digits);
  }
}

TEST(NumberGcvt, NeverExceedsTheWidth) {
  const auto values = sample_doubles(20000);
  char buf[64];
  for (double x : values)
    for (int width = 1; width <= 25; width += 3) {
      const size_t len = zq_gcvt(x, ZQ_GCVT_ARG_DOUBLE, width, buf, nullptr);
      ASSERT_LE(len, static_cast<size_t>(width)) << shortest(x) << " width " << width << ": " << buf;
      ASSERT_EQ(std::strlen(buf), len);
    }
}

TEST(NumberGcvt, Examples) {
  struct Case {
    double x;
    zq_gcvt_arg_type type;
    int width;
    const char *text;
    zq_bool error;
  } cases[] = {
      {3.14159265, ZQ_GCVT_ARG_DOUBLE, 6, "3.1416", 0},
      {123456789, ZQ_GCVT_ARG_DOUBLE, 6, "1.23e8", 0},
      {0.0001, ZQ_GCVT_ARG_DOUBLE, 6, "0.0001", 0},
      {1e-20, ZQ_GCVT_ARG_DOUBLE, 6, "1e-20", 0},
      {1.5e-7, ZQ_GCVT_ARG_DOUBLE, 6, "1.5e-7", 0},
      {1e20, ZQ_GCVT_ARG_DOUBLE, 20, "1e20", 0},
      {0, ZQ_GCVT_ARG_DOUBLE, 6, "0", 0},
      {-2.5, ZQ_GCVT_ARG_DOUBLE, 6, "-2.5", 0},
      {-123456789, ZQ_GCVT_ARG_DOUBLE, 6, "-1.2e8", 0},
      {100, ZQ_GCVT_ARG_DOUBLE, 3, "100", 0},
      {0.1f, ZQ_GCVT_ARG_FLOAT, 20, "0.1", 0},
      {0.1f, ZQ_GCVT_ARG_DOUBLE, 20, "0.10000000149011612", 0},
      // One mantissa digit fills the width: no point, and no error.
      {1.2592e-308, ZQ_GCVT_ARG_DOUBLE, 6, "1e-308", 0},
      {-2.4e264, ZQ_GCVT_ARG_DOUBLE, 6, "-2e264", 0},
      {2.4e-136, ZQ_GCVT_ARG_DOUBLE, 6, "2e-136", 0},
      {9.99e-10, ZQ_GCVT_ARG_DOUBLE, 5, "1e-9", 0},
      {1.7e-7, ZQ_GCVT_ARG_DOUBLE, 4, "2e-7", 0},
      // A negative value that rounds to zero keeps its sign, as -0 does.
      {-0.1111111, ZQ_GCVT_ARG_DOUBLE, 3, "-0", 0},
      {-0.0, ZQ_GCVT_ARG_DOUBLE, 3, "-0", 0},
      {0.1111111, ZQ_GCVT_ARG_DOUBLE, 2, "0", 0},
      {1e300, ZQ_GCVT_ARG_DOUBLE, 3, "1e3", 1},  // cut at the width, flagged,
      {INFINITY, ZQ_GCVT_ARG_DOUBLE, 6, "0", 1},
      {NAN, ZQ_GCVT_ARG_DOUBLE, 6, "0", 1},
  };
  for (const Case &c : cases) {
    char buf[64];
    zq_bool error = 2;
    const size_t len = zq_gcvt(c.x, c.type, c.width, buf, &error);
    EXPECT_STREQ(buf, c.text) << c.x << " width " << c.width;
    EXPECT_EQ(len, std::strlen(c.text)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Reference for zq_fcvt: the shortest digits when they need at most
// precision decimals, else the C library's exact rounding.
std::string fcvt_reference(double x, int precision) {
  const Decimal d = parse_decimal(shortest(x));
  if (static_cast<int>(d.digits.size()) - d.decpt <= precision) return shortest(x);
  char buf[400];
  std::snprintf(buf, sizeof(buf), "%.*f", precision, x);
  return buf;
}

TEST(NumberFcvt, MatchesShortestOrCorrectRounding) {
  std::mt19937_64 rng(7);
  auto values = sample_doubles(60000);
  // Values of moderate size, where most precisions cut digits.
  for (int i = 0; i < 60000; i++)
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 110));
  char buf[ZQ_FCVT_BUFFER_SIZE];
  for (double x : values) {
    if (std::fabs(x) > 1e30 || std::fabs(x) < 1e-30) continue;
    const int precision = static_cast<int>(rng() % 21);
    zq_bool error = 1;
    const size_t len = zq_fcvt(x, precision, buf, &error);
    const std::string got(buf, len), want = fcvt_reference(x, precision);
    ASSERT_EQ(parse_decimal(got), parse_decimal(want)) << got << " vs " << want << " precision " << precision;
    // Layout: sign, integer part, and exactly precision decimals.
    const size_t point = got.find('.');
    ASSERT_EQ(point == std::string::npos ? 0 : got.size() - point - 1, static_cast<size_t>(precision)) << got;
    ASSERT_EQ(got[0] == '-', std::signbit(x)) << got;
    ASSERT_NE(got[got[0] == '-'], '.') << got;
    ASSERT_EQ(error, 0);
  }
}

TEST(NumberFcvt, Examples) {
  struct Case {
    double x;
    int precision;
    const char *text;
  } cases[] = {
      {1.5, 6, "1.500000"},   {0.001, 2, "0.00"},      {-2, 0, "-2"},       {0.4, 0, "0"},
      {0.5, 0, "0"},          {1.5, 0, "2"},           {2.5, 0, "2"},       {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},     {0.006, 2, "0.01"},      {-0.001, 2, "-0.00"}, {0, 3, "0.000"},
      {123.456, 1, "123.5"},  {99.96, 1, "100.0"},     {1e23, 0, "100000000000000000000000"},
      {5e-324, 3, "0.000"},
  };
  for (const Case &c : cases) {
    char buf[ZQ_FCVT_BUFFER_SIZE];
    const size_t len = zq_fcvt(c.x, c.precision, buf, nullptr);
    EXPECT_STREQ(buf, c.text) << c.x << " precision " << c.precision;
    EXPECT_EQ(len, std::strlen(c.text));
  }
}

TEST(NumberFcvt, LargeValuesKeepEveryIntegerDigit) {
  char buf[ZQ_FCVT_BUFFER_SIZE];
  const size_t len = zq_fcvt(1e300, 2, buf, nullptr);
  EXPECT_EQ(std::string(buf, len), "1" + std::string(300, '0') + ".00");
  zq_fcvt(-DBL_MAX, ZQ_FLOATING_POINT_DECIMALS, buf, nullptr);
  EXPECT_EQ(std::strlen(buf), 1 + 309 + 1 + static_cast<size_t>(ZQ_FLOATING_POINT_DECIMALS));

  zq_bool error = 0;
  EXPECT_EQ(zq_fcvt(-INFINITY, 2, buf, &error), 1u);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(error, 1);
}

// Decimal texts that stress the parser: random digit strings with a point
// and exponent, exact midpoints between neighbouring doubles (ties), and
// the shortest texts of random doubles.
std::vector<std::string> sample_texts() {
  std::vector<std::string> v;
  std::mt19937_64 rng(42);
  char buf[256];
  for (int i = 0; i < 100000; i++) {
    std::string s;
    if (rng() % 4 == 0) s += '-';
    const int ndigits = 1 + static_cast<int>(rng() % 25);
    const int point = static_cast<int>(rng() % (ndigits + 1));
    for (int k = 0; k < ndigits; k++) {
      if (k == point && k > 0) s += '.';
      s += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 != 0) s += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
    v.push_back(s);
  }
  for (int i = 0; i < 3000; i++) {
    const double x = std::ldexp(static_cast<double>((rng() >> 11) | 1), static_cast<int>(rng() % 130) - 120);
    const long double mid = (static_cast<long double>(x) + std::nextafter(x, INFINITY)) / 2;
    std::snprintf(buf, sizeof(buf), "%.120Le", mid);
    v.push_back(buf);
  }
  for (double x : sample_doubles(50000)) v.push_back(shortest(x));
  return v;
}

TEST(NumberStrtod, EqualsTheCLibrary) {
  for (const std::string &s : sample_texts()) {
    const char *end = s.data() + s.size();
    int error = -1;
    const double got = zq_strtod(s.data(), &end, &error);
    errno = 0;
    char *ref_end;
    double want = std::strtod(s.c_str(), &ref_end);
    if (std::isinf(want)) {
      ASSERT_EQ(error, ZQ_EOVERFLOW) << s;
      want = std::copysign(DBL_MAX, want);
    } else {
      ASSERT_EQ(error, 0) << s;
    }
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s << ": " << got << " vs " << want;
    ASSERT_EQ(end, ref_end - s.c_str() + s.data()) << s;
  }
}

TEST(NumberStrtod, SyntaxAndRange) {
  struct Case {
    const char *text;
    size_t length;  // bytes given to the parser (0: strlen)
    double value;
    size_t used;
    int error;
  } cases[] = {
      {"1e309", 0, DBL_MAX, 5, ZQ_EOVERFLOW},
      {"-1e309", 0, -DBL_MAX, 6, ZQ_EOVERFLOW},
      {"1e999999999999999999", 0, DBL_MAX, 20, ZQ_EOVERFLOW},
      {"1e-400", 0, 0.0, 6, 0},
      {"0e999999", 0, 0.0, 8, 0},
      {"0x10", 0, 0.0, 1, 0},
      {"inf", 0, 0.0, 0, 0},
      {"nan", 0, 0.0, 0, 0},
      {"", 0, 0.0, 0, 0},
      {"-", 0, 0.0, 0, 0},
      {".", 0, 0.0, 0, 0},
      {".5", 0, 0.5, 2, 0},
      {"5.", 0, 5.0, 2, 0},
      {"+7", 0, 7.0, 2, 0},
      {" \t12", 0, 12.0, 4, 0},
      {"1e", 0, 1.0, 1, 0},
      {"1e+", 0, 1.0, 1, 0},
      {"2E+2x", 0, 200.0, 4, 0},
      {"12345", 3, 123.0, 3, 0},   // the text need not end at a NUL
      {"1.5e3", 4, 1.5, 3, 0},     // an exponent cut off by the end
  };
  for (const Case &c : cases) {
    const char *end = c.text + (c.length ? c.length : std::strlen(c.text));
    int error = -1;
    const double got = zq_strtod(c.text, &end, &error);
    EXPECT_EQ(got, c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  const char *neg = "-0";
  const char *neg_end = neg + 2;
  int error;
  EXPECT_TRUE(std::signbit(zq_strtod(neg, &neg_end, &error)));
  EXPECT_DOUBLE_EQ(zq_atof("2.5 apples"), 2.5);
}

TEST(NumberIntegers, ToText) {
  char buf[80];
  struct Case {
    int64 value;
    int radix;
    int upcase;
    const char *text;
  } cases[] = {
      {255, 16, 0, "ff"},
      {255, 16, 1, "FF"},
      {-1, 16, 0, "ffffffffffffffff"},
      {-255, -16, 0, "-ff"},
      {5, 2, 0, "101"},
      {0, 10, 0, "0"},
      {35, 36, 0, "z"},
      {INT64_MIN, -10, 0, "-9223372036854775808"},
      {INT64_MIN, 2, 0, "1000000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const Case &c : cases) {
    char *end = int2str(c.value, buf, c.radix, c.upcase);
    ASSERT_NE(end, nullptr) << c.text;
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(end, buf + std::strlen(c.text)) << c.text;
  }
  for (int radix : {37, 1, 0, -1, -37}) EXPECT_EQ(int2str(1, buf, radix, 0), nullptr) << radix;

  EXPECT_STREQ((int10_to_str(INT64_MIN, buf, -10), buf), "-9223372036854775808");
  EXPECT_STREQ((int10_to_str(-1, buf, 10), buf), "18446744073709551615");
  EXPECT_EQ(int10_to_str(-42, buf, -10), buf + 3);
  EXPECT_STREQ(llstr(LLONG_MIN, buf), "-9223372036854775808");
  EXPECT_STREQ(ullstr(ULLONG_MAX, buf), "18446744073709551615");
}

TEST(NumberIntegers, Str2int) {
  struct Case {
    const char *text;
    int radix;
    longlong lower, upper;
    bool ok;
    longlong value;
    int err;
    size_t used;
  } cases[] = {
      {"  -12", 10, -100, 100, true, -12, 0, 5},
      {"200", 10, 0, 100, false, 0, ERANGE, 0},
      {"x", 10, 0, 100, false, 0, EDOM, 0},
      {"", 10, 0, 100, false, 0, EDOM, 0},
      {"+0007z", 10, 0, 100, true, 7, 0, 5},
      {"ff", 16, 0, 1000, true, 255, 0, 2},
      {"FF", 16, 0, 1000, true, 255, 0, 2},
      {"-9223372036854775808", 10, LLONG_MIN, LLONG_MAX, true, LLONG_MIN, 0, 20},
      {"9223372036854775808", 10, LLONG_MIN, LLONG_MAX, false, 0, ERANGE, 0},
      {"99999999999999999999", 10, LLONG_MIN, LLONG_MAX, false, 0, ERANGE, 0},
      {"000", 10, 0, 10, true, 0, 0, 3},
      {"12", 37, 0, 100, false, 0, EDOM, 0},
  };
  for (const Case &c : cases) {
    longlong v = -1;
    errno = 12345;
    const char *end = str2int(c.text, c.radix, c.lower, c.upper, &v);
    EXPECT_EQ(end != nullptr, c.ok) << c.text;
    EXPECT_EQ(errno, c.err) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    }
  }
}

TEST(NumberIntegers, Strtoll10) {
  struct Case {
    const char *text;
    longlong value;
    int error;
    size_t used;
  } cases[] = {
      {"18446744073709551615", static_cast<longlong>(ULLONG_MAX), 0, 20},
      {"18446744073709551616", static_cast<longlong>(ULLONG_MAX), ERANGE, 20},
      {"123456789012345678901", static_cast<longlong>(ULLONG_MAX), ERANGE, 21},
      {"-9223372036854775808", LLONG_MIN, -1, 20},
      {"-9223372036854775809", LLONG_MIN, ERANGE, 20},
      {" \t+42x", 42, 0, 5},
      {"-0", 0, -1, 2},
      {"0000000000000000000000001", 1, 0, 25},
      {"", 0, EDOM, 0},
      {"-", 0, EDOM, 0},
      {"abc", 0, EDOM, 0},
  };
  for (const Case &c : cases) {
    int error = 99;
    const char *end = nullptr;
    EXPECT_EQ(zq_strtoll10(c.text, nullptr, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    end = c.text + std::strlen(c.text);
    zq_strtoll10(c.text, &end, &error);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  // The bound given by *endptr stops the digits.
  const char *text = "12345";
  const char *end = text + 2;
  int error;
  EXPECT_EQ(zq_strtoll10(text, &end, &error), 12);
  EXPECT_EQ(end, text + 2);
}

}  // namespace
