/*
  Table data of vexdbdump: one SELECT per table whose rows become INSERT
  statements (or XML row elements), or in tab mode a SELECT ... INTO
  OUTFILE that has the server write the rows into the --tab directory.
*/
#ifndef DUMP_TABLE_DATA_INCLUDED
#define DUMP_TABLE_DATA_INCLUDED

#include "zq_sys.h"

class QueryText;
struct ROW_OUTPUT;
struct INSERT_BATCH;

// Dumps table `table` of database `db`: its structure first, then its rows
// unless it is a view, a replication metadata table, a table whose engine
// keeps no rows of its own, or --no-data is on.  Failures are reported and
// recorded through the error routines.
void dump_table(const char *table, const char *db);

// Appends the rows condition of the table's SELECT: " WHERE " and --where,
// or for the proc table of the vexdb database under --all-databases the
// filter of the sys schema's routines; then " ORDER BY " and order_by.
// With comments, the WHERE and ORDER BY comments go to the dump first.
void append_rows_condition(QueryText *query, const char *table, const char *db, bool comments);

// Ends a table's rows: the XML element of its data, or the open INSERT
// statement.
void end_table_rows(ROW_OUTPUT *out, INSERT_BATCH *batch);

// The messages of a failure of a table's rows: the server's error while
// `rows` rows were read ("... when dumping table %s at row: %ld"), and a
// result whose column count is not the structure's.
void report_row_error(unsigned error_number, const char *error, const char *statement_name,
                      unsigned long rows);
void report_field_count_error(const char *statement_name);

// Appends a FIELDS or LINES option of SELECT ... INTO OUTFILE: nothing for
// a null value; `option` then the value, as it is when it begins with "0x",
// else as a quoted string whose backslash sequences are kept for the server.
void add_load_option(DYNAMIC_STRING *query, const char *option, const char *value);

// Tab mode: has the server write the rows of the table (statement name
// given) into "<table>.txt" in the --tab directory.
void dump_table_to_outfile(const char *table, const char *statement_name, const char *db);

#endif  // DUMP_TABLE_DATA_INCLUDED
