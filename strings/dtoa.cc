/*
  Correctly rounded conversions between double and decimal text.

  zq_strtod reads a decimal number, zq_fcvt writes fixed notation with a
  given number of decimals and zq_gcvt general notation within a width.  The
  digit generation follows the published correctly rounded algorithms: the
  shortest digit string that reads back as the same double, or, when that
  string needs more digits than the caller allows, the exact binary value
  rounded half-to-even at the last allowed digit.  The big-number work of
  both directions is done by the C++ library's <charconv> (std::to_chars,
  std::from_chars), which implements exactly these results without locale
  and without allocating; this file supplies the syntax, the digit modes and
  the layout rules.
*/
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "zq_strings.h"

namespace {

// Significant digits of a double, without sign: the value is
// 0.d1d2...dn x 10^decpt.  An empty digit string means the value rounded
// to zero at the requested position.
struct Digits {
  char d[ZQ_DOUBLE_MAX_INT_DIGITS + 400];
  int len = 0;
  int decpt = 0;
};

// Decimals a fixed rounding can need before the shortest digits always fit:
// at most 17 significant digits of a value down to 10^-324.
constexpr int kMaxUsefulDecimals = 17 + 324;

// Reads the digits and decimal-point position out of a std::to_chars text
// ("[-]d.ddde+XX" or "[-]ddd.ddd"), dropping leading and trailing zeros.
void collect_digits(const char *b, const char *e, Digits *out) {
  if (b < e && *b == '-') b++;
  int int_digits = 0;
  bool seen_point = false, seen_nonzero = false;
  int leading_zeros_after_point = 0;
  out->len = 0;
  for (; b < e && *b != 'e'; b++) {
    if (*b == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) int_digits++;
    if (!seen_nonzero && *b == '0') {
      if (seen_point) leading_zeros_after_point++;
      else int_digits--;
      continue;
    }
    seen_nonzero = true;
    out->d[out->len++] = *b;
  }
  int exponent = 0;
  if (b < e) std::from_chars(b + 1 + (b[1] == '+'), e, exponent);
  while (out->len > 0 && out->d[out->len - 1] == '0') out->len--;
  out->decpt = int_digits - leading_zeros_after_point + exponent;
  if (!seen_nonzero) out->decpt = 0;
}

// Shortest digits that read back as x.  Zero gives "0" with decpt 1.
void shortest_digits(double x, Digits *out) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific);
  collect_digits(buf, r.ptr, out);
  if (out->len == 0) {
    out->d[0] = '0';
    out->len = 1;
    out->decpt = 1;
  }
}

// Shortest digits when they number at most ndigits (at least 1), else x
// rounded to ndigits significant digits, trailing zeros dropped.
void significant_digits(double x, int ndigits, Digits *out) {
  if (ndigits < 1) ndigits = 1;
  shortest_digits(x, out);
  if (out->len <= ndigits) return;
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific, ndigits - 1);
  collect_digits(buf, r.ptr, out);
}

// Shortest digits when they need at most decimals digits after the point,
// else x rounded to that many decimals (possibly to no digits at all, with
// decpt = -decimals).
void fixed_digits(double x, int decimals, Digits *out) {
  shortest_digits(x, out);
  if (out->len - out->decpt <= decimals || x == 0) return;
  char buf[1 + ZQ_DOUBLE_MAX_INT_DIGITS + 1 + kMaxUsefulDecimals + 1];
  auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::fixed, decimals);
  collect_digits(buf, r.ptr, out);
  if (out->len == 0) out->decpt = -decimals;
}

size_t write_error_zero(char *to, zq_bool *error) {
  to[0] = '0';
  to[1] = '\0';
  if (error) *error = 1;
  return 1;
}

// Bounded writer used by zq_gcvt: bytes beyond the end are dropped.
struct Bounded {
  char *p;
  char *end;
  void put(char c) {
    if (p < end) *p++ = c;
  }
};

}  // namespace

double zq_strtod(const char *str, const char **end, int *error) {
  const char *p = str, *stop = *end;
  *error = 0;
  while (p < stop && (*p == ' ' || *p == '\t')) p++;
  bool negative = false;
  if (p < stop && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char *number = p;

  // Scan the syntax, and the decimal magnitude, which tells an overflow from
  // an underflow when the value is out of range.
  long long magnitude = 0;
  bool nonzero = false, any_digit = false;
  for (; p < stop && *p >= '0' && *p <= '9'; p++) {
    any_digit = true;
    if (*p != '0') nonzero = true;
    if (nonzero) magnitude++;
  }
  if (p < stop && *p == '.') {
    const char *frac = p + 1;
    for (p = frac; p < stop && *p >= '0' && *p <= '9'; p++) {
      any_digit = true;
      if (!nonzero && *p == '0') magnitude--;
      else nonzero = true;
    }
  }
  if (!any_digit) {
    *end = str;
    return 0.0;
  }
  if (p < stop && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    bool exp_negative = false;
    if (q < stop && (*q == '-' || *q == '+')) exp_negative = *q++ == '-';
    if (q < stop && *q >= '0' && *q <= '9') {
      long long exponent = 0;
      for (; q < stop && *q >= '0' && *q <= '9'; q++)
        if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
      magnitude += exp_negative ? -exponent : exponent;
      p = q;
    }
  }
  *end = p;

  double value = 0.0;
  auto r = std::from_chars(number, p, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    if (nonzero && magnitude > 0) {
      *error = ZQ_EOVERFLOW;
      value = DBL_MAX;
    } else {
      value = 0.0;
    }
  }
  return negative ? -value : value;
}

double zq_atof(const char *nptr) {
  int error;
  const char *end = nptr + strnlen(nptr, 65535);
  return zq_strtod(nptr, &end, &error);
}

size_t zq_fcvt(double x, int precision, char *to, zq_bool *error) {
  if (!std::isfinite(x)) return write_error_zero(to, error);
  if (precision < 0) precision = 0;
  Digits dg;
  fixed_digits(x, precision, &dg);
  char *dst = to;
  if (std::signbit(x)) *dst++ = '-';
  const int len = dg.len, decpt = dg.decpt;
  if (decpt <= 0) {
    *dst++ = '0';
    if (precision > 0) {
      *dst++ = '.';
      for (int i = decpt; i < 0; i++) *dst++ = '0';
    }
  }
  for (int i = 0; i < len; i++) {
    *dst++ = dg.d[i];
    if (i + 1 == decpt && i + 1 < len) *dst++ = '.';
  }
  for (int i = len; i < decpt; i++) *dst++ = '0';
  if (precision > 0) {
    if (len <= decpt) *dst++ = '.';
    const int decimals_written = len - decpt > 0 ? len - decpt : 0;
    for (int i = decimals_written; i < precision; i++) *dst++ = '0';
  }
  *dst = '\0';
  if (error) *error = 0;
  return static_cast<size_t>(dst - to);
}

size_t zq_gcvt(double x, zq_gcvt_arg_type type, int width, char *to, zq_bool *error) {
  if (!std::isfinite(x)) return write_error_zero(to, error);
  if (error) *error = 0;
  Bounded out{to, to + width};
  const bool negative = std::signbit(x);
  int w = negative ? width - 1 : width;

  Digits dg;
  significant_digits(x, type == ZQ_GCVT_ARG_FLOAT && w > 6 ? 6 : w, &dg);
  int len = dg.len, decpt = dg.decpt;

  const int exp_digits = 1 + (decpt >= 101 || decpt <= -99) + (decpt >= 11 || decpt <= -9);
  const int fixed_length = decpt <= 0 ? len - decpt + 2 : decpt < len ? len + 1 : decpt;
  const bool fixed_fits = fixed_length <= w;
  // Only "0." and zeros would fit the fixed form, while an exponent form has room.
  const bool zeros_fill_width = decpt <= 0 && w <= 2 - decpt && w >= 3 + exp_digits;
  bool exponent_form;
  if (fixed_fits)
    exponent_form = decpt < -14 || (decpt >= 16 && decpt >= len);
  else
    exponent_form = decpt > w || decpt < -2 || zeros_fill_width;

  if (!exponent_form) {
    int room = w - (decpt < len) - (decpt <= 0 ? 1 - decpt : 0);
    if (room < len) {
      if (room < decpt) {
        if (error) *error = 1;
        room = decpt;
      }
      fixed_digits(x, room - decpt, &dg);
      len = dg.len;
      decpt = dg.decpt;
    }
    if (len == 0) {
      // Rounded to zero: a negative value keeps its sign, as -0 does.
      if (negative && w > 0) out.put('-');
      out.put('0');
    } else {
      if (negative) out.put('-');
      if (decpt <= 0) {
        out.put('0');
        out.put('.');
        for (int i = decpt; i < 0; i++) out.put('0');
      }
      for (int i = 0; i < len; i++) {
        out.put(dg.d[i]);
        if (i + 1 == decpt && i + 1 < len) out.put('.');
      }
      for (int i = len; i < decpt; i++) out.put('0');
    }
  } else {
    int exponent = decpt - 1;
    // Mantissa digits: what the "e" and the exponent leave, less one for
    // the point when more than one digit remains.
    int room = w - 1 - exp_digits - (exponent < 0);
    if (room > 1 && len > 1) room--;
    if (room <= 0) {
      if (error) *error = 1;
      room = 0;
    }
    if (room < len) {
      significant_digits(x, room, &dg);
      len = dg.len;
      exponent = dg.decpt - 1;
    }
    if (negative) out.put('-');
    out.put(dg.d[0]);
    if (len > 1) {
      out.put('.');
      for (int i = 1; i < len; i++) out.put(dg.d[i]);
    }
    out.put('e');
    if (exponent < 0) {
      out.put('-');
      exponent = -exponent;
    }
    if (exponent >= 100) out.put(static_cast<char>('0' + exponent / 100));
    if (exponent >= 10) out.put(static_cast<char>('0' + exponent / 10 % 10));
    out.put(static_cast<char>('0' + exponent % 10));
  }
  *out.p = '\0';
  return static_cast<size_t>(out.p - to);
}
