/*
  The progress line of vexdbload (--progress): one status line on standard
  error that overwrites itself while the scripts load, and is erased
  before any other message and at the end.  It shows the script, the
  statements sent, the bytes of the script read, the table being loaded
  (or how many tables the workers of --parallel are loading) and MiB per
  second.  It is drawn only when standard error is a terminal; by default
  it is on there unless --verbose is, and --progress or --skip-progress
  decide otherwise.
*/
#ifndef LOAD_PROGRESS_INCLUDED
#define LOAD_PROGRESS_INCLUDED

#include <cstddef>

// Decides whether the line is drawn in this run.
void load_progress_start();

// True when the line is drawn in this run.
bool load_progress_on();

// The script being read.
void load_progress_script(const char *name);

// Bytes of the script read so far.
void load_progress_offset(unsigned long long bytes);

// One statement of `bytes` bytes was sent (by any thread).
void load_progress_sent(size_t bytes);

// The table being loaded on the main connection ("" for none), or the
// number of tables the workers are loading (name null).
void load_progress_table(const char *name, unsigned tables = 0);

// Redraws the line when it is due (a few times a second at most).
void load_progress_tick();

// Prints one message line on standard error, the line erased first.
void load_progress_print(const char *line);

// Erases the line and draws no more.
void load_progress_end();

#endif  // LOAD_PROGRESS_INCLUDED
