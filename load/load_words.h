/*
  The words of a statement, as the loader looks at them to know what a
  statement does (its character set, the table it works on).  Versioned
  comment markers are read as white space, so "/" "*" "!50003 CREATE" "*" "/"
  reads as CREATE; other comments are skipped.  A word is a run of name
  characters, a backquoted name (its doubled backquotes undone), a quoted
  string, or one punctuation character.  Words are lower-cased unless
  quoted; a longer word than LOAD_WORD_LEN is cut (and never matches).
*/
#ifndef LOAD_WORDS_INCLUDED
#define LOAD_WORDS_INCLUDED

#include <cstddef>

#include "zq_charset.h"

constexpr size_t LOAD_WORD_LEN = 192;

struct LOAD_WORDS {
  const char *at, *end;
  char word[LOAD_WORD_LEN + 1];
  size_t length;
  char quote;  // the word's quote ('\'', '"' or '`'), or 0
  bool cut;    // the word was longer than LOAD_WORD_LEN
  const CHARSET_INFO *cs;  // the statement's character set: multi-byte
                           // characters in quotes are taken whole
};

void load_words_init(LOAD_WORDS *words, const char *text, size_t length,
                     const CHARSET_INFO *cs = &zq_charset_latin1);

// Reads the next word; false at the end of the statement.
bool load_words_next(LOAD_WORDS *words);

// The last word as a name to compare: its characters read in the
// statement's character set and written in UTF-8 (a byte that starts no
// character stands for itself, apart from every character), so that the
// same name written in two sets compares equal.  False when it does not
// fit into `size` bytes with its NUL.
bool load_words_name(const LOAD_WORDS *words, char *to, size_t size);

// The last word is the bare keyword `keyword` (lower case).
bool load_words_is(const LOAD_WORDS *words, const char *keyword);

// Reads the next word and compares it as load_words_is does.
bool load_words_take(LOAD_WORDS *words, const char *keyword);

#endif  // LOAD_WORDS_INCLUDED
