/*
  The parallel load of one script (--parallel above 1): the sink of the
  cut (load_cut.h) that runs the main connection's statements at once,
  keeps the sections of the tables in a spool file until the cut says they
  are complete, and then loads them over the connections, largest first:
  the main connection and --parallel minus one workers, each on a thread
  and a connection of its own, made at the first load of sections.  A
  worker replays the header's settings on its connection as soon as it is
  connected, and the script's USE statement before a section that follows
  another USE than its connection ran.

  A refused statement under --force is reported and the load goes on;
  otherwise, and after a lost connection, every connection stops before
  its next statement and the run ends.  A worker thread that cannot be
  made leaves the load to fewer connections, with a warning.
*/
#ifndef LOAD_PARALLEL_INCLUDED
#define LOAD_PARALLEL_INCLUDED

#include "load_cut.h"
#include "vexdb.h"

struct LOAD_PARALLEL;

// The state of a parallel load over `main`.  Null when there is no memory
// or spool file for it (reported).
LOAD_PARALLEL *load_parallel_open(VEXDB *main);

// The script the next statements come from (for the messages); the cut
// is finished at the end of each script, so no section spans two.
void load_parallel_file(LOAD_PARALLEL *load, const char *file);

// The sink to give the cut.
LOAD_CUT_SINK load_parallel_sink(LOAD_PARALLEL *load);

// The exit status so far (0, or 2 after a refused statement or a lost
// connection).
int load_parallel_status(const LOAD_PARALLEL *load);

// True when the main connection was lost.
bool load_parallel_main_lost(const LOAD_PARALLEL *load);

// Stops the workers, closes their connections and releases the state.
void load_parallel_close(LOAD_PARALLEL *load);

#endif  // LOAD_PARALLEL_INCLUDED
