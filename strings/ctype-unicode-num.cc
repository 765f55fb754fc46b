/*
  Number parsing, number printing, formatting, fill and scan for the wide
  Unicode sets (ucs2, utf16, utf16le, utf32).

  Every operation decodes the characters first and works on their ASCII
  values: the leading ASCII characters of the text are copied into a narrow
  buffer, the single-byte operation runs on that, and its end position is
  mapped back to a byte offset of the wide text.  A number ends at the first
  character above 127 anyway, so nothing is lost; texts are looked at up to
  kMaxNarrow characters, far more than any number needs.
*/
#include <cstdarg>

#include "ctype-unicode.h"
#include "zq_printf.h"
#include "zq_strings.h"

namespace {

using zq_uni::u;

constexpr size_t kMaxNarrow = 512;

// The leading ASCII characters of a wide text, with the byte offset of each
// in the wide text (offset[len] is where the copy stopped).
struct Narrow {
  char text[kMaxNarrow + 1];
  size_t offset[kMaxNarrow + 1];
  size_t len = 0;

  Narrow(const CHARSET_INFO *cs, const char *s, size_t l) {
    const uchar *p = u(s), *e = p + l;
    while (p < e && len < kMaxNarrow) {
      zq_wc_t wc;
      const int n = cs->cset->mb_wc(cs, &wc, p, e);
      if (n <= 0 || wc == 0 || wc >= 0x80) break;
      offset[len] = static_cast<size_t>(p - u(s));
      text[len++] = static_cast<char>(wc);
      p += n;
    }
    offset[len] = static_cast<size_t>(p - u(s));
    text[len] = '\0';
  }
  // The wide position that corresponds to a position in text.
  char *wide(const char *s, const char *narrow_pos) const {
    return const_cast<char *>(s) + offset[narrow_pos - text];
  }
};

// Writes the bytes of [text, text + len) as characters into [to, to + n);
// returns the bytes written.
size_t widen(const CHARSET_INFO *cs, const char *text, size_t len, char *to, size_t n) {
  uchar *d = reinterpret_cast<uchar *>(to), *e = d + n;
  for (size_t i = 0; i < len; i++) {
    const int k = cs->cset->wc_mb(cs, static_cast<uchar>(text[i]), d, e);
    if (k <= 0) break;
    d += k;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(to));
}

template <typename T, T (*kParse)(const CHARSET_INFO *, const char *, size_t, int, char **, int *)>
T parse_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err) {
  const Narrow n(cs, s, l);
  char *nend;
  const T value = kParse(cs, n.text, n.len, base, &nend, err);
  if (end) *end = n.wide(s, nend);
  return value;
}

// Byte length of a wide text that ends with a zero character.
size_t zero_terminated_length(const CHARSET_INFO *cs, const char *s) {
  const uchar *p = u(s);
  for (;;) {
    bool zero = true;
    for (uint i = 0; i < cs->mbminlen; i++) zero = zero && p[i] == 0;
    if (zero) return static_cast<size_t>(p - u(s));
    p += cs->mbminlen;
  }
}

}  // namespace

long zq_strntol_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err) {
  return parse_wide<long, zq_strntol_8bit>(cs, s, l, base, end, err);
}

ulong zq_strntoul_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err) {
  return parse_wide<ulong, zq_strntoul_8bit>(cs, s, l, base, end, err);
}

longlong zq_strntoll_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err) {
  return parse_wide<longlong, zq_strntoll_8bit>(cs, s, l, base, end, err);
}

ulonglong zq_strntoull_wide(const CHARSET_INFO *cs, const char *s, size_t l, int base, char **end, int *err) {
  return parse_wide<ulonglong, zq_strntoull_8bit>(cs, s, l, base, end, err);
}

double zq_strntod_wide(const CHARSET_INFO *cs, char *s, size_t l, char **end, int *err) {
  Narrow n(cs, s, l);
  char *nend;
  const double value = zq_strntod_8bit(cs, n.text, n.len, &nend, err);
  *end = n.wide(s, nend);
  return value;
}

longlong zq_strtoll10_wide(const CHARSET_INFO *cs, const char *nptr, char **endptr, int *error) {
  const size_t l = endptr ? static_cast<size_t>(*endptr - nptr) : zero_terminated_length(cs, nptr);
  const Narrow n(cs, nptr, l);
  const char *nend = n.text + n.len;
  const longlong value = zq_strtoll10(n.text, &nend, error);
  if (endptr) *endptr = n.wide(nptr, nend);
  return value;
}

ulonglong zq_strntoull10rnd_wide(const CHARSET_INFO *cs, const char *str, size_t length, int unsigned_flag,
                                 char **endptr, int *error) {
  const Narrow n(cs, str, length);
  char *nend;
  const ulonglong value = zq_strntoull10rnd_8bit(cs, n.text, n.len, unsigned_flag, &nend, error);
  *endptr = n.wide(str, nend);
  return value;
}

size_t zq_scan_wide(const CHARSET_INFO *cs, const char *b, const char *e, int sq) {
  const Narrow n(cs, b, static_cast<size_t>(e - b));
  const size_t run = zq_scan_8bit(cs, n.text, n.text + n.len, sq);
  return n.offset[run];
}

size_t zq_lengthsp_wide(const CHARSET_INFO *cs, const char *ptr, size_t length) {
  uchar space[4];
  const int n = cs->cset->wc_mb(cs, ' ', space, space + sizeof space);
  const size_t k = static_cast<size_t>(n);
  while (length >= k && memcmp(ptr + length - k, space, k) == 0) length -= k;
  return length;
}

void zq_fill_wide(const CHARSET_INFO *cs, char *to, size_t len, int fill) {
  uchar *d = reinterpret_cast<uchar *>(to), *e = d + len;
  for (;;) {
    const int n = cs->cset->wc_mb(cs, static_cast<zq_wc_t>(fill), d, e);
    if (n <= 0) break;
    d += n;
  }
  while (d < e) *d++ = 0;
}

size_t zq_snprintf_wide(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...) {
  if (n == 0) return 0;
  char narrow[1024];
  size_t cap = (n - 1) / cs->mbminlen + 1;
  if (cap > sizeof narrow) cap = sizeof narrow;
  va_list ap;
  va_start(ap, fmt);
  const size_t len = zq_vsnprintf(narrow, cap, fmt, ap);
  va_end(ap);
  const size_t written = widen(cs, narrow, len, to, n - 1);
  to[written] = '\0';
  return written;
}

size_t zq_long10_to_str_wide(const CHARSET_INFO *cs, char *to, size_t n, int radix, long val) {
  char buf[24];
  const char *end = int10_to_str(val, buf, radix < 0 ? -10 : 10);
  return widen(cs, buf, static_cast<size_t>(end - buf), to, n);
}

size_t zq_longlong10_to_str_wide(const CHARSET_INFO *cs, char *to, size_t n, int radix, longlong val) {
  char buf[24];
  const char *end = int10_to_str(val, buf, radix < 0 ? -10 : 10);
  return widen(cs, buf, static_cast<size_t>(end - buf), to, n);
}
