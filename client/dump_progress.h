/*
  The progress line of vexdbdump (--progress): one status line on standard
  error that overwrites itself while the dump runs, and is erased before
  any other message and at the end.

  It shows the database, the table as k of n, the rows written of the
  table's estimated row count (the count of its table status, marked "~";
  left out when the status gives none, 0, or fewer than the rows written),
  the run's rows per second and MiB per second of output, and the time
  since the first table.  It is drawn only when standard error is a
  terminal (and the dump itself is not written to one); by default it is on
  unless --verbose is, and --progress or --skip-progress decide otherwise.  The dump itself is not changed by it.

  The row path pays one decrement per row (progress_row); the clock is read
  once every PROGRESS_CHECK_ROWS rows, and the line is redrawn at most a
  few times a second.
*/
#ifndef DUMP_PROGRESS_INCLUDED
#define DUMP_PROGRESS_INCLUDED

struct zq_option;

// --progress, and whether it was given at all (option file or command line).
extern bool opt_progress;
extern bool opt_progress_given;

// The action of --progress in the option table: notes that it was given.
void note_progress(const zq_option *opt, char *argument);

// Rows between two looks at the clock.
constexpr unsigned PROGRESS_CHECK_ROWS = 512;

// Rows left before the next look at the clock (per thread: the workers of
// --parallel count their own rows).
extern thread_local unsigned progress_rows_to_check;

// True when the line is drawn in this run (decided at the first call:
// standard error a terminal, the dump's output not one, --parallel not
// above 1, and --progress, or neither it nor --verbose).
// The first call that decides yes also routes standard error and the dump's
// output through the progress line's own streams.
bool progress_wanted();

// A database starts; `tables` is the number of its tables that follow.
void progress_database(const char *database, unsigned tables);

// The next table of the current database starts.  Asks the server for the
// table's estimated row count, so REQUIRES: no result is being read from
// the connection.
void progress_table(const char *table);

// Counts rows and redraws the line; called by progress_row.
void progress_check();

// One row has been written.
inline void progress_row() {
  if (--progress_rows_to_check == 0) progress_check();
}

// Erases the line and draws no more; standard error is itself again.
void progress_end();

// What erases the line on the terminal while it may be drawn, else "":
// for a message written straight to standard error's descriptor.  Safe in
// a signal handler.
const char *progress_erase_text();

#endif  // DUMP_PROGRESS_INCLUDED
