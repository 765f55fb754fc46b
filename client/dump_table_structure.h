/*
  Table structure of vexdbdump: the definition of each dumped table (DROP
  and CREATE TABLE, a placeholder for a view, or the XML structure
  element), and what the row dump needs from it: the INSERT prefix
  insert_pat, the columns that hold data, and the ORDER BY list of
  --order-by-primary.
*/
#ifndef DUMP_TABLE_STRUCTURE_INCLUDED
#define DUMP_TABLE_STRUCTURE_INCLUDED

#include <cstddef>

// Entries of the column-flag array: the most columns a table may have for
// its rows to be dumped.
constexpr size_t DUMP_MAX_COLUMNS = 4000;

// Writes the structure of `table` of database `db` (to md_result_file, or
// in tab mode to the table's own ".sql" file with header and footer) and
// prepares its row dump.  Fills table_type (DUMP_TABLE_TYPE_SIZE bytes; the
// engine or "VIEW"), ignore_flag (DUMP_FLAG_NO_DATA: no rows) and
// real_columns (DUMP_MAX_COLUMNS entries: false for a generated column).
// Returns the number of columns; 0 for a view, and 0 when the structure
// could not be read (reported) or the table has more columns than
// DUMP_MAX_COLUMNS (reported: its rows cannot be dumped).
unsigned get_table_structure(const char *table, const char *db, char *table_type, char *ignore_flag,
                             bool *real_columns);

// True when, in tab mode, the last get_table_structure could not create the
// table's ".sql" file (reported, and the status recorded): the steps that
// would append to that file are skipped.
bool table_sql_file_refused();

// The ORDER BY list of the table's primary key, or of its first unique
// key, for the statement name given; a heap text the caller frees with
// zq_free, or null (no unique key first, or the keys could not be read).
char *primary_key_fields(const char *statement_name);

#endif  // DUMP_TABLE_STRUCTURE_INCLUDED
