/*
  Tab mode rows of vexdbdump: the server itself writes each table's rows
  into "<table>.txt" in the --tab directory with SELECT ... INTO OUTFILE,
  in the field and line format the --fields-* and --lines-terminated-by
  options give.  The file name is encoded like the table's ".sql" file, so
  that no table name can place it outside the directory.
*/
#include <cstring>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_table_data.h"
#include "dump_text.h"

namespace {

// Appends `value` as a quoted string for the server: a single quote that
// is not escaped by an odd run of backslashes is doubled, and a trailing
// odd run of backslashes gets one more so that the closing quote stays a
// quote.
void append_field_value(DYNAMIC_STRING *query, const char *value) {
  bool odd_backslashes = false;
  dynstr_append_checked(query, "'");
  for (; *value; value++) {
    dynstr_append_mem_checked(query, value, 1);
    if (*value == '\\') {
      odd_backslashes = !odd_backslashes;
      continue;
    }
    if (*value == '\'' && !odd_backslashes) dynstr_append_mem_checked(query, value, 1);
    odd_backslashes = false;
  }
  if (odd_backslashes) dynstr_append_checked(query, "\\");
  dynstr_append_checked(query, "'");
}

// The absolute name of the table's data file, or false when it does not fit
// a path (reported).
bool data_file_name(char *filename, const char *table) {
  char directory[FN_REFLEN];
  char working_directory[FN_REFLEN];
  convert_dirname(directory, path, nullptr);
  unpack_dirname(directory, directory);
  // The server resolves a relative name against its own directory: the
  // name is made absolute against ours.
  if (!test_if_hard_path(directory) && !zq_getwd(working_directory, sizeof(working_directory), 0))
    zq_load_path(directory, directory, working_directory);
  else
    zq_load_path(directory, directory, nullptr);
  if (tab_file_name(filename, table, directory, ".txt")) return true;
  maybe_die(DUMP_EXIT_USAGE, "Data file name for table %s is too long", table);
  return false;
}

}  // namespace

void add_load_option(DYNAMIC_STRING *query, const char *option, const char *value) {
  if (!value) return;
  dynstr_append_checked(query, option);
  if (!strncmp(value, "0x", 2))
    dynstr_append_checked(query, value);
  else
    append_field_value(query, value);
}

void dump_table_to_outfile(const char *table, const char *statement_name, const char *db) {
  char filename[FN_REFLEN];
  if (!data_file_name(filename, table)) return;
  zq_delete(filename, 0);
  to_unix_path(filename);

  QueryText query("SELECT /*!40001 SQL_NO_CACHE */ * INTO OUTFILE ");
  query.append_literal(filename, strlen(filename));
  query.append(" /*!50138 CHARACTER SET ");
  query.append(default_charset == dump_default_charset_name ? "binary" : default_charset);
  query.append(" */");
  if (fields_terminated || enclosed || opt_enclosed || escaped) query.append(" FIELDS");
  add_load_option(query.dynstr(), " TERMINATED BY ", fields_terminated);
  add_load_option(query.dynstr(), " ENCLOSED BY ", enclosed);
  add_load_option(query.dynstr(), " OPTIONALLY ENCLOSED BY ", opt_enclosed);
  add_load_option(query.dynstr(), " ESCAPED BY ", escaped);
  add_load_option(query.dynstr(), " LINES TERMINATED BY ", lines_terminated);
  query.append(" FROM ").append(statement_name);
  append_rows_condition(&query, table, db, false);
  if (dump_real_query(vexdb, query.str(), query.length()))
    DB_error(vexdb, "when executing 'SELECT INTO OUTFILE'");
}
