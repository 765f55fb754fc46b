/*
  Number text conversion and string primitives of the character-set library.

  Conversions between numbers and text that never depend on the C library's
  locale: a correctly rounded decimal-to-double parser, the two double-to-text
  formatters used by the formatted printer and the client library, integer
  text in any base, a range-checked and a fast 64-bit decimal parser, and the
  small copy primitives used everywhere instead of the C library's.

  Every function here is pure (no global state, no allocation) and safe to
  call from any thread.
*/
#ifndef ZQ_STRINGS_INCLUDED
#define ZQ_STRINGS_INCLUDED

#include <cstddef>

#include "zq_global.h"

struct CHARSET_INFO;

/* ---- Floating point ---------------------------------------------------- */

// Error code of zq_strtod when the value does not fit into a double.
constexpr int ZQ_EOVERFLOW = 75;

// Largest number of decimals zq_fcvt is asked for by the formatted printer.
constexpr int ZQ_FLOATING_POINT_DECIMALS = 31;
// Integer digits of the largest finite double.
constexpr int ZQ_DOUBLE_MAX_INT_DIGITS = 309;
// A buffer this large holds any zq_fcvt result with at most
// ZQ_FLOATING_POINT_DECIMALS decimals (sign, digits, point, NUL).
constexpr size_t ZQ_FCVT_BUFFER_SIZE = 1 + ZQ_DOUBLE_MAX_INT_DIGITS + 1 + ZQ_FLOATING_POINT_DECIMALS + 1;

// What the value given to zq_gcvt was before it became a double: a float is
// printed with at most 6 significant digits.
enum zq_gcvt_arg_type { ZQ_GCVT_ARG_FLOAT = 0, ZQ_GCVT_ARG_DOUBLE = 1 };

/*
  Parses a decimal number from str up to *end (the text need not be
  NUL-terminated; *end must point behind its last byte).  Accepted: leading
  spaces and tabs, an optional sign, digits with an optional point, and an
  optional exponent ("e" or "E", optional sign, digits).  No hexadecimal,
  infinity or not-a-number forms.

  The result is correctly rounded (round to nearest, ties to even).  *end is
  set to the first byte not used; when there is no number it is str and the
  result is 0.  *error is 0, or ZQ_EOVERFLOW when the value does not fit in a
  double; the result is then the largest finite double with the number's
  sign.  A value too small for a double gives 0 or a subnormal, error 0.
*/
double zq_strtod(const char *str, const char **end, int *error);

// zq_strtod of the NUL-terminated text at nptr (at most 65535 bytes read),
// with the error ignored.
double zq_atof(const char *nptr);

/*
  Writes x in fixed notation with exactly precision decimals (no point when
  precision is 0) into to and NUL-terminates it; returns the length.  The
  digits are the shortest string that reads back as x when that needs no
  more than precision decimals, else x correctly rounded to precision
  decimals (so 1e23 prints as 1 and 23 zeros).  A negative value (sign bit)
  starts with "-".  An infinite or not-a-number x writes "0" and sets
  *error to 1; otherwise *error is 0.  error may be null.
  REQUIRES: to holds 1 + 309 + 1 + precision + 1 bytes.
*/
size_t zq_fcvt(double x, int precision, char *to, zq_bool *error);

/*
  Writes x in general notation in at most width characters (fixed or
  exponent form, whichever shows more digits: "3.1416", "1.23e8", "1e-20")
  into to, NUL-terminated; returns the length.  The digits are the shortest
  round-trip digits when they fit, else x rounded to the digits that fit.
  *error becomes 1 when not even one digit fits, when the integer part of a
  fixed form does not fit, or for an infinite or not-a-number x (written as
  "0"); otherwise 0.  error may be null.
  REQUIRES: 1 <= width; to holds width + 1 bytes.
*/
size_t zq_gcvt(double x, zq_gcvt_arg_type type, int width, char *to, zq_bool *error);

/* ---- Integers ---------------------------------------------------------- */

/*
  Writes val in base |radix| (2 to 36) into dst, NUL-terminated, and returns
  the position of the NUL.  A negative radix treats val as signed (a "-" for
  negative values), a positive one as unsigned (the 64-bit pattern).  upcase
  selects upper-case digits above 9.  An invalid radix writes nothing and
  returns null.  REQUIRES: dst holds 66 bytes (65 for base 2 plus the NUL).
*/
char *int2str(int64 val, char *dst, int radix, int upcase);

/*
  Decimal text of val into dst, NUL-terminated; returns the position of the
  NUL.  radix -10: val is signed; 10 (or anything else): unsigned.
  REQUIRES: dst holds 21 bytes.
*/
char *int10_to_str(int64 val, char *dst, int radix);

// Signed / unsigned decimal text of a 64-bit value; returns buff.
// REQUIRES: buff holds 21 bytes.
char *llstr(longlong value, char *buff);
char *ullstr(ulonglong value, char *buff);

/*
  Parses an integer in base radix (2 to 36) from src: white space, an
  optional sign, leading zeros, then at most 20 digits.  On success *val
  holds the value, errno is 0 and the result points behind the digits.  No
  digits: errno = EDOM, null.  Overflow or a value outside [lower, upper]:
  errno = ERANGE, null.
*/
const char *str2int(const char *src, int radix, longlong lower, longlong upper, longlong *val);

/*
  Fast parser of a decimal 64-bit integer.  With a null endptr the text ends
  at its NUL, otherwise at *endptr.  Skips spaces and tabs, an optional sign
  and leading zeros; reads up to 20 digits.  *error: 0 for a non-negative
  value (read the result as unsigned), -1 for a negative one (read it as
  signed), 33 (EDOM) when there are no digits (result 0, *endptr = nptr),
  34 (ERANGE) on overflow (result ULLONG_MAX, or LLONG_MIN when negative).
  Otherwise *endptr points behind the last digit used.
*/
longlong zq_strtoll10(const char *nptr, const char **endptr, int *error);

/* ---- String primitives ------------------------------------------------- */

// Copies at most length bytes of src (stopping at its NUL) to dst and always
// terminates; returns the position of the NUL in dst.
// REQUIRES: dst holds length + 1 bytes.
char *strmake(char *dst, const char *src, size_t length);

// Copies src with its NUL to dst; returns the position of the NUL in dst.
char *zq_stpmov(char *dst, const char *src);

// Copies at most n bytes of src to dst, padding with NULs up to n like
// strncpy (so dst is terminated only when src is shorter than n); returns
// the end of the copied text (dst + min(strlen(src), n)).
char *zq_stpnmov(char *dst, const char *src, size_t n);

// Concatenates the texts src, ... (the list ends with a null pointer) into
// dst, terminated; returns the position of the NUL.
char *strxmov(char *dst, const char *src, ...);

// As strxmov, but writes at most len bytes of text and then the NUL.
// REQUIRES: dst holds len + 1 bytes.
char *strxnmov(char *dst, size_t len, const char *src, ...);

// The terminating NUL of s.
const char *strend(const char *s);
char *strend(char *s);

// The first byte c in s, or the terminating NUL when there is none.
const char *strcend(const char *s, int c);
char *strcend(char *s, int c);

// True when t is a prefix of s (the empty text is a prefix of everything).
bool is_prefix(const char *s, const char *t);

/*
  Replaces the first old_length bytes of dst, a buffer holding tot_length
  bytes of data, by the new_length bytes at src, moving the rest of the data
  so that it follows them.  REQUIRES: dst has room for
  tot_length - old_length + new_length bytes; src does not overlap dst.
*/
void bchange(uchar *dst, size_t old_length, const uchar *src, size_t new_length, size_t tot_length);

/*
  Number of bytes of [str, str_end) before the first character that occurs in
  reject (reject_length bytes, compared byte-wise), stepping over whole
  multi-byte characters of cs: a multi-byte character never matches.
*/
size_t zq_strcspn(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *reject,
                  size_t reject_length);

#endif  // ZQ_STRINGS_INCLUDED
