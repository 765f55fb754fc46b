/*
  The character set a script is written in, followed through its own
  statements: SET NAMES and SET CHARACTER SET name the set of what
  follows, and so does an assignment to character_set_client, which a dump
  saves into a user variable (SET @v = @@character_set_client) before it
  switches the set around a stored program, and restores from there after.
  Only what the scanner needs is understood; anything else leaves the set
  as it was.
*/
#ifndef LOAD_CHARSET_FOLLOW_INCLUDED
#define LOAD_CHARSET_FOLLOW_INCLUDED

#include <cstddef>

#include "zq_charset.h"

// User variables that hold a saved character set.
constexpr size_t LOAD_SAVED_CHARSETS = 8;
constexpr size_t LOAD_VARIABLE_NAME_LEN = 64;

struct LOAD_CHARSET_FOLLOW {
  const CHARSET_INFO *client;  // the set the script is in now
  struct {
    char name[LOAD_VARIABLE_NAME_LEN + 1];  // lower case, without "@"
    const CHARSET_INFO *charset;
  } saved[LOAD_SAVED_CHARSETS];
  size_t saved_count;
};

void load_charset_follow_init(LOAD_CHARSET_FOLLOW *follow, const CHARSET_INFO *start);

// Takes note of one statement (its text as sent) and returns the set of
// the statements after it.
const CHARSET_INFO *load_charset_follow(LOAD_CHARSET_FOLLOW *follow, const char *text,
                                        size_t length);

#endif  // LOAD_CHARSET_FOLLOW_INCLUDED
