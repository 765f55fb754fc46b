/*
  Reading a statement word by word.
*/
#include "load_words.h"

#include <cstring>

namespace {

// The at sign and the dot count as name characters, so an unquoted db1.t2 is one word, while
// `db1`.`t2` comes as three: the two quoted names and a lone dot. Bytes from 0x80 up keep
// multi-byte names in one run.
bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '@' || c == '.' || c == '$' || c >= 0x80;
}

void skip_blanks(LOAD_WORDS *w) {
  while (w->at < w->end) {
    char c = *w->at;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      w->at++;
    } else if (c == '/' && w->end - w->at >= 3 && w->at[1] == '*' && w->at[2] == '!') {
      // Just the marker and its version digits are skipped, so what follows is read as ordinary
      // words. No state records the open marker: its closing half is skipped by the branch below
      // wherever it turns up.
      w->at += 3;
      while (w->at < w->end && *w->at >= '0' && *w->at <= '9') w->at++;
    } else if (c == '/' && w->end - w->at >= 2 && w->at[1] == '*') {
      // The search starts past the opening two characters, so the star of the opening cannot also
      // serve as the closing one. An unclosed comment swallows the rest of the text.
      const char *close = nullptr;
      for (const char *p = w->at + 2; p + 1 < w->end; p++)
        if (p[0] == '*' && p[1] == '/') {
          close = p;
          break;
        }
      w->at = close ? close + 2 : w->end;
    } else if (c == '*' && w->end - w->at >= 2 && w->at[1] == '/') {
      w->at += 2;
    } else if (c == '#' || (c == '-' && w->end - w->at >= 3 && w->at[1] == '-' &&
                            static_cast<unsigned char>(w->at[2]) <= ' ')) {
      while (w->at < w->end && *w->at != '\n') w->at++;
    } else {
      break;
    }
  }
}

// Bytes past LOAD_WORD_LEN are dropped and flagged, which keeps the last byte of the array free
// for the NUL that load_words_next writes.
void put(LOAD_WORDS *w, char c) {
  if (w->length < LOAD_WORD_LEN)
    w->word[w->length++] = c;
  else
    w->cut = true;
}

}  // namespace

void load_words_init(LOAD_WORDS *words, const char *text, size_t length,
                     const CHARSET_INFO *cs) {
  words->cs = cs;
  words->at = text;
  words->end = text + length;
  words->word[0] = '\0';
  words->length = 0;
  words->quote = 0;
  words->cut = false;
}

bool load_words_next(LOAD_WORDS *w) {
  skip_blanks(w);
  w->length = 0;
  w->quote = 0;
  w->cut = false;
  w->word[0] = '\0';
  if (w->at >= w->end) return false;
  char c = *w->at;
  if (c == '\'' || c == '"' || c == '`') {
    w->quote = c;
    w->at++;
    while (w->at < w->end) {
      // In sets such as sjis or gbk the second byte of a character can equal a backslash, so a
      // whole character is copied before its bytes could be taken for an escape.
      if (static_cast<unsigned char>(*w->at) >= 0x80 && use_mb(w->cs)) {
        uint mb = zq_ismbchar(w->cs, w->at, w->end);
        if (mb > 1) {
          for (uint i = 0; i < mb; i++) put(w, *w->at++);
          continue;
        }
      }
      char d = *w->at++;
      // The escaped byte is kept untranslated: \' gives a quote and \n gives the letter n.
      // Backquoted names have no escapes.
      if (d == '\\' && c != '`' && w->at < w->end) {
        put(w, *w->at++);
        continue;
      }
      if (d == c) {
        if (w->at < w->end && *w->at == c) {
          put(w, c);
          w->at++;
          continue;
        }
        break;
      }
      put(w, d);
    }
  } else if (is_name_char(static_cast<unsigned char>(c))) {
    while (w->at < w->end && is_name_char(static_cast<unsigned char>(*w->at))) {
      char d = *w->at++;
      put(w, d >= 'A' && d <= 'Z' ? static_cast<char>(d + 32) : d);
    }
  } else {
    put(w, c);
    w->at++;
  }
  w->word[w->length] = '\0';
  return true;
}

bool load_words_is(const LOAD_WORDS *words, const char *keyword) {
  return !words->quote && !words->cut && !strcmp(words->word, keyword);
}

// The word is consumed even when it does not match; the caller can still test it against other
// keywords with load_words_is.
bool load_words_take(LOAD_WORDS *words, const char *keyword) {
  return load_words_next(words) && load_words_is(words, keyword);
}

bool load_words_name(const LOAD_WORDS *words, char *to, size_t size) {
  if (words->cut) return false;
  const uchar *at = reinterpret_cast<const uchar *>(words->word);
  const uchar *end = at + words->length;
  // utf8 text may still hold four-byte characters (a server writes them
  // there as they are): they are read as utf8mb4 reads them.
  const CHARSET_INFO *cs = words->cs;
  if (!strcmp(cs->csname, "utf8") || !strcmp(cs->csname, "utf8mb3"))
    if (const CHARSET_INFO *wider = get_charset_by_csname("utf8mb4", CS_STATE_PRIMARY, 0))
      cs = wider;
  size_t used = 0;
  while (at < end) {
    zq_wc_t wc;
    int length = cs->cset->mb_wc(cs, &wc, at, end);
    // The mark lies above the last Unicode character, 0x10FFFF. Byte 0xE9 becomes 0x1100E9 and is
    // written below as F4 90 83 A9.
    if (length <= 0) {
      // Not a character: the byte, marked so that it equals no character.
      wc = 0x110000 + *at;
      length = 1;
    }
    at += length;
    uchar bytes[4];
    size_t count;
    if (wc < 0x80) {
      bytes[0] = static_cast<uchar>(wc);
      count = 1;
    } else if (wc < 0x800) {
      bytes[0] = static_cast<uchar>(0xC0 | (wc >> 6));
      bytes[1] = static_cast<uchar>(0x80 | (wc & 0x3F));
      count = 2;
    } else if (wc < 0x10000) {
      bytes[0] = static_cast<uchar>(0xE0 | (wc >> 12));
      bytes[1] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
      bytes[2] = static_cast<uchar>(0x80 | (wc & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<uchar>(0xF0 | ((wc >> 18) & 0x07));
      bytes[1] = static_cast<uchar>(0x80 | ((wc >> 12) & 0x3F));
      bytes[2] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
      bytes[3] = static_cast<uchar>(0x80 | (wc & 0x3F));
      count = 4;
    }
    // The comparison keeps one byte for the NUL: with size 5 a single four-byte character fits, a
    // fifth byte does not. On false, `to` is left without a terminator.
    if (used + count >= size) return false;
    memcpy(to + used, bytes, count);
    used += count;
  }
  to[used] = '\0';
  return true;
}
