/*
  The result file of vexdbdump (--result-file): a plain file, or, when its
  name ends in ".gz" or ".zst", a gzip or zstd stream written through zlib
  or libzstd.

  A compressed result file is an ordinary stdio stream (made with
  fopencookie), so every writer of the dump keeps writing to md_result_file
  as it does for a plain file; the stream compresses in fixed buffers as
  the bytes arrive, so memory stays flat whatever the size of the dump.
  Standard output is never compressed.
*/
#ifndef DUMP_RESULT_FILE_INCLUDED
#define DUMP_RESULT_FILE_INCLUDED

#include <cstdio>

// --compress-level: the level of a compressed result file; each library's
// own default while the option is not given.
extern int opt_compress_level;
extern bool opt_compress_level_given;

struct zq_option;

// The action of --compress-level in the option table: notes that it was
// given.
void note_compress_level(const zq_option *opt, char *argument);

// Opens the result file `name` for writing (created or truncated); the
// compression follows the name's ending.  Returns the stream, or null after
// the runtime reported why the file cannot be created.
FILE *open_result_file(const char *name);

// A stream that writes through to `file` and counts the bytes (for the
// progress line); `file` itself when it counts already, or when there is no
// memory for another stream.  `file` is closed with the new stream unless it
// is standard output.
FILE *counted_result_file(FILE *file);

// Bytes written to a stream of open_result_file or counted_result_file so
// far (less what waits in its stdio buffer); 0 for any other stream.
unsigned long long result_file_bytes(FILE *file);

// Checks --compress-level against the compression of the open result file.
// The level only counts for a compressed result file.  Returns 0, or 1
// after printing the refusal on standard error.
int check_compress_level();

// Flushes `file` and forces what reached its file to stable storage (for a
// compressed stream, the file below it).  EBADF, EINVAL and EROFS count as
// success, so a pipe or terminal passes.  Returns 0, or non-zero on failure.
int sync_result_file(FILE *file);

// Ends a stream of open_result_file or counted_result_file: compresses what
// is left, writes the trailer and closes (standard output: flushes) the file
// below it, checking each step.  Does nothing for any other stream.
// Returns 0, or -1 with errno set.
int finish_result_file(FILE *file);

// Closes a result stream (never standard output) without looking at the
// result; a compressed stream that was not finished is ended first, so a
// dump cut short still decompresses to what was written.
void close_result_file(FILE *file);

#endif  // DUMP_RESULT_FILE_INCLUDED
