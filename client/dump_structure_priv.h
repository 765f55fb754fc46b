/*
  What the two ways of writing a table's structure share: the normal way
  from the server's CREATE TABLE text (dump_table_structure.cc, with the
  view placeholder of dump_view_placeholder.cc) and the way built from the
  column and key lists (dump_table_columns.cc).
*/
#ifndef DUMP_STRUCTURE_PRIV_INCLUDED
#define DUMP_STRUCTURE_PRIV_INCLUDED

#include <cstdio>

#include "dump_metadata_result.h"
#include "vexdb.h"

// One call of get_table_structure.
struct TABLE_STRUCTURE {
  const char *table;           // plain table name
  const char *db;              // database name
  char *table_type;            // engine or "VIEW" (the caller's buffer)
  const char *statement_name;  // always quoted
  const char *output_name;     // quoted as --quote-names requires
  bool write_data;             // rows will be dumped
  bool complete_insert;        // the INSERT prefix names the columns
  const char *insert_option;   // " IGNORE " or ""
  bool *real_columns;
  FILE *sql_file;  // where the structure goes
};

// Columns of a column-list row (Field, Type, Null, Key, Default, Extra),
// and how many of them are read.
constexpr unsigned SHOW_FIELD_NAME = 0, SHOW_FIELD_TYPE = 1, SHOW_FIELD_NULL = 2,
                   SHOW_FIELD_DEFAULT = 4, SHOW_FIELD_EXTRA = 5;
constexpr unsigned SHOW_FIELD_COLUMNS = 6;

// Runs `query` (reported when it fails) with the result character set
// switched to binary, so that definitions and names arrive byte for byte;
// the character set is switched back whether or not the statement worked.
// Returns the stored result, or null with *error the server's error number
// of the statement that failed first.
VEXDB_RES *query_in_binary(const char *query, unsigned *error);

// True when the current column-list row describes a generated column.
bool is_generated_column(const MetadataResult &columns);

// True when some column of the column list is generated.  Leaves the
// result at its end.
bool has_generated_column(MetadataResult *columns);

// Appends "REPLACE "/"INSERT ", the insert option, "INTO ", the name and
// the start of the column list or of the values to insert_pat.
void start_insert_pattern(const TABLE_STRUCTURE *ts, const char *name);

// True when the column list `columns` has at least one row and fits
// real_columns.  No column at all is a wrong shape (status 2: a table
// always has one, and its rows would be left out without a word); too many
// are reported with status 3.
bool columns_fit(const TABLE_STRUCTURE *ts, MetadataResult *columns);

// Opens the table's ".sql" file in tab mode and writes its header; false
// when it cannot be opened (reported by the runtime).
bool open_table_sql_file(TABLE_STRUCTURE *ts);

// Closes the ".sql" file if this call opened one (without footer).
void close_table_sql_file(TABLE_STRUCTURE *ts);

// The placeholder view of the normal way; `show_create` stands on the row
// of the SHOW CREATE TABLE result whose first column is "View".
void write_view_placeholder(TABLE_STRUCTURE *ts, const MetadataResult &show_create);

// The column-list way; returns the number of columns, 0 on failure.
unsigned write_structure_from_columns(TABLE_STRUCTURE *ts);

#endif  // DUMP_STRUCTURE_PRIV_INCLUDED
