/*
  The row path of vexdbdump: how each value of a row is rendered as SQL
  text, and how finished rows are batched into extended INSERT statements
  below the net buffer length.

  This is the hot loop of a dump.  Everything a value's rendering depends
  on is worked out once per table into the row layout: each column's
  class, the escaping routine of the connection's character set and
  backslash mode, the hex form.  A row is rendered straight into the row
  output buffer (dump_row_output.h) with room made once for its worst
  case, so a row costs no heap allocation, no formatted printing and no
  stdio call, and no value goes back to the connection handle.
*/
#ifndef DUMP_ROW_TEXT_INCLUDED
#define DUMP_ROW_TEXT_INCLUDED

#include <cstddef>
#include <cstdio>

#include "dump_row_output.h"
#include "vexdb.h"
#include "zq_ctype.h"

// How a column's values are rendered.
enum dump_value_class : unsigned char {
  VALUE_SKIPPED,      // generated column: no value is written
  VALUE_NUMBER,       // as it is; a value starting with a letter is NULL, one
                      // that is no number quoted text
  VALUE_OLD_DECIMAL,  // numeric of the old DECIMAL type: in single quotes
  VALUE_BINARY,       // _binary '...' or, with --hex-blob, 0x...
  VALUE_TEXT          // '...' escaped for the connection
};

// What the rendering of a result's values depends on.
struct ROW_LAYOUT {
  dump_value_class *classes;  // one per column
  unsigned columns;
  ZQ_ESCAPER escaper;  // the connection's set; quote doubling without backslash escapes
  bool hex_blob;       // binary values as 0x... (--hex-blob)
};

// True for a column of the binary character set whose type holds bytes.
bool is_binary_column(const VEXDB_FIELD *field);

// Fills the layout: layout->classes (room for `columns` entries) from the
// result's column metadata and the table's column flags (false:
// generated), the escaping from the connection's character set and its
// backslash mode as they are now, the hex form from --hex-blob.
void make_row_layout(ROW_LAYOUT *layout, const VEXDB_FIELD *fields, unsigned columns,
                     const bool *real_columns, const VEXDB *connection);

// True when the `length` bytes at `value` are a decimal number: an optional
// sign, digits with at most one ".", at least one digit, and an optional
// exponent ("e" or "E", an optional sign, digits).
bool is_number_text(const char *value, size_t length);

// True when a numeric value is written as NULL: its first character is a
// letter, or "-" and a letter (inf, -inf, nan).  REQUIRES: value is
// NUL-terminated.
bool is_non_finite_number(const char *value);

// The most bytes put_row_values writes for this row.
size_t row_values_room(const ROW_LAYOUT *layout, VEXDB_ROW row, const unsigned long *lengths);

// Writes the values of one row at `to`, each rendered by its class and
// separated by ","; with `extended` the list opens with "(" and an empty
// value is always ''.  Nothing else is added.  REQUIRES: `to` has
// row_values_room bytes.  Returns the end of what was written.
char *put_row_values(char *to, const ROW_LAYOUT *layout, VEXDB_ROW row,
                     const unsigned long *lengths, bool extended);

// Batches rows into extended INSERT statements.
struct INSERT_BATCH {
  size_t limit;         // the net buffer length
  size_t total_length;  // estimated length of the open statement
  size_t init_length;   // length of the INSERT prefix plus 4
  bool open;            // a statement is open (it needs ";\n" at the end)
};

// Prepares a batch for a table whose INSERT prefix has prefix_length bytes.
void start_insert_batch(INSERT_BATCH *batch, size_t limit, size_t prefix_length);

// Writes one row, "(" values ")", to `out`: it joins the open statement
// while the statement's estimated length stays below the limit, otherwise
// it ends the open statement and starts a new one with `prefix`.  A row
// longer than the limit forms a statement of its own.
void add_row_to_batch(INSERT_BATCH *batch, ROW_OUTPUT *out, const DYNAMIC_STRING *prefix,
                      const ROW_LAYOUT *layout, VEXDB_ROW row, const unsigned long *lengths);

// The same cut for rows rendered elsewhere: `text` holds rows one after
// another, each as "," "(" values ")", and row_lengths[r] is the length of
// row r without its ",".  Adds to `out`, as pieces (row_output_piece), the
// bytes add_row_to_batch would write for them.  REQUIRES: text and prefix
// stay as they are until `out` is next flushed.
void add_rendered_rows_to_batch(INSERT_BATCH *batch, ROW_OUTPUT *out, const DYNAMIC_STRING *prefix,
                                const char *text, const uint32 *row_lengths, size_t rows);

// Ends the open statement, if any, with ";\n".
void end_insert_batch(INSERT_BATCH *batch, ROW_OUTPUT *out);

// The most bytes put_row_statement writes for this row.
size_t row_statement_room(const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout, VEXDB_ROW row,
                          const unsigned long *lengths);

// Writes one row at `to` as a statement of its own: `prefix`, the values,
// ");\n".  REQUIRES: `to` has row_statement_room bytes.  Returns the end.
char *put_row_statement(char *to, const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout,
                        VEXDB_ROW row, const unsigned long *lengths);

// Writes one row as a statement of its own: `prefix`, the values, ");\n".
void add_row_statement(ROW_OUTPUT *out, const DYNAMIC_STRING *prefix, const ROW_LAYOUT *layout,
                       VEXDB_ROW row, const unsigned long *lengths);

#endif  // DUMP_ROW_TEXT_INCLUDED
