/*
  Small searches and edits over NUL-terminated text and byte buffers, and
  the one search that steps over the characters of a multi-byte set.
*/
#include <cstring>

#include "zq_ctype.h"
#include "zq_strings.h"

// Stateless helpers that scan or edit in place; the scans that find nothing return the end
// position or full length, not null or an error.
const char *strend(const char *s) { return s + strlen(s); }

char *strend(char *s) { return s + strlen(s); }

const char *strcend(const char *s, int c) {
  const char ch = static_cast<char>(c);
  while (*s != ch && *s != '\0') s++;
  return s;
}

char *strcend(char *s, int c) { return const_cast<char *>(strcend(static_cast<const char *>(s), c)); }

bool is_prefix(const char *s, const char *t) {
  // If s ends first, its NUL differs from *t and stops the loop before reading past it; an empty t
  // matches.
  while (*t != '\0')
    if (*s++ != *t++) return false;
  return true;
}

void bchange(uchar *dst, size_t old_length, const uchar *src, size_t new_length, size_t tot_length) {
  // The tail moves first, or a longer src would overwrite it: with lengths 2, 5 and 10, eight
  // bytes go from offset 2 to 5. old_length must not exceed tot_length, or the subtraction wraps.
  memmove(dst + new_length, dst + old_length, tot_length - old_length);
  memcpy(dst, src, new_length);
}

size_t zq_strcspn(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *reject,
                  size_t reject_length) {
  const char *p = str;
  while (p < str_end) {
    // Whole characters are skipped because a trail byte may equal a reject byte, as 0x5C can in
    // sjis.
    const uint mb_len = use_mb(cs) ? zq_ismbchar(cs, p, str_end) : 0;
    if (mb_len > 1) {
      p += mb_len;
      continue;
    }
    if (memchr(reject, *p, reject_length) != nullptr) break;
    p++;
  }
  return static_cast<size_t>(p - str);
}
