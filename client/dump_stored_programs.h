/*
  The settings around each stored program of vexdbdump, and what the view
  pass shares with it.

  A routine, event, trigger or view is written under the settings it was
  created with: the SQL mode, the client character set, the connection
  collation, the time zone of an event and the database collation.  Each
  context function below writes the statements that save and switch one
  of those settings, or restore it, ending every statement with " " and
  the delimiter in force.  The steps themselves (dump_triggers_for_table,
  dump_events_for_db, dump_routines_for_db) are declared in dump_steps.h.
*/
#ifndef DUMP_STORED_PROGRAMS_INCLUDED
#define DUMP_STORED_PROGRAMS_INCLUDED

#include <cstddef>
#include <cstdio>
#include <string>

#include "vexdb.h"

// Longest user and host parts of a definer (parse_user cuts there).
constexpr size_t DEFINER_USER_LEN = 96;
constexpr size_t DEFINER_HOST_LEN = 60;

// Room of a database collation name with its terminator.
constexpr size_t DB_COLLATION_SIZE = 32;

// The SQL mode no stored program is written with.
constexpr const char *NO_AUTO_CREATE_USER_MODE = "NO_AUTO_CREATE_USER";

// When `current` and `required` name the same collation (or required is
// null): clears *altered and writes nothing.  Otherwise writes "ALTER
// DATABASE <db> CHARACTER SET <set> COLLATE <collation> <delimiter>" for
// the required collation as the character-set registry names it, and sets
// *altered.  Returns 1, writing nothing, when the registry does not know
// the required collation.
int switch_db_collation(FILE *file, const char *database, const char *delimiter,
                        const char *current, const char *required, bool *altered);

// Writes the ALTER DATABASE of switch_db_collation for the database's own
// collation; 1 when the registry does not know it.
int restore_db_collation(FILE *file, const char *database, const char *delimiter,
                         const char *collation);

// Saves the client and results character sets and the connection
// collation into @saved_cs_client, @saved_cs_results and
// @saved_col_connection, then sets them to the given names.
void switch_cs_variables(FILE *file, const char *delimiter, const char *client_charset,
                         const char *results_charset, const char *connection_collation);

// Sets the three back from the saved variables.
void restore_cs_variables(FILE *file, const char *delimiter);

// Removes the first element equal to mode (mode_length bytes) from the
// comma-separated list, in place, with the comma before it when it ends
// the list, else with the comma after it.
void remove_sql_mode(char *modes, const char *mode, size_t mode_length);

// Saves the SQL mode into @saved_sql_mode and sets it to `modes`.
void switch_sql_mode(FILE *file, const char *delimiter, const char *modes);
void restore_sql_mode(FILE *file, const char *delimiter);

// Saves the time zone into @saved_time_zone and sets it to `zone`.
void switch_time_zone(FILE *file, const char *delimiter, const char *zone);
void restore_time_zone(FILE *file, const char *delimiter);

// Splits a CREATE statement so that its DEFINER clause stands in a version
// comment of its own: the statement up to " DEFINER", "*/ /*!", the
// definer version, the clause up to the keyword (" EVENT", " TRIGGER"),
// "*/ /*!", the statement version and the rest from the keyword on.  Both
// words are found without regard to case, outside quoted names and
// strings, and the DEFINER clause only before the keyword.  Returns a heap
// text (zq_free) with its length in *covered_length, or null when the
// statement has no DEFINER clause before the keyword.
char *cover_definer_clause(const char *statement, size_t length, const char *definer_version,
                           const char *statement_version, const char *keyword,
                           size_t keyword_length, size_t *covered_length);

// Splits "user@host" at its last "@" into user (at most DEFINER_USER_LEN
// bytes) and host (at most DEFINER_HOST_LEN bytes), both ended by a zero
// byte; REQUIRES room for those lengths plus one.  Without "@" both are
// empty.
void parse_user(const char *definer, size_t length, char *user, size_t *user_length, char *host,
                size_t *host_length);

// The statement terminator of a DELIMITER block around `text`: ";;", or a
// longer run of semicolons when the text holds ";;" itself, so that no
// terminator can be found inside the text.
std::string choose_delimiter(const char *text, size_t length);

// What the dump writes between a body and the delimiter after it:
// `suffix` (the end of the version comment around the body, a blank, or
// nothing), or, when the body ends inside a "-- " or "#" comment that would
// take in the rest of its line, a line break and `suffix` without its
// leading blanks, so that the delimiter stands on a line the comment does
// not reach.
std::string after_body(const char *text, size_t length, const char *suffix);

// True when the text holds "*/".  Inside a version comment that would end
// the comment early and leave the rest of the text outside it, so such a
// text is written as a plain statement instead.
bool holds_comment_end(const char *text, size_t length);

// Writes a word the server sends (a character-set or collation name, a
// trigger's timing or event) into a statement of the dump: bare when it
// is a plain word (ASCII letters, digits, "_"), otherwise as an escaped
// string literal, so that it can never end the statement or the version
// comment around it.  Null counts as empty.
void write_bare_word(FILE *file, const char *name);

// Switches the session's result texts to "binary" while a definition is
// read, so that it arrives byte for byte, and back to the dump's character
// set after it; a switch still in force is undone when the object ends.
class BinaryResults {
 public:
  BinaryResults() = default;
  ~BinaryResults();
  BinaryResults(const BinaryResults &) = delete;
  BinaryResults &operator=(const BinaryResults &) = delete;

  // Non-zero when the switch to binary failed.
  int begin();
  // Switches back; non-zero when that failed.
  int end();

 private:
  bool active_ = false;
};

// Where the definitions that follow a table or view go: the dump itself,
// or in tab mode the object's ".sql" file opened with `flags` (the runtime
// reports a file that cannot be opened; get() is then null), closed when
// this ends.
class ObjectOutput {
 public:
  ObjectOutput(const char *name, int flags);
  ~ObjectOutput();
  ObjectOutput(const ObjectOutput &) = delete;
  ObjectOutput &operator=(const ObjectOutput &) = delete;

  FILE *get() const { return file_; }
  // True in tab mode: the file is the object's own.
  bool own() const { return own_; }

 private:
  bool own_;
  FILE *file_;
};

#endif  // DUMP_STORED_PROGRAMS_INCLUDED
