/*
  The row path's output buffer: one fwrite per full buffer, checked at
  once.
*/
#include "dump_row_output.h"

#include "dump_errors.h"
#include "dump_output.h"

void row_output_open(ROW_OUTPUT *out, FILE *file) {
  out->file = file;
  init_dynamic_string_checked(&out->text, "", ROW_OUTPUT_SIZE, ROW_OUTPUT_SIZE);
}

void row_output_close(ROW_OUTPUT *out) {
  row_output_flush(out);
  dynstr_free(&out->text);
}

void row_output_flush(ROW_OUTPUT *out) {
  if (out->text.length) fwrite(out->text.str, 1, out->text.length, out->file);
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
