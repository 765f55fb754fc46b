/*
  The bounded formatted printer of the character-set library.

  A printf-like formatter that never writes past its buffer, always
  terminates it, cuts strings only between whole characters of a character
  set, and does its own number conversions (no locale).  Supported:

    %s  string ("(null)" for a null pointer), at most precision bytes; the
        width is ignored.  "%`s" writes it as a quoted identifier: between
        backticks, each backtick inside doubled; all or nothing.
    %b  exactly precision bytes of a binary buffer (NULs included).
    %d %i %u %o %x %X %p %c   integers ("l", "ll" or "z" for 64 bits),
        width with optional leading 0 for zero padding.
    %f  fixed notation, precision decimals (default 6, at most 30).
    %g  general notation in at most precision characters (default 6).
  Width and precision may be "*" (an int argument).  A "-" flag is accepted
  and ignored.  Any other conversion character, "%" included, writes one "%"
  and is consumed.  "%N$" forms take arguments by position (then every
  conversion must use them, and "*N$" for widths and precisions).

  The format is not the C library's, so these functions carry no format
  attribute: "%`s" and "%b" would be reported as errors.
*/
#ifndef ZQ_PRINTF_INCLUDED
#define ZQ_PRINTF_INCLUDED

#include <cstdarg>
#include <cstddef>

struct CHARSET_INFO;

/*
  Formats into to, which holds n bytes including the terminating NUL (always
  written when n > 0), and returns the number of bytes written without the
  NUL (at most n - 1).  cs decides where strings may be cut and how an
  identifier is walked character by character; null means latin1.
*/
size_t zq_vsnprintf_ex(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, va_list ap);

// zq_vsnprintf_ex with latin1.
size_t zq_vsnprintf(char *to, size_t n, const char *fmt, va_list ap);

// Variadic form of zq_vsnprintf.
size_t zq_snprintf(char *to, size_t n, const char *fmt, ...);

#endif  // ZQ_PRINTF_INCLUDED
