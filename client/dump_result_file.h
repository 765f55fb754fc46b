/*
  The result file of vexdbdump (--result-file): a plain file, or, when its
  name ends in ".gz" or ".zst", a gzip or zstd stream written through zlib
  or libzstd; and the stream in front of plain output that gathers it into
  large writes.

  Each is an ordinary stdio stream (made with fopencookie), so every writer
  of the dump keeps writing to md_result_file as it does for a plain file;
  the stream gathers or compresses in fixed buffers as the bytes arrive
  (compression on several threads), so memory stays flat whatever the size
  of the dump.  The writeback of a regular file is started as it is
  written.  Standard output is never compressed.
*/
#ifndef DUMP_RESULT_FILE_INCLUDED
#define DUMP_RESULT_FILE_INCLUDED

#include <sys/uio.h>

#include <cstdio>

// --compress-level: the level of a compressed result file; each library's
// own default while the option is not given.
extern int opt_compress_level;
extern bool opt_compress_level_given;

struct zq_option;

// The action of --compress-level in the option table: notes that it was
// given.
void note_compress_level(const zq_option *opt, char *argument);

// Compression threads of a compressed result file besides the thread
// that writes: one fewer than the processors this process may run on.
unsigned compression_threads();

// Tests: the compression threads to use instead (-1: by the processors),
// and a zstd stream whose workers cannot be had (it compresses on the
// writing thread instead).
extern int result_file_threads;
extern bool result_file_workers_fail;

// writev(2) until every piece is written (the pieces are used up).
// Returns 0, or -1 with errno set.
int write_iovecs(int fd, iovec *pieces, int count);

// Opens the result file `name` for writing (created or truncated); the
// compression follows the name's ending.  Returns the stream, or null after
// the runtime reported why the file cannot be created.
FILE *open_result_file(const char *name);

// A stream that writes through to `file`, gathering what is written into
// writes of at least 256 KiB, and counts the bytes (for the progress line);
// `file` itself when it is such a stream or a compressed one already, or
// when there is no memory for another stream.  `file` is closed with the
// new stream unless it is standard output.
FILE *counted_result_file(FILE *file);

// The stream the dump writes its output to, for `file` (standard output or
// a result file): a terminal as it is, so that a reader sees each line as
// it comes; anything else through counted_result_file.  The runtime's
// messages then flush the output first, as the dump's own do.
FILE *gather_output(FILE *file);

// Writes out what a stream of this file gathers or holds in its stdio
// buffer (a compressed one hands it to its compressor).  A failed write
// stays with the stream (result_file_failed).  Returns 0, or -1.
int flush_result_file(FILE *file);

// Before a message on standard error: the output written to standard
// output so far goes out first (when called on the thread that writes it).
void flush_output_before_message();

// Whether a write of a stream of this file failed where no stdio call
// could see it (while draining or writing pieces); sets errno to its
// error.  check_io asks.
bool result_file_failed(FILE *file);

// Hands the pieces to a stream of this file after what its stdio buffer
// holds, without a copy through stdio (the plain stream copies them into
// what it gathers only when they fit).  A failure stays with the stream.
// Returns false when `file` is no such stream.
bool result_file_write_pieces(FILE *file, iovec *pieces, int count);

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
