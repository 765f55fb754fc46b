/*
  The row path of vexdbdump: value rendering and extended-INSERT batching.
  Values are escaped directly into the row buffer, whose room is made
  once per value for the worst case, so the buffer only grows while rows
  get longer than any seen before.
*/
#include "dump_row_text.h"

#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"

namespace {

// Worst-case room a value of `length` bytes takes in the row text: every
// byte escaped to two, the quotes, "_binary ", the separator, and the
// terminator the escaping adds.
constexpr size_t value_room(size_t length) { return length * 2 + 16; }

inline void put(DYNAMIC_STRING *out, const char *text, size_t length) {
  memcpy(out->str + out->length, text, length);
  out->length += length;
}

inline void put_char(DYNAMIC_STRING *out, char c) { out->str[out->length++] = c; }

inline void put_escaped(DYNAMIC_STRING *out, const char *value, size_t length) {
  put_char(out, '\'');
  out->length += vexdb_real_escape_string_quote(vexdb, out->str + out->length, value, length, '\'');
  put_char(out, '\'');
}

inline void put_hex(DYNAMIC_STRING *out, const char *value, size_t length) {
  put(out, "0x", 2);
  out->length += vexdb_hex_string(out->str + out->length, value, length);
}

// Renders one present value.
inline void put_value(DYNAMIC_STRING *out, dump_value_class value_class, const char *value,
                      size_t length, bool extended) {
  if (extended && length == 0) {
    put(out, "''", 2);
    return;
  }
  switch (value_class) {
    case VALUE_NUMBER:
    case VALUE_OLD_DECIMAL:
      if (is_non_finite_number(value)) {
        put(out, "NULL", 4);
      } else if (value_class == VALUE_OLD_DECIMAL) {
        put_char(out, '\'');
        put(out, value, length);
        put_char(out, '\'');
      } else {
        put(out, value, length);
      }
      return;
    case VALUE_BINARY:
      if (opt_hex_blob && length) {
        put_hex(out, value, length);
      } else {
        put(out, "_binary ", 8);
        put_escaped(out, value, length);
      }
      return;
    case VALUE_TEXT:
    case VALUE_SKIPPED:
      put_escaped(out, value, length);
      return;
  }
}

}  // namespace

bool is_binary_column(const VEXDB_FIELD *field) {
  if (field->charsetnr != BINARY_CHARSET_NUMBER) return false;
  switch (field->type) {
    case VEXDB_TYPE_STRING:
    case VEXDB_TYPE_BIT:
    case VEXDB_TYPE_VAR_STRING:
    case VEXDB_TYPE_VARCHAR:
    case VEXDB_TYPE_BLOB:
    case VEXDB_TYPE_LONG_BLOB:
    case VEXDB_TYPE_MEDIUM_BLOB:
    case VEXDB_TYPE_TINY_BLOB:
    case VEXDB_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

void make_row_layout(ROW_LAYOUT *layout, const VEXDB_FIELD *fields, unsigned columns,
                     const bool *real_columns) {
  layout->columns = columns;
  for (unsigned i = 0; i < columns; i++) {
    const VEXDB_FIELD *field = &fields[i];
    dump_value_class value_class;
    if (!real_columns[i])
      value_class = VALUE_SKIPPED;
    else if (field->flags & FIELD_IS_NUMERIC)
      value_class = field->type == VEXDB_TYPE_DECIMAL ? VALUE_OLD_DECIMAL : VALUE_NUMBER;
    else if (is_binary_column(field))
      value_class = VALUE_BINARY;
    else
      value_class = VALUE_TEXT;
    layout->classes[i] = value_class;
  }
}

bool is_non_finite_number(const char *value) {
  const uchar first = static_cast<uchar>(value[0]);
  return zq_isalpha(charset_info, first) ||
         (first == '-' && zq_isalpha(charset_info, static_cast<uchar>(value[1])));
}

void append_row_values(DYNAMIC_STRING *out, const ROW_LAYOUT *layout, VEXDB_ROW row,
                       const unsigned long *lengths, bool extended) {
  bool first = true;
  for (unsigned i = 0; i < layout->columns; i++) {
    dump_value_class value_class = layout->classes[i];
    if (value_class == VALUE_SKIPPED) continue;
    size_t length = row[i] ? lengths[i] : 0;
    dynstr_realloc_checked(out, value_room(length));
    if (extended && first)
      put_char(out, '(');
    else if (!first)
      put_char(out, ',');
    first = false;
    if (!row[i])
      put(out, "NULL", 4);
    else
      put_value(out, value_class, row[i], length, extended);
  }
  out->str[out->length] = '\0';
}

void start_insert_batch(INSERT_BATCH *batch, size_t limit, size_t prefix_length) {
  batch->limit = limit;
  batch->total_length = limit;
  batch->init_length = prefix_length + 4;
  batch->open = false;
}

void add_row_to_batch(INSERT_BATCH *batch, FILE *file, const DYNAMIC_STRING *prefix,
                      const char *row_text, size_t row_length) {
  size_t room = row_length + 2;
  if (batch->total_length + room < batch->limit) {
    batch->total_length += room;
    fputc(',', file);
  } else {
    if (batch->open) fputs(";\n", file);
    batch->open = true;
    fwrite(prefix->str, 1, prefix->length, file);
    batch->total_length = room + batch->init_length;
  }
  fwrite(row_text, 1, row_length, file);
  check_io(file);
}
