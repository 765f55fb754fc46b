/*
  The output of the row path: rows are rendered straight into one large
  buffer of its own, and a full buffer goes out in one write call, so a
  row costs no stdio call and no bytes are copied through the stream's
  own buffer.  A stream with a descriptor is flushed first and written
  through the descriptor; a stream of the dump's own (a compressed result
  file) gets the buffer through fwrite.

  Whoever writes to the stream by other means first calls
  row_output_flush, so the order of the output is kept.

  Rows rendered elsewhere (on the row path's helper threads) are not
  copied in: they are added as pieces that stay where they are, and a
  flush writes them with one gathering write call.
*/
#ifndef DUMP_ROW_OUTPUT_INCLUDED
#define DUMP_ROW_OUTPUT_INCLUDED

#include <sys/uio.h>

#include <cstddef>
#include <cstdio>

#include "zq_sys.h"

// Size of the buffer; it only grows for a single row longer than this.
constexpr size_t ROW_OUTPUT_SIZE = 1024 * 1024;

// Pieces one gathering write takes at most.
constexpr int ROW_OUTPUT_PIECES = 64;

struct ROW_OUTPUT {
  FILE *file;
  DYNAMIC_STRING text;  // what is buffered
  // Bytes held where they are, written before anything buffered after
  // them; while there are any, `text` is empty.
  iovec pieces[ROW_OUTPUT_PIECES];
  int piece_count;
};

// Starts an empty buffer for `file`.  Ends the run when memory is short.
void row_output_open(ROW_OUTPUT *out, FILE *file);

// Writes what is buffered and frees the buffer.
void row_output_close(ROW_OUTPUT *out);

// Writes what is buffered with one write call and checks the stream: a
// write error ends the run with status 5 at once (check_io).
void row_output_flush(ROW_OUTPUT *out);

// Adds `length` bytes at `bytes` to what goes out next, without a copy:
// they must stay as they are until the next row_output_flush (which a
// full set of pieces makes at once).  What is buffered goes out first.
void row_output_piece(ROW_OUTPUT *out, const char *bytes, size_t length);

// Returns where the next bytes go, with room for at least `room` of them:
// the buffer is written out first when they would not fit, and grows
// when a single piece is larger than it.
char *row_output_reserve(ROW_OUTPUT *out, size_t room);

// Takes the bytes up to `end` (a cursor into the room last reserved).
inline void row_output_commit(ROW_OUTPUT *out, const char *end) {
  out->text.length = static_cast<size_t>(end - out->text.str);
}

#endif  // DUMP_ROW_OUTPUT_INCLUDED
