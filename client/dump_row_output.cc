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

void row_output_open(ROW_OUTPUT *out, FILE *file) {
  out->file = file;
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
// the dump's own (a compressed result file) has no descriptor and gets
// them through fwrite.  A failed write ends the run at once, as check_io
// does for the stream.
void write_buffer(FILE *file, const char *bytes, size_t length) {
  const int fd = fileno(file);
  if (fd < 0 || fflush(file) != 0) {
    fwrite(bytes, 1, length, file);
    return;
  }
  while (length) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

void row_output_flush(ROW_OUTPUT *out) {
  if (out->text.length) write_buffer(out->file, out->text.str, out->text.length);
  out->text.length = 0;
  check_io(out->file);
}

char *row_output_reserve(ROW_OUTPUT *out, size_t room) {
  if (out->text.max_length - out->text.length < room) {
    row_output_flush(out);
    dynstr_realloc_checked(&out->text, room);
  }
  return out->text.str + out->text.length;
}
