/*
  String copy primitives used throughout the code base instead of the C
  library's: each returns the end of what it wrote, so copies chain without
  rescanning, and the bounded forms always terminate.
*/
#include <cstdarg>
#include <cstring>

#include "zq_strings.h"

char *strmake(char *dst, const char *src, size_t length) {
  while (length-- > 0 && (*dst = *src++) != '\0') dst++;
  *dst = '\0';
  return dst;
}

char *zq_stpmov(char *dst, const char *src) {
  while ((*dst = *src++) != '\0') dst++;
  return dst;
}

char *zq_stpnmov(char *dst, const char *src, size_t n) {
  const size_t len = strnlen(src, n);
  memcpy(dst, src, len);
  memset(dst + len, 0, n - len);
  return dst + len;
}

char *strxmov(char *dst, const char *src, ...) {
  va_list ap;
  va_start(ap, src);
  for (; src != nullptr; src = va_arg(ap, const char *)) dst = zq_stpmov(dst, src);
  va_end(ap);
  *dst = '\0';
  return dst;
}

char *strxnmov(char *dst, size_t len, const char *src, ...) {
  char *end = dst + len;
  va_list ap;
  va_start(ap, src);
  for (; src != nullptr && dst < end; src = va_arg(ap, const char *))
    while (dst < end && *src != '\0') *dst++ = *src++;
  va_end(ap);
  *dst = '\0';
  return dst;
}
