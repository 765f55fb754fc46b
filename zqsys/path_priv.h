/*
  Bounded copying for the path functions: every path result lives in a
  512-byte buffer (at most 511 characters plus NUL), and the output buffer
  may be the input buffer, so copies go through memmove.
*/
#ifndef ZQSYS_PATH_PRIV_INCLUDED
#define ZQSYS_PATH_PRIV_INCLUDED

#include <cstring>

#include "zq_global.h"

// The longest text a path buffer holds.
constexpr size_t PATH_MAX_TEXT = FN_REFLEN - 1;

// Copies at most max bytes of from (up to its NUL) to to, which may overlap
// from, and terminates it; returns the length copied.
inline size_t path_copy(char *to, const char *from, size_t max = PATH_MAX_TEXT) {
  size_t length = strnlen(from, max);
  memmove(to, from, length);
  to[length] = '\0';
  return length;
}

// Appends from to the text of to (of length *length) without passing max
// characters; returns false when from had to be cut.
inline bool path_append(char *to, size_t *length, const char *from, size_t from_length,
                        size_t max = PATH_MAX_TEXT) {
  size_t room = max > *length ? max - *length : 0;
  size_t n = from_length < room ? from_length : room;
  memmove(to + *length, from, n);
  *length += n;
  to[*length] = '\0';
  return n == from_length;
}

#endif  // ZQSYS_PATH_PRIV_INCLUDED
