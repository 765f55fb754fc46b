/*
  Number and formatting operations of the single-byte family, also used by
  the ASCII-compatible multi-byte sets: integer parsing in any base, the
  rounding decimal parser, the floating-point and fast decimal parsers
  (through the locale-free conversions of zq_strings.h), decimal text of
  integers and the set's formatted output.
*/
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <type_traits>

#include "zq_ctype.h"
#include "zq_printf.h"
#include "zq_strings.h"

namespace {

/* Parses [sign]digits in base from at most l bytes after white space.
   Returns the magnitude (saturated, with *overflow set), *negative the sign,
   and leaves *end behind the digits, or at s with *err = EDOM when there
   are none. */
template <typename U>
U parse_magnitude(const CHARSET_INFO *cs, const char *s, size_t l, int base,
                  char **end, int *err, bool *negative, bool *overflow) {
  const char *p = s, *e = s + l;
  *negative = false;
  *overflow = false;
  *err = 0;
  while (p < e && zq_isspace(cs, static_cast<uchar>(*p))) p++;
  if (p < e && (*p == '-' || *p == '+')) *negative = (*p++ == '-');
  const U limit = std::numeric_limits<U>::max();
  U value = 0;
  const char *digits = p;
  if (base >= 2 && base <= 36) {
    for (; p < e; p++) {
      uchar c = static_cast<uchar>(*p);
      // A non-alphanumeric byte becomes 99, above the largest base of 36, and so ends the digits.
      // No 0x prefix is recognised: "0x1F" in base 16 gives 0 and stops at the x.
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'z' ? c - 'a' + 10
              : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                     : 99;
      if (d >= base) break;
      U ubase = static_cast<U>(base);
      // Tests value * base + d <= limit without forming a product that could wrap. With a 64-bit U
      // in base 10 and value 1844674407370955161, the digit 5 still fits and 6 does not. The loop
      // goes on after an overflow so that *end lands behind the whole number; both callers then go
      // by the flag and ignore the value.
      if (value > (limit - static_cast<U>(d)) / ubase)
        *overflow = true;
      else
        value = value * ubase + static_cast<U>(d);
    }
  }
  if (p == digits) {
    *err = EDOM;
    *end = const_cast<char *>(s);
    return 0;
  }
  *end = const_cast<char *>(p);
  return value;
}

template <typename S>
S parse_signed(const CHARSET_INFO *cs, const char *s, size_t l, int base,
               char **end, int *err) {
  using U = std::make_unsigned_t<S>;
  bool negative, overflow;
  U v = parse_magnitude<U>(cs, s, l, base, end, err, &negative, &overflow);
  const U max = static_cast<U>(std::numeric_limits<S>::max());
  if (negative) {
    // The negative range of S reaches one further than the positive one, so a magnitude of max + 1
    // is valid only behind a minus.
    if (overflow || v > max + 1) {
      *err = ERANGE;
      return std::numeric_limits<S>::min();
    }
    // max + 1 has no positive counterpart in S, so it cannot be converted first and negated
    // afterwards.
    return v == max + 1 ? std::numeric_limits<S>::min()
                        : -static_cast<S>(v);
  }
  if (overflow || v > max) {
    *err = ERANGE;
    return std::numeric_limits<S>::max();
  }
  return static_cast<S>(v);
}

template <typename U>
U parse_unsigned(const CHARSET_INFO *cs, const char *s, size_t l, int base,
                 char **end, int *err) {
  bool negative, overflow;
  U v = parse_magnitude<U>(cs, s, l, base, end, err, &negative, &overflow);
  if (overflow) {
    *err = ERANGE;
    return std::numeric_limits<U>::max();
  }
  // A negative number wraps modulo the range of U without an error, so "-1" gives the maximum and
  // leaves *err at 0.
  return negative ? static_cast<U>(0 - v) : v;
}

// Writes no terminating NUL and cuts silently: 12345 with n = 3 leaves "123" and returns 3, so
// callers must go by the returned length.
size_t copy_number(char *to, size_t n, const char *text, const char *text_end) {
  size_t len = static_cast<size_t>(text_end - text);
  if (len > n) len = n;
  memcpy(to, text, len);
  return len;
}

}  // namespace

long zq_strntol_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                     int base, char **end, int *err) {
  return parse_signed<long>(cs, s, l, base, end, err);
}

ulong zq_strntoul_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                       int base, char **end, int *err) {
  return parse_unsigned<ulong>(cs, s, l, base, end, err);
}

longlong zq_strntoll_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                          int base, char **end, int *err) {
  return parse_signed<longlong>(cs, s, l, base, end, err);
}

ulonglong zq_strntoull_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                            int base, char **end, int *err) {
  return parse_unsigned<ulonglong>(cs, s, l, base, end, err);
}

double zq_strntod_8bit(const CHARSET_INFO *, char *s, size_t l, char **end,
                       int *err) {
  const char *e = s + l;
  double value = zq_strtod(s, &e, err);
  *end = const_cast<char *>(e);
  return value;
}

longlong zq_strtoll10_8bit(const CHARSET_INFO *, const char *nptr,
                           char **endptr, int *error) {
  return zq_strtoll10(nptr, const_cast<const char **>(endptr), error);
}

/* Decimal text with a fraction and an exponent, rounded to the nearest
   integer (halves away from zero).  Significant digits are kept as text so
   that the exponent can move the point without losing any. */
ulonglong zq_strntoull10rnd_8bit(const CHARSET_INFO *cs, const char *str,
                                 size_t length, int unsigned_flag,
                                 char **endptr, int *error) {
  // Digits past the 40th are not stored, though those before the decimal point still move it. They
  // cannot matter: the conversion gives up when point exceeds 20, so it reads nothing beyond
  // dig[20].
  constexpr int kMaxDigits = 40;
  const char *p = str, *e = str + length;
  while (p < e && zq_isspace(cs, static_cast<uchar>(*p))) p++;
  bool negative = false;
  if (p < e && (*p == '-' || *p == '+')) negative = (*p++ == '-');

  // The number is 0.dig * 10^point. "12.5e1" gives dig 125 and point 2 + 1 = 3, thus 125; "0.005"
  // gives dig 5 and point -2, because zeros between the decimal point and the first significant
  // digit lower it.
  char dig[kMaxDigits];
  int nd = 0;
  long point = 0; /* digits of dig[] before the decimal point */
  bool any = false;
  for (; p < e && *p >= '0' && *p <= '9'; p++) {
    any = true;
    if (nd == 0 && *p == '0') continue;
    if (nd < kMaxDigits) dig[nd++] = *p;
    point++;
  }
  if (p < e && *p == '.') {
    for (p++; p < e && *p >= '0' && *p <= '9'; p++) {
      any = true;
      if (nd == 0 && *p == '0') {
        point--;
        continue;
      }
      if (nd < kMaxDigits) dig[nd++] = *p;
    }
  }
  if (!any) {
    *endptr = const_cast<char *>(str);
    *error = EDOM;
    return 0;
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    bool eneg = false;
    if (q < e && (*q == '-' || *q == '+')) eneg = (*q++ == '-');
    // An e without a digit after it is no exponent: "12e+" is read as 12 and *endptr stays at the
    // e.
    if (q < e && *q >= '0' && *q <= '9') {
      // exp stops growing once it reaches 100000, so it stays below 1000000 and cannot overflow,
      // while the remaining digits are still consumed.
      long exp = 0;
      for (; q < e && *q >= '0' && *q <= '9'; q++)
        if (exp < 100000) exp = exp * 10 + (*q - '0');
      point += eneg ? -exp : exp;
      p = q;
    }
  }
  *endptr = const_cast<char *>(p);
  *error = 0;

  ulonglong value = 0;
  // ULLONG_MAX has 20 digits, so a longer integer part cannot fit, and the loop need not run to
  // find out. Zero is exempt: "0e50" has nd 0 and stays 0.
  bool overflow = nd > 0 && point > 20;
  for (long i = 0; !overflow && i < point; i++) {
    uint d = i < nd ? static_cast<uint>(dig[i] - '0') : 0;
    if (value > (ULLONG_MAX - d) / 10)
      overflow = true;
    else
      value = value * 10 + d;
  }
  // The first digit behind the point decides alone. "0.5" has point 0 and rounds to 1; "0.05" has
  // point -1, so it is below one half and stays 0.
  if (!overflow && point >= 0 && point < nd && dig[point] >= '5') {
    if (value == ULLONG_MAX)
      overflow = true;
    else
      value++;
  }
  const ulonglong smax = static_cast<ulonglong>(LLONG_MAX);
  if (unsigned_flag) {
    // The sign is judged after rounding, so "-0.4" is a plain 0 while "-0.5" becomes 1 and is out
    // of range.
    if (negative && (value != 0 || overflow)) {
      *error = ERANGE;
      return 0;
    }
    if (overflow) {
      *error = ERANGE;
      return ULLONG_MAX;
    }
    return value;
  }
  if (negative) {
    if (overflow || value > smax + 1) {
      *error = ERANGE;
      return static_cast<ulonglong>(LLONG_MIN);
    }
    // The signed result travels in the unsigned return type: "-2.5" rounds to 3 and returns 0 - 3,
    // which reads as -3 in a longlong.
    return 0 - value;
  }
  if (overflow || value > smax) {
    *error = ERANGE;
    return smax;
  }
  return value;
}

size_t zq_long10_to_str_8bit(const CHARSET_INFO *, char *to, size_t n,
                             int radix, long val) {
  // The longest 64-bit value takes 20 characters, sign included. Only the sign of radix counts: it
  // chooses between -10 and 10.
  char buf[24];
  char *end = int10_to_str(val, buf, radix < 0 ? -10 : 10);
  return copy_number(to, n, buf, end);
}

size_t zq_longlong10_to_str_8bit(const CHARSET_INFO *, char *to, size_t n,
                                 int radix, longlong val) {
  char buf[24];
  char *end = int10_to_str(val, buf, radix < 0 ? -10 : 10);
  return copy_number(to, n, buf, end);
}

size_t zq_snprintf_8bit(const CHARSET_INFO *, char *to, size_t n,
                        const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  size_t len = zq_vsnprintf(to, n, fmt, ap);
  va_end(ap);
  return len;
}
