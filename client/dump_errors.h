/*
  Error routines of vexdbdump.

  Every step of the dump reports a failure through these routines, which
  print it, record the first exit status and then either end the process or,
  under --force or --ignore-error, return so that the caller can skip what
  failed.  All messages are one line on standard error (or the --log-error
  file): the program name, ": " and the message.
*/
#ifndef DUMP_ERRORS_INCLUDED
#define DUMP_ERRORS_INCLUDED

#include <cstddef>

#include "vexdb.h"
#include "zq_sys.h"

// Prints the message (cut to 1000 bytes), switches --force and
// --ignore-error off, records error_num unless a status was recorded
// already, closes the connection, releases everything and exits with
// error_num.  Never returns.
[[noreturn]] void die(int error_num, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Prints the message as die does and records error_num unless a status was
// recorded already.  Returns when --force is on, or when the connection's
// last error number is non-zero and listed by --ignore-error; otherwise
// closes the connection, releases everything and exits with error_num.
void maybe_die(int error_num, const char *format, ...) __attribute__((format(printf, 2, 3)));

// maybe_die without a message.
void maybe_exit(int error_num);

// Records error_num unless a status was recorded already, closes the
// connection, releases everything and exits with error_num: the end of a
// failure that was reported otherwise and cannot be forgiven.  Never
// returns.
[[noreturn]] void exit_with_status(int error_num);

// Where this thread's messages go: standard error (or the --log-error
// file), or, while a worker of --parallel renders a table, the table's own
// message buffer, which the writer copies to standard error in the serial
// order.
extern thread_local FILE *dump_messages;
FILE *message_stream();

// Records `status` as the exit status unless one was recorded already; for
// a failure that was reported otherwise and lets the run go on.
void record_first_error(int status);

// Reports the connection's last error as "Got error: %d: %s %s" with the
// context `when`, through maybe_die with status 2.
void DB_error(VEXDB *connection, const char *when);

// Reports the failed statement `query` with the connection's last error as
// "Couldn't execute '%s': %s (%d)" through maybe_die with status 2.
void report_failed_statement(VEXDB *connection, const char *query);

// True when the connection's last failure came from the client library (a
// lost connection, a malformed reply, no memory) rather than being the
// server's answer.  A step that the server may refuse without harm (an old
// server) still reports such a failure: the answer was never read.
bool is_client_error(VEXDB *connection);

// Sends `query`; when res is non-null, stores the whole result there (null
// on failure).  Returns 0 on success.  On failure reports "Couldn't execute
// '%s': %s (%d)" through maybe_die with status 2 and, when that returns,
// returns 1 so that the caller skips what depended on the statement.
int vexdb_query_with_error_report(VEXDB *connection, VEXDB_RES **res, const char *query);

// With --verbose, prints the formatted text (which begins with "-- ") on
// standard error and flushes it; otherwise does nothing.
void verbose_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The DYNAMIC_STRING operations of the runtime; a failure ends the process
// through die with status 2 ("Couldn't perform DYNAMIC_STRING operation").
void init_dynamic_string_checked(DYNAMIC_STRING *str, const char *init_str, size_t init_alloc,
                                 size_t alloc_increment);
void dynstr_append_checked(DYNAMIC_STRING *dest, const char *src);
void dynstr_set_checked(DYNAMIC_STRING *str, const char *init_str);
void dynstr_append_mem_checked(DYNAMIC_STRING *str, const char *append, size_t length);
void dynstr_realloc_checked(DYNAMIC_STRING *str, size_t additional_size);
// What those operations do when memory is short, for a buffer of the
// dump's own.
[[noreturn]] void die_dynamic_string();

// The end of a run that cannot have the memory it needs: "Couldn't
// allocate memory" through die with status 2.
[[noreturn]] void die_out_of_memory();

// The end of the exception being handled, as run_guarded describes.
[[noreturn]] void die_of_exception();

// Runs body, the whole of a thread's work (the run sequence, a worker of
// --parallel): an exception that would leave it ends the run as a failure
// of that thread instead, std::bad_alloc through die_out_of_memory, any
// other with its text and status 2.  The places that can fail report
// their own failures; this is the net below them.
template <class Body>
void run_guarded(Body body) {
  try {
    body();
  } catch (...) {
    die_of_exception();
  }
}

// Releases what the run holds: the result file unless it is standard
// output, the password, ignore_table, insert_pat, the option-file vector,
// the --ignore-error list; then ends the runtime library.  Each piece is
// released once, so a second call does nothing more.
void free_resources();

#endif  // DUMP_ERRORS_INCLUDED
