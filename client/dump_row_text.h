/*
  The row path of vexdbdump: how each value of a row is rendered as SQL
  text, and how finished rows are batched into extended INSERT statements
  below the net buffer length.

  This is the hot loop of a dump.  Each column's rendering class is worked
  out once per table; a row is escaped straight into one reusable buffer
  and written with a single write, so a row costs no heap allocation (once
  the buffer has grown to the longest row) and no formatted printing.
*/
#ifndef DUMP_ROW_TEXT_INCLUDED
#define DUMP_ROW_TEXT_INCLUDED

#include <cstddef>
#include <cstdio>

#include "vexdb.h"

// How a column's values are rendered.
enum dump_value_class : unsigned char {
  VALUE_SKIPPED,      // generated column: no value is written
  VALUE_NUMBER,       // as it is; a value starting with a letter is NULL
  VALUE_OLD_DECIMAL,  // numeric of the old DECIMAL type: in single quotes
  VALUE_BINARY,       // _binary '...' or, with --hex-blob, 0x...
  VALUE_TEXT          // '...' escaped for the connection
};

// The rendering classes of a result's columns.
struct ROW_LAYOUT {
  dump_value_class *classes;  // one per column
  unsigned columns;
};

// True for a column of the binary character set whose type holds bytes.
bool is_binary_column(const VEXDB_FIELD *field);

// Fills layout->classes (room for `columns` entries) from the result's
// column metadata and the table's column flags (false: generated).
void make_row_layout(ROW_LAYOUT *layout, const VEXDB_FIELD *fields, unsigned columns,
                     const bool *real_columns);

// True when a numeric value is written as NULL: its first character is a
// letter, or "-" and a letter (inf, -inf, nan).  REQUIRES: value is
// NUL-terminated.
bool is_non_finite_number(const char *value);

// Appends the values of one row to `out`, each rendered by its class and
// separated by ","; with `extended` the list opens with "(" and an empty
// value is always ''.  Nothing else is added.
void append_row_values(DYNAMIC_STRING *out, const ROW_LAYOUT *layout, VEXDB_ROW row,
                       const unsigned long *lengths, bool extended);

// Batches finished row texts into extended INSERT statements.
struct INSERT_BATCH {
  size_t limit;         // the net buffer length
  size_t total_length;  // estimated length of the open statement
  size_t init_length;   // length of the INSERT prefix plus 4
  bool open;            // a statement is open (it needs ";\n" at the end)
};

// Prepares a batch for a table whose INSERT prefix has prefix_length bytes.
void start_insert_batch(INSERT_BATCH *batch, size_t limit, size_t prefix_length);

// Writes one row text (its parentheses included) to `file`: it joins the
// open statement while the statement's estimated length stays below the
// limit, otherwise it ends the open statement and starts a new one with
// `prefix`.  A row longer than the limit forms a statement of its own.
void add_row_to_batch(INSERT_BATCH *batch, FILE *file, const DYNAMIC_STRING *prefix,
                      const char *row_text, size_t row_length);

#endif  // DUMP_ROW_TEXT_INCLUDED
