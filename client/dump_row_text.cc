/*
  The row path of vexdbdump: value rendering and extended-INSERT batching.
  Values are rendered at a cursor into the row output buffer, whose room
  is made once per row for the worst case.
*/
#include "dump_row_text.h"

#include <cstdint>
#include <cstring>

#include "dump_globals.h"
#include "zq_assert.h"

namespace {

// Worst-case room a value of `length` bytes takes in the row text: every
// byte escaped to two, the quotes, "_binary ", the separator, and the
// terminator the escaping adds.
constexpr size_t value_room(size_t length) { return length * 2 + 16; }

inline char *put(char *to, const char *text, size_t length) {
  memcpy(to, text, length);
  return to + length;
}

// A number as the server sent it: most are a few bytes, copied here with
// at most two loads and two stores each (overlapping when the length is
// not a power of two) rather than through a call of memcpy.  Reads and
// writes only the value's own bytes.
inline char *put_number(char *to, const char *value, size_t length) {
  if (length >= 8 && length <= 16) {
    uint64_t head, tail;
    memcpy(&head, value, 8);
    memcpy(&tail, value + length - 8, 8);
    memcpy(to, &head, 8);
    memcpy(to + length - 8, &tail, 8);
  } else if (length >= 4 && length < 8) {
    uint32_t head, tail;
    memcpy(&head, value, 4);
    memcpy(&tail, value + length - 4, 4);
    memcpy(to, &head, 4);
    memcpy(to + length - 4, &tail, 4);
  } else if (length > 0 && length < 4) {
    to[0] = value[0];
    to[length / 2] = value[length / 2];
    to[length - 1] = value[length - 1];
  } else {
    memcpy(to, value, length);
  }
  return to + length;
}

// Whether a number's text is "inf", "nan" or the like: a digit first is
// the common answer, known without the character table.
inline bool is_non_finite(const char *value) {
  const unsigned first = static_cast<unsigned char>(value[0]);
  return first - '0' >= 10 && is_non_finite_number(value);
}

inline char *put_escaped(char *to, const ZQ_ESCAPER *escaper, const char *value, size_t length) {
  *to++ = '\'';
  to += zq_escape(escaper, to, value, length);
  *to++ = '\'';
  return to;
}

// Renders one present value.  REQUIRES: value_class is one of the rendered
// classes (put_row_values skips generated columns before it gets here).
inline char *put_value(char *to, const ROW_LAYOUT *layout, dump_value_class value_class,
                       const char *value, size_t length, bool extended) {
  ZQ_ASSERT(value_class != VALUE_SKIPPED && value_class <= VALUE_TEXT);
  if (extended && length == 0) return put(to, "''", 2);
  switch (value_class) {
    case VALUE_NUMBER:
    case VALUE_OLD_DECIMAL:
      if (is_non_finite(value)) return put(to, "NULL", 4);
      // A value of a numeric column goes into the script bare only when it
      // reads as a number; anything else a server sends there is quoted
      // text, so that it cannot end the value list or add a statement.
      if (!is_number_text(value, length)) return put_escaped(to, &layout->escaper, value, length);
      if (value_class == VALUE_NUMBER) return put_number(to, value, length);
      *to++ = '\'';
      to = put(to, value, length);
      *to++ = '\'';
      return to;
    case VALUE_BINARY:
      if (layout->hex_blob && length) {
        char *digits = put(to, "0x", 2);
        return digits + zq_hex_upper(digits, value, length);
      }
      return put_escaped(put(to, "_binary ", 8), &layout->escaper, value, length);
    case VALUE_TEXT:
    case VALUE_SKIPPED:
      break;
  }
  return put_escaped(to, &layout->escaper, value, length);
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
                     const bool *real_columns, const VEXDB *connection) {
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
  const bool no_backslash = connection->server_status & STATUS_NO_BACKSLASH_ESCAPES;
  zq_escaper_init(&layout->escaper, connection->charset, no_backslash ? '\'' : 0);
  layout->hex_blob = opt_hex_blob;
}

bool is_number_text(const char *value, size_t length) {
  const char *p = value, *end = value + length;
  auto digits = [&p, end] {
    const char *from = p;
    while (p < end && *p >= '0' && *p <= '9') p++;
    return p > from;
  };
  if (p < end && (*p == '-' || *p == '+')) p++;
  bool mantissa = digits();
  if (p < end && *p == '.') {
    p++;
    mantissa = digits() || mantissa;
  }
  if (!mantissa) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    if (p < end && (*p == '-' || *p == '+')) p++;
    if (!digits()) return false;
  }
  return p == end;
}

bool is_non_finite_number(const char *value) {
  const uchar first = static_cast<uchar>(value[0]);
  return zq_isalpha(charset_info, first) ||
         (first == '-' && zq_isalpha(charset_info, static_cast<uchar>(value[1])));
}

size_t row_values_room(const ROW_LAYOUT *layout, VEXDB_ROW row, const unsigned long *lengths) {
  // The escaper's slack once: what follows a value is room of its own.
  size_t room = 2 + ZQ_ESCAPE_SLACK;
  for (unsigned i = 0; i < layout->columns; i++) room += value_room(row[i] ? lengths[i] : 0);
  return room;
}

char *put_row_values(char *to, const ROW_LAYOUT *layout, VEXDB_ROW row,
                     const unsigned long *lengths, bool extended) {
  bool first = true;
  for (unsigned i = 0; i < layout->columns; i++) {
    dump_value_class value_class = layout->classes[i];
    if (value_class == VALUE_SKIPPED) continue;
    if (extended && first)
      *to++ = '(';
    else if (!first)
      *to++ = ',';
    first = false;
    if (!row[i])
      to = put(to, "NULL", 4);
    else
      to = put_value(to, layout, value_class, row[i], lengths[i], extended);
  }
  return to;
}

void start_insert_batch(INSERT_BATCH *batch, size_t limit, size_t prefix_length) {
  batch->limit = limit;
  batch->total_length = limit;
  batch->init_length = prefix_length + 4;
  batch->open = false;
}

void add_row_to_batch(INSERT_BATCH *batch, ROW_OUTPUT *out, const DYNAMIC_STRING *prefix,
                      const ROW_LAYOUT *layout, VEXDB_ROW row, const unsigned long *lengths) {
  // The row is rendered as if it joined the open statement, after a ",";
  // the first row of a new statement is moved to make room for the end of
  // the old one and the prefix, which happens once per statement.
  char *start = row_output_reserve(out, row_values_room(layout, row, lengths) + prefix->length + 3);
  const bool joins_open = batch->open;
  char *row_text = joins_open ? start + 1 : put(start, prefix->str, prefix->length);
  char *end = put_row_values(row_text, layout, row, lengths, true);
  *end++ = ')';
  const size_t row_length = static_cast<size_t>(end - row_text);
  const size_t room = row_length + 2;
  if (joins_open && batch->total_length + room < batch->limit) {
    batch->total_length += room;
    *start = ',';
  } else {
    if (joins_open) {
      memmove(start + 2 + prefix->length, row_text, row_length);
      put(put(start, ";\n", 2), prefix->str, prefix->length);
      end = start + 2 + prefix->length + row_length;
    }
    batch->open = true;
    batch->total_length = room + batch->init_length;
  }
  row_output_commit(out, end);
}

void add_rendered_rows_to_batch(INSERT_BATCH *batch, ROW_OUTPUT *out, const DYNAMIC_STRING *prefix,
                                const char *text, const uint32 *row_lengths, size_t rows) {
  // Rows that join the open statement are written as they stand, "," and
  // all, in one run; a row that starts a statement ends the run.
  const char *run = text;
  for (size_t r = 0; r < rows; r++) {
    const size_t row_length = row_lengths[r];
    const size_t room = row_length + 2;
    if (batch->open && batch->total_length + room < batch->limit) {
      batch->total_length += room;
    } else {
      row_output_piece(out, run, static_cast<size_t>(text - run));
      if (batch->open) row_output_piece(out, ";\n", 2);
      row_output_piece(out, prefix->str, prefix->length);
      run = text + 1;
      batch->open = true;
      batch->total_length = room + batch->init_length;
    }
    text += 1 + row_length;
  }
  row_output_piece(out, run, static_cast<size_t>(text - run));
}

void end_insert_batch(INSERT_BATCH *batch, ROW_OUTPUT *out) {
  if (!batch->open) return;
  row_output_commit(out, put(row_output_reserve(out, 2), ";\n", 2));
  batch->open = false;
}

size_t row_statement_room(const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout, VEXDB_ROW row,
                          const unsigned long *lengths) {
  return row_values_room(layout, row, lengths) + prefix->length + 3;
}

char *put_row_statement(char *to, const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout,
                        VEXDB_ROW row, const unsigned long *lengths) {
  to = put_row_values(put(to, prefix->str, prefix->length), layout, row, lengths, false);
  return put(to, ");\n", 3);
}

void add_row_statement(ROW_OUTPUT *out, const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout,
                       VEXDB_ROW row, const unsigned long *lengths) {
  char *to = row_output_reserve(out, row_statement_room(prefix, layout, row, lengths));
  row_output_commit(out, put_row_statement(to, prefix, layout, row, lengths));
}
