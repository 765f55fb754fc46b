/*
  One connection of vexdbload and the statements sent on it: each is one
  query, its results read and dropped; a refusal or a lost connection is
  reported with the script's name and line.  Messages of every thread go
  through load_message, one whole line at a time.
*/
#ifndef LOAD_SESSION_INCLUDED
#define LOAD_SESSION_INCLUDED

#include "load_scanner.h"
#include "vexdb.h"

enum load_send_result {
  LOAD_SENT,     // the server ran the statement
  LOAD_REFUSED,  // the server refused it (reported)
  LOAD_LOST      // the connection failed: lost, or a reply not understood (reported)
};

// Prints "vexdbload: " and the formatted line on standard error, whole,
// after the progress line is erased.
void load_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Opens a connection in `record` with the connection options and the
// default database of --database.  Returns it, or null after reporting
// the refusal (the record is closed).
VEXDB *load_connect(VEXDB *record);

// Sends one statement of the script `file` and reads its results.
load_send_result load_send(VEXDB *connection, const char *file, const LOAD_STATEMENT &statement);

// Sends a statement of the loader's own making (USE of a worker).
load_send_result load_send_text(VEXDB *connection, const char *file, unsigned long line,
                                const char *text);

// Sends one statement as the run's rules want it: a refusal ends the run
// unless --force is on, a lost connection always does.  Counts the
// statement for the progress line.  Returns 0 to go on, 1 to end the run;
// a refusal or a loss makes *failed true, a loss also *lost.
int load_run(VEXDB *connection, const char *file, const LOAD_STATEMENT &statement, bool *failed,
             bool *lost);

#endif  // LOAD_SESSION_INCLUDED
