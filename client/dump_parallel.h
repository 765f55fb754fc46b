/*
  Parallel table pass of vexdbdump (--parallel=N).

  N worker threads, each with a connection of its own opened with the same
  options as the main one, render the sections of the tables (structure,
  rows, triggers) with the same steps as the serial dump, each into a spool
  (dump_spool.h).  The main thread hands a database's tables out largest
  first and writes the finished sections in the serial order, so the output
  is the serial dump's byte for byte; everything outside the tables stays
  on the main connection in its place.  With --split-rows a big table is
  read in key ranges by several workers (dump_split.h); its ranges are
  handed out in key order among the tables, at most N ahead of the writer.

  Consistency: the main connection holds the global read lock while every
  worker opens its consistent-snapshot transaction; only then are the
  coordinates read and the lock given up (with --lock-all-tables it is held
  to the end).  A worker's failure ends the run as the serial dump would at
  that table: its partial section, its messages and its status are written
  when the writer reaches it, the other workers are stopped first.
*/
#ifndef DUMP_PARALLEL_INCLUDED
#define DUMP_PARALLEL_INCLUDED

#include <cstddef>

#include "zq_sys.h"

// Largest value of --parallel.
constexpr uint DUMP_MAX_PARALLEL = 64;

// Memory a worker may hold while it renders a section: its spool, the row
// buffer the rows are rendered into before they reach the spool, and its
// connection.  The peak of a dump with N workers is within N times this of
// the serial dump's.
constexpr size_t DUMP_WORKER_MEMORY = 4 * 1024 * 1024;

// The rule of the option stage: --parallel above 1 needs --single-transaction
// or --lock-all-tables (or an option that implies one).  Also makes the
// private temporary directory.  Returns 0, or 1 after printing the refusal.
int check_parallel_rules();

// True when the table pass runs on workers (--parallel above 1).
bool parallel_dump_wanted();

// Makes the worker threads, which wait for start_parallel_workers: called
// before the dump's first byte, so that a run that cannot have a single
// thread ends before any output ("Couldn't start the workers of
// --parallel", status 2).  When only some threads can be made, one warning
// says how many, and the run goes on with those.  Does nothing when
// --parallel is 1.
void make_parallel_workers();

// Starts the workers: each connects and opens its snapshot.  REQUIRES: the
// main connection holds the global read lock.  Returns 0 (also when
// --parallel is 1); a worker that fails ends the run with its message and
// status.
int start_parallel_workers();

// Takes a table of the current database for the workers.  False when the
// dump is serial: the caller then dumps the table itself.
bool queue_parallel_table(const char *table, const char *database);

// Hands the tables taken out and writes their sections in the order they
// were taken; returns when every one is written.  Does nothing when none
// was taken.
void write_parallel_tables();

// The normal end of the table pass: the workers finish, close their
// connections and are joined; the private temporary directory goes.  Does
// nothing when no worker was started.
void end_parallel_dump();

// The error exit of the main thread: the busy workers are cut off from the
// server, and the call returns once every worker has finished or parked, so
// that the process can release what they used.  Does nothing in a worker,
// when no worker was started, or when they were stopped already.
void stop_parallel_workers();

// True in a worker thread.
bool in_parallel_worker();

struct SplitTable;

// In the worker that renders a split table's head (dump_split.h): the
// table's ranges are planned and may be handed out.
void hand_out_split_ranges(SplitTable *table);

// The end of a worker whose section (or start) cannot go on: keeps what it
// wrote, hands exit_status to the writer and parks the thread until the
// process ends.  REQUIRES: in_parallel_worker().
[[noreturn]] void end_parallel_worker(int exit_status);

#endif  // DUMP_PARALLEL_INCLUDED
