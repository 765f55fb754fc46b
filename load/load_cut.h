/*
  Cutting a script into the sections of a parallel load, statement by
  statement as the scanner gives them.

  The cut is decided by the statements alone (never by comments):
    - the header: the session settings (SET statements) before the first
      statement that opens a database or a table; every worker replays
      them on its connection before its first section;
    - CREATE DATABASE, DROP DATABASE, ALTER DATABASE and USE run on the
      main connection; a worker replays the last USE before a section
      after it;
    - a table section starts at DROP TABLE or CREATE TABLE of a table that
      is not the current section's, and holds everything up to the next
      table's section that works on that table alone: LOCK TABLES of the
      table, INSERT and REPLACE ... VALUES into it, ALTER TABLE ... DISABLE
      or ENABLE KEYS, UNLOCK TABLES, COMMIT, its triggers, the placeholder
      view of the same name, and session settings between them;
    - the settings between two sections are split where the last one that
      restores a saved setting (SET x = @v) is: up to it they end the
      section before, the rest begin the next one (or run on the main
      connection when no section follows);
    - any other statement ends the tables of the moment: every section
      cut so far is loaded, largest first, then the statement runs on the
      main connection, in script order.
  A table with a foreign key while the header does not switch
  foreign_key_checks off, or rows inserted after a trigger of their own
  section, cannot be loaded out of order: from there on the script is
  loaded on the main connection alone, with a warning.
*/
#ifndef LOAD_CUT_INCLUDED
#define LOAD_CUT_INCLUDED

#include <string>
#include <vector>

#include "load_scanner.h"
#include "load_statement_kind.h"

// Where the cut sends the statements: a table of operations.  Each
// returns 0 to go on, non-zero to end the run.
struct LOAD_CUT_SINK {
  // Run on the main connection now; `header`: a session setting of the
  // header, which every worker replays.
  int (*main)(void *context, const LOAD_STATEMENT &statement, bool header);
  // A new section of table `table`, loaded after the USE statement `use`
  // (the text of the script's last one, "" for none).
  int (*section)(void *context, const char *table, const char *use);
  // The next statement of the current section.
  int (*add)(void *context, const LOAD_STATEMENT &statement);
  // Load every section cut so far, and wait for them.
  int (*flush)(void *context);
  // The script cannot be cut from here on: load the sections cut so far in
  // script order on the main connection (reason for the warning).
  int (*serial)(void *context, const char *reason);
  void *context;
};

class LoadCut {
 public:
  explicit LoadCut(LOAD_CUT_SINK sink);

  // One statement of the script, in order; its character set for names.
  int feed(const LOAD_STATEMENT &statement, const CHARSET_INFO *cs);

  // The end of the script.
  int finish();

 private:
  struct Held {
    std::string text;
    unsigned long line;
    load_statement_kind kind;
  };
  enum phase { HEADER, OUTSIDE, TABLES };

  int flush_held(size_t from, size_t to, bool to_section);
  int end_tables();
  int go_serial(const char *reason, const LOAD_STATEMENT &statement);
  bool belongs_to_section(const LOAD_STATEMENT_INFO &info) const;
  size_t split_point() const;

  LOAD_CUT_SINK sink_;
  phase phase_ = HEADER;
  bool serial_ = false;
  bool keys_unchecked_ = false;  // the header switched foreign_key_checks off
  bool trigger_seen_ = false;    // the current section created a trigger
  std::string table_;            // the current section's table
  std::string use_;              // the script's last USE statement
  std::vector<Held> held_;       // settings not placed yet
};

#endif  // LOAD_CUT_INCLUDED
