/*
  What a statement of a script does, as far as cutting the script into
  sections for a parallel load needs to know: the statements that open a
  database or a table, the session settings, the statements of a table's
  rows, keys, locks and triggers (with the table they name), and
  everything else.
*/
#ifndef LOAD_STATEMENT_KIND_INCLUDED
#define LOAD_STATEMENT_KIND_INCLUDED

#include <cstddef>

#include "load_words.h"

enum load_statement_kind {
  LOAD_OTHER,            // anything else: a view, routine, event, ...
  LOAD_DATABASE,         // CREATE DATABASE, DROP DATABASE, ALTER DATABASE
  LOAD_USE,              // USE name
  LOAD_DROP_TABLE,       // DROP TABLE [IF EXISTS] name (one table)
  LOAD_CREATE_TABLE,     // CREATE TABLE [IF NOT EXISTS] name
  LOAD_SET_SAVE,         // SET @v = @@setting: a setting saved
  LOAD_SET_RESTORE,      // SET setting = @v: a setting restored
  LOAD_SET,              // any other SET of the session
  LOAD_SET_GLOBAL,       // a SET of a global setting
  LOAD_TABLE_WORK,       // LOCK TABLES, INSERT, REPLACE, ALTER TABLE ... KEYS
  LOAD_UNLOCK,           // UNLOCK TABLES, COMMIT
  LOAD_TRIGGER,          // CREATE or DROP TRIGGER (the table, when CREATE)
  LOAD_DROP_VIEW,        // DROP VIEW [IF EXISTS] name (one view)
  LOAD_CREATE_VIEW       // CREATE ... VIEW name
};

// Room of a name in UTF-8: four bytes for each of a word's.
constexpr size_t LOAD_STATEMENT_NAME_LEN = 4 * LOAD_WORD_LEN;

struct LOAD_STATEMENT_INFO {
  load_statement_kind kind;
  // The database or table named (as load_words_name gives it), "" when
  // none.
  char name[LOAD_STATEMENT_NAME_LEN + 1];
  bool rows;                     // INSERT or REPLACE (LOAD_TABLE_WORK)
  bool rows_from_query;          // ... whose rows come from a query, not VALUES
};

void load_classify(const char *text, size_t length, const CHARSET_INFO *cs,
                         LOAD_STATEMENT_INFO *info);

// True for the kinds that are session settings.
inline bool load_is_set(load_statement_kind kind) {
  return kind == LOAD_SET_SAVE || kind == LOAD_SET_RESTORE || kind == LOAD_SET;
}

#endif  // LOAD_STATEMENT_KIND_INCLUDED
