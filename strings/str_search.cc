/*
  Small searches and edits over NUL-terminated text and byte buffers.
*/
#include <cstring>

#include "zq_strings.h"

const char *strend(const char *s) { return s + strlen(s); }

char *strend(char *s) { return s + strlen(s); }

const char *strcend(const char *s, int c) {
  const char ch = static_cast<char>(c);
  while (*s != ch && *s != '\0') s++;
  return s;
}

char *strcend(char *s, int c) { return const_cast<char *>(strcend(static_cast<const char *>(s), c)); }

bool is_prefix(const char *s, const char *t) {
  while (*t != '\0')
    if (*s++ != *t++) return false;
  return true;
}

void bchange(uchar *dst, size_t old_length, const uchar *src, size_t new_length, size_t tot_length) {
  memmove(dst + new_length, dst + old_length, tot_length - old_length);
  memcpy(dst, src, new_length);
}
