/*
  The row path's output buffer: one write call per full buffer, checked
  at once.
*/
#include "dump_row_output.h"

#include <unistd.h>

#include <cerrno>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_result_file.h"
#include "zq_assert.h"

void row_output_open(ROW_OUTPUT *out, FILE *file) {
  out->file = file;
  out->piece_count = 0;
  init_dynamic_string_checked(&out->text, "", ROW_OUTPUT_SIZE, ROW_OUTPUT_SIZE);
}

void row_output_close(ROW_OUTPUT *out) {
  row_output_flush(out);
  dynstr_free(&out->text);
}

namespace {

// Writes the bytes to the stream's descriptor itself, after what the
// stream holds, so that a full buffer is one write call: stdio would
// first top up its own small buffer and write that apart.  A stream of
// the dump's own (the gathering or a compressed result stream) takes
// them as pieces; any other stream without a descriptor gets them
// through fwrite.  A failed write ends the run at once, as check_io does
// for the stream.
void write_pieces(FILE *file, iovec *pieces, int count) {
  if (result_file_write_pieces(file, pieces, count)) return;
  const int fd = fileno(file);
  if (fd < 0 || fflush(file) != 0) {
    for (int i = 0; i < count; i++) fwrite(pieces[i].iov_base, 1, pieces[i].iov_len, file);
    return;
  }
  if (write_iovecs(fd, pieces, count)) die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
}

}  // namespace

void row_output_flush(ROW_OUTPUT *out) {
  if (out->text.length) {
    ZQ_ASSERT(out->piece_count == 0);
    out->pieces[0] = {out->text.str, out->text.length};
    out->piece_count = 1;
  }
  if (out->piece_count) write_pieces(out->file, out->pieces, out->piece_count);
  out->piece_count = 0;
  out->text.length = 0;
  check_io(out->file);
}

void row_output_piece(ROW_OUTPUT *out, const char *bytes, size_t length) {
  if (!length) return;
  if (out->text.length || out->piece_count == ROW_OUTPUT_PIECES) row_output_flush(out);
  out->pieces[out->piece_count++] = {const_cast<char *>(bytes), length};
}

char *row_output_reserve(ROW_OUTPUT *out, size_t room) {
  if (out->piece_count) row_output_flush(out);
  if (out->text.max_length - out->text.length < room) {
    row_output_flush(out);
    dynstr_realloc_checked(&out->text, room);
  }
  return out->text.str + out->text.length;
}
