/*
  Following the script's character set through its SET statements.  The
  statement is read as words (load_words.h): SET, then assignments
  separated by commas.  A value is a bare word, a quoted word or a user
  variable.
*/
#include "load_charset_follow.h"

#include <cstring>

#include "load_words.h"

namespace {

// Follows the script's character set by reading each SET statement word by word.
// load_charset_follow walks the assignments; each one it understands either changes follow->client
// or saves the current set under a user variable, and assign_client later reads such a variable
// back through saved_slot. This state lasts from one statement to the next, so
// load_charset_follow_init must run first and statements must be passed in script order.
bool names_client_variable(const LOAD_WORDS *words) {
  static const char *const forms[] = {"character_set_client", "@@character_set_client",
                                      "@@session.character_set_client",
                                      "@@local.character_set_client"};
  for (const char *form : forms)
    if (load_words_is(words, form)) return true;
  return false;
}

// Null stands for a value that names no usable set, and the callers then keep the current one.
const CHARSET_INFO *charset_named(const LOAD_WORDS *words) {
  if (words->cut || !words->length || load_words_is(words, "default")) return nullptr;
  return get_charset_by_csname(words->word, CS_STATE_PRIMARY, 0);
}

bool is_user_variable(const LOAD_WORDS *words) {
  return !words->quote && words->word[0] == '@' && words->word[1] != '@';
}

// Finds the slot of a variable, or appends one when make is true. Null means not found, table full
// or name too long; the length test is what keeps the strcpy within entry.name.
const CHARSET_INFO **saved_slot(LOAD_CHARSET_FOLLOW *follow, const char *variable, bool make) {
  for (size_t i = 0; i < follow->saved_count; i++)
    if (!strcmp(follow->saved[i].name, variable)) return &follow->saved[i].charset;
  if (!make || follow->saved_count == LOAD_SAVED_CHARSETS ||
      strlen(variable) > LOAD_VARIABLE_NAME_LEN)
    return nullptr;
  auto &entry = follow->saved[follow->saved_count++];
  strcpy(entry.name, variable);
  entry.charset = nullptr;
  return &entry.charset;
}

// Reads "=" or ":=" and the value after it.
bool take_value(LOAD_WORDS *words) {
  if (!load_words_next(words)) return false;
  // ":=" arrives as two words, ":" and "=".
  if (load_words_is(words, ":") && !load_words_next(words)) return false;
  return load_words_is(words, "=") && load_words_next(words);
}

// The value of an assignment to character_set_client.
void assign_client(LOAD_CHARSET_FOLLOW *follow, LOAD_WORDS *words) {
  if (!take_value(words)) return;
  const CHARSET_INFO *cs = nullptr;
  if (is_user_variable(words)) {
    // A variable that was never saved leaves cs null, so the set stays as it was.
    if (const CHARSET_INFO **slot = saved_slot(follow, words->word + 1, false)) cs = *slot;
  } else {
    cs = charset_named(words);
  }
  if (cs) follow->client = cs;
}

}  // namespace

void load_charset_follow_init(LOAD_CHARSET_FOLLOW *follow, const CHARSET_INFO *start) {
  memset(follow, 0, sizeof(*follow));
  follow->client = start;
}

const CHARSET_INFO *load_charset_follow(LOAD_CHARSET_FOLLOW *follow, const char *text,
                                        size_t length) {
  LOAD_WORDS words;
  // The whole statement is read in the set in force before it, even if it switches to another.
  load_words_init(&words, text, length, follow->client);
  if (!load_words_take(&words, "set")) return follow->client;
  while (load_words_next(&words)) {
    // A scope word only precedes the variable name, so the next word is examined as if it came
    // first.
    if (load_words_is(&words, "session") || load_words_is(&words, "local")) continue;
    if (load_words_is(&words, "names")) {
      if (load_words_next(&words))
        if (const CHARSET_INFO *cs = charset_named(&words)) follow->client = cs;
    } else if (load_words_is(&words, "character")) {
      if (load_words_take(&words, "set") && load_words_next(&words))
        if (const CHARSET_INFO *cs = charset_named(&words)) follow->client = cs;
    } else if (names_client_variable(&words)) {
      assign_client(follow, &words);
    } else if (is_user_variable(&words) && !words.cut) {
      // The name is copied because take_value reads further words into the same buffer.
      char variable[LOAD_WORD_LEN + 1];
      strcpy(variable, words.word + 1);
      // With client at latin1, "SET @v = @@character_set_client" stores latin1 under "v"; a later
      // "SET character_set_client = @v" brings it back.
      if (take_value(&words) && names_client_variable(&words))
        if (const CHARSET_INFO **slot = saved_slot(follow, variable, true)) *slot = follow->client;
    }
    // On to the next assignment.
    while (!load_words_is(&words, ",") && load_words_next(&words)) {
    }
  }
  return follow->client;
}
