/*
  The output of the row path: rows are rendered straight into one large
  buffer of its own and handed to the dump's stream with one fwrite per
  full buffer, so a row costs no stdio call and the stream (whose own
  buffer is then mostly passed by) sees blocks of about a mebibyte.  The
  bytes still go through the FILE*, whatever kind of stream it is.

  Whoever writes to the stream by other means first calls
  row_output_flush, so the order of the output is kept.
*/
#ifndef DUMP_ROW_OUTPUT_INCLUDED
#define DUMP_ROW_OUTPUT_INCLUDED

#include <cstddef>
#include <cstdio>

#include "zq_sys.h"

// Size of the buffer; it only grows for a single row longer than this.
constexpr size_t ROW_OUTPUT_SIZE = 1024 * 1024;

struct ROW_OUTPUT {
  FILE *file;
  DYNAMIC_STRING text;  // what is buffered
};

// Starts an empty buffer for `file`.  Ends the run when memory is short.
void row_output_open(ROW_OUTPUT *out, FILE *file);

// Writes what is buffered and frees the buffer.
void row_output_close(ROW_OUTPUT *out);

// Writes what is buffered with one fwrite and checks the stream: a write
// error ends the run with status 5 at once (check_io).
void row_output_flush(ROW_OUTPUT *out);

// Returns where the next bytes go, with room for at least `room` of them:
// the buffer is written out first when they would not fit, and grows
// when a single piece is larger than it.
char *row_output_reserve(ROW_OUTPUT *out, size_t room);

// Takes the bytes up to `end` (a cursor into the room last reserved).
inline void row_output_commit(ROW_OUTPUT *out, const char *end) {
  out->text.length = static_cast<size_t>(end - out->text.str);
}

#endif  // DUMP_ROW_OUTPUT_INCLUDED
