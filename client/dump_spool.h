/*
  Spools of vexdbdump: a stdio stream that keeps what is written to it, so
  that a worker of --parallel can render a table's section while the writer
  is still busy with the sections before it.

  A spool keeps up to a bound of bytes in memory; past the bound (or when
  it is told to give its memory up) it moves them to a temporary file and
  writes on there.  The file is created in the private temporary directory
  without a name (or unlinked at once), so it disappears with its
  descriptor whatever way the process ends; the directory itself is
  removed at exit, and by the handler of a signal that ends the run.
*/
#ifndef DUMP_SPOOL_INCLUDED
#define DUMP_SPOOL_INCLUDED

#include <cstddef>
#include <cstdio>

struct DUMP_SPOOL;

// Creates the private temporary directory (mode 0700) inside `parent`, or
// inside $TMPDIR or /tmp when parent is null, and arranges for it to be
// removed at exit.  Returns 0, or the errno of the failure.  REQUIRES:
// called once, before the first spool_open.
int spool_make_directory(const char *parent);

// Removes the private temporary directory, if one was made.  Called at exit
// on every way out; the spools have unlinked their files already.
void spool_remove_directory();

// The same from a signal handler: only calls that are safe there.
void spool_remove_directory_at_signal();

// A new empty spool keeping up to memory_bound bytes in memory.  Returns
// null when it cannot be had (errno set).
DUMP_SPOOL *spool_open(size_t memory_bound);

// The stream that writes into the spool.  A failed write (the temporary file
// could not be made or written) sets the stream's error indicator, which
// check_io reports.
FILE *spool_stream(DUMP_SPOOL *spool);

// A new temporary file in the private temporary directory, without a name
// (or unlinked at once): its descriptor, or -1 with errno set.
int spool_temporary_file();

// Moves the bytes held in memory to the temporary file, so that a finished
// spool that waits for its turn holds no memory.  Returns 0, or -1 with
// errno set.
int spool_release_memory(DUMP_SPOOL *spool);

// Bytes written so far (after fflush of the stream).
size_t spool_size(const DUMP_SPOOL *spool);

// Bytes held in memory now.
size_t spool_memory(const DUMP_SPOOL *spool);

// Flushes the stream and copies every byte written into `to`, in order.
// Returns 0, or -1 when reading the spool failed (errno set); a write error
// on `to` is left in its error indicator.
int spool_copy(DUMP_SPOOL *spool, FILE *to);

// Closes the stream and releases the memory and the file.
void spool_close(DUMP_SPOOL *spool);

#endif  // DUMP_SPOOL_INCLUDED
