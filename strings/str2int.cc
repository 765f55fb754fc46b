/*
  Text to integer: the range-checked parser in any base (str2int) and the
  fast decimal parser of 64-bit values (zq_strtoll10).  Neither depends on
  the locale: white space and digits are the ASCII ones.
*/
#include <cerrno>
#include <climits>

#include "zq_strings.h"

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Value of c as a digit of any base up to 36, or 127 for a non-digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 127;
}

constexpr int kMaxDigits = 20;

}  // namespace

const char *str2int(const char *src, int radix, longlong lower, longlong upper, longlong *val) {
  *val = 0;
  if (radix < 2 || radix > 36) {
    errno = EDOM;
    return nullptr;
  }
  while (is_white(*src)) src++;
  bool negative = false;
  if (*src == '+' || *src == '-') negative = *src++ == '-';
  const char *start = src;
  while (*src == '0') src++;
  bool any_digit = src > start;

  // Accumulated as a negative number so that LLONG_MIN is reachable.
  longlong acc = 0;
  bool overflow = false;
  for (int n = 0; n < kMaxDigits; n++, src++) {
    const int d = digit_value(*src);
    if (d >= radix) break;
    any_digit = true;
    if (acc < (LLONG_MIN + d) / radix) overflow = true;
    else acc = acc * radix - d;
  }
  if (!any_digit) {
    errno = EDOM;
    return nullptr;
  }
  if (!negative) {
    if (acc == LLONG_MIN) overflow = true;
    else acc = -acc;
  }
  if (overflow || acc < lower || acc > upper) {
    errno = ERANGE;
    return nullptr;
  }
  *val = acc;
  errno = 0;
  return src;
}

longlong zq_strtoll10(const char *nptr, const char **endptr, int *error) {
  const char *s = nptr;
  const char *end = endptr ? *endptr : nullptr;
  auto more = [&](const char *p) { return end ? p < end : *p != '\0'; };

  while (more(s) && (*s == ' ' || *s == '\t')) s++;
  *error = 0;
  if (more(s) && (*s == '-' || *s == '+')) {
    if (*s == '-') *error = -1;
    s++;
  }
  const char *digits = s;
  while (more(s) && *s == '0') s++;
  const bool zeros = s > digits;

  ulonglong value = 0;
  int count = 0;
  bool overflow = false;
  for (; more(s) && *s >= '0' && *s <= '9'; s++, count++) {
    const unsigned d = static_cast<unsigned>(*s - '0');
    if (count >= kMaxDigits || value > (ULLONG_MAX - d) / 10) overflow = true;
    else value = value * 10 + d;
  }
  if (count == 0 && !zeros) {
    *error = EDOM;
    if (endptr) *endptr = nptr;
    return 0;
  }
  if (endptr) *endptr = s;
  const bool negative = *error == -1;
  if (negative && value > static_cast<ulonglong>(LLONG_MAX) + 1) overflow = true;
  if (overflow) {
    *error = ERANGE;
    return negative ? LLONG_MIN : static_cast<longlong>(ULLONG_MAX);
  }
  return negative ? static_cast<longlong>(0 - value) : static_cast<longlong>(value);
}
