/*
  Table structure of vexdbdump, the normal way: the server's own CREATE
  TABLE text (SHOW CREATE TABLE), read byte for byte with the result
  character set switched to binary, followed by the column list that
  prepares the INSERT prefix and the column flags of the row dump.  The
  column-list way (dump_table_columns.cc) takes over in XML mode and when
  the server refuses the quoting setting.
*/
#include "dump_table_structure.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_selection.h"
#include "dump_structure_priv.h"
#include "dump_text.h"
#include "zq_printf.h"

namespace {

// Sizes of the start and the increment of insert_pat.
constexpr size_t INSERT_PAT_ALLOC = 1024;

// Room of the SET SQL_QUOTE_SHOW_CREATE statement.
constexpr size_t QUOTING_STATEMENT_SIZE = 1536;

// "CREATE TABLE ", which the log and replication tables of the vexdb
// database replace by its IF NOT EXISTS form.
constexpr const char *CREATE_TABLE_TEXT = "CREATE TABLE ";
constexpr const char *CREATE_TABLE_IF_NOT_EXISTS = "CREATE TABLE IF NOT EXISTS ";

bool is_system_table(const TABLE_STRUCTURE *ts) {
  return general_log_or_slow_log_tables(ts->db, ts->table) ||
         replication_metadata_tables(ts->db, ts->table);
}

void prepare_insert_pattern(TABLE_STRUCTURE *ts) {
  if (!ts->write_data) return;
  ts->complete_insert = opt_complete_insert;
  if (!insert_pat_inited) {
    init_dynamic_string_checked(&insert_pat, "", INSERT_PAT_ALLOC, INSERT_PAT_ALLOC);
    insert_pat_inited = true;
  } else {
    dynstr_set_checked(&insert_pat, "");
  }
}

// "SET SQL_QUOTE_SHOW_CREATE=..." with, without --create-options, the SQL
// modes that leave the table options out of SHOW CREATE TABLE.
void make_quoting_statement(char *query, size_t size) {
  size_t length = zq_snprintf(query, size, "SET SQL_QUOTE_SHOW_CREATE=%d",
                              (opt_quoted || opt_keywords) ? 1 : 0);
  if (!create_options)
    zq_snprintf(query + length, size - length, "%s",
                "/*!40102 ,SQL_MODE=concat(@@sql_mode, _utf8 "
                "',NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS') */");
}

void write_table_comment(const TABLE_STRUCTURE *ts, bool view) {
  CommentName shown(ts->statement_name);
  print_comment(ts->sql_file, false,
                view ? "\n--\n-- Temporary table structure for view %s\n--\n\n"
                     : "\n--\n-- Table structure for table %s\n--\n\n",
                shown.text());
}

// Writes the server's CREATE TABLE text (second column of the row).
void write_create_table(const TABLE_STRUCTURE *ts, VEXDB_ROW row, const unsigned long *lengths) {
  const char *text = row[1] ? row[1] : "";
  size_t length = row[1] ? lengths[1] : 0;
  const char *prefix = "";
  if (is_system_table(ts) && length >= strlen(CREATE_TABLE_TEXT)) {
    text += strlen(CREATE_TABLE_TEXT);
    length -= strlen(CREATE_TABLE_TEXT);
    prefix = CREATE_TABLE_IF_NOT_EXISTS;
  }
  FILE *file = ts->sql_file;
  bool old_modes = opt_compatible_mode & (COMPAT_VEXDB323 | COMPAT_VEXDB40);
  if (!old_modes)
    fputs(
        "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
        "/*!40101 SET character_set_client = utf8 */;\n",
        file);
  fputs(prefix, file);
  fwrite(text, 1, length, file);
  fputs(";\n", file);
  if (!old_modes) fputs("/*!40101 SET character_set_client = @saved_cs_client */;\n", file);
  check_io(file);
}

// Step of the normal way before the column list: the comment, DROP and
// CREATE TABLE.  Returns false when the structure could not be had; sets
// *is_view when the name is a view (its placeholder was written).
bool write_show_create_table(TABLE_STRUCTURE *ts, bool *is_view) {
  QueryText query("show create table ");
  query.append(ts->statement_name);
  unsigned error;
  VEXDB_RES *result = query_in_binary(query.str(), &error);
  if (!result) return false;
  if (!open_table_sql_file(ts)) {
    vexdb_free_result(result);
    return false;
  }
  *is_view = !strcmp(ts->table_type, "VIEW");
  write_table_comment(ts, *is_view);
  if (opt_drop) {
    if (!is_system_table(ts)) fprintf(ts->sql_file, "DROP TABLE IF EXISTS %s;\n", ts->output_name);
    check_io(ts->sql_file);
  }
  VEXDB_FIELD *first = vexdb_fetch_field_direct(result, 0);
  if (first && !strcmp(first->name, "View")) {
    *is_view = true;
    write_view_placeholder(ts, result);
    return true;
  }
  *is_view = false;
  VEXDB_ROW row = vexdb_fetch_row(result);
  if (row && vexdb_num_fields(result) > 1) write_create_table(ts, row, vexdb_fetch_lengths(result));
  vexdb_free_result(result);
  return true;
}

// Reads the column list; returns it stored, or null (reported; the ".sql"
// file opened by this call is closed).
VEXDB_RES *read_column_list(TABLE_STRUCTURE *ts, const char *query) {
  VEXDB_RES *columns = nullptr;
  if (vexdb_query_with_error_report(vexdb, &columns, query)) {
    close_table_sql_file(ts);
    return nullptr;
  }
  return columns;
}

// The normal way; returns the number of columns (0 on failure or for a
// view).
unsigned write_structure_from_show_create(TABLE_STRUCTURE *ts) {
  if (!opt_no_create_info) {
    bool is_view = false;
    if (!write_show_create_table(ts, &is_view)) return 0;
    if (is_view) return 0;
  }
  QueryText query("show fields from ");
  query.append(ts->statement_name);
  VEXDB_RES *columns = read_column_list(ts, query.str());
  if (!columns) return 0;
  if (ts->write_data && !ts->complete_insert) {
    ts->complete_insert = has_generated_column(columns);
    vexdb_free_result(columns);
    if (!(columns = read_column_list(ts, query.str()))) return 0;
  }
  unsigned long long count = vexdb_num_rows(columns);
  if (!columns_fit(ts, count)) {
    vexdb_free_result(columns);
    close_table_sql_file(ts);
    return 0;
  }
  start_insert_pattern(ts, ts->output_name);
  bool first_data_column = true;
  for (unsigned i = 0; VEXDB_ROW row = vexdb_fetch_row(columns); i++) {
    ts->real_columns[i] = !is_generated_column(row);
    if (!ts->real_columns[i] || !ts->complete_insert) continue;
    if (!first_data_column) dynstr_append_checked(&insert_pat, ", ");
    first_data_column = false;
    QuotedName name(row[SHOW_FIELD_NAME], false);
    dynstr_append_checked(&insert_pat, name.text());
  }
  vexdb_free_result(columns);
  return static_cast<unsigned>(count);
}

// The end shared by both ways: the rest of the INSERT prefix, and the
// footer of the table's ".sql" file.
void finish_structure(TABLE_STRUCTURE *ts) {
  if (ts->write_data && ts->complete_insert) {
    dynstr_append_checked(&insert_pat, ") VALUES ");
    if (!extended_insert) dynstr_append_checked(&insert_pat, "(");
  }
  if (ts->sql_file != md_result_file) {
    fputs("\n", ts->sql_file);
    write_footer(ts->sql_file);
    close_table_sql_file(ts);
  }
}

}  // namespace

VEXDB_RES *query_in_binary(const char *query, unsigned *error) {
  *error = 0;
  if (switch_character_set_results(vexdb, "binary")) {
    *error = vexdb_errno(vexdb);
    return nullptr;
  }
  VEXDB_RES *result = nullptr;
  bool failed = vexdb_query_with_error_report(vexdb, &result, query);
  if (failed) *error = vexdb_errno(vexdb);
  if (switch_character_set_results(vexdb, default_charset) || failed) {
    if (!*error) *error = vexdb_errno(vexdb);
    if (result) vexdb_free_result(result);
    return nullptr;
  }
  return result;
}

bool is_generated_column(VEXDB_ROW row) {
  const char *extra = row[SHOW_FIELD_EXTRA];
  return extra && (!strcmp(extra, "STORED GENERATED") || !strcmp(extra, "VIRTUAL GENERATED"));
}

bool has_generated_column(VEXDB_RES *columns) {
  bool found = false;
  while (VEXDB_ROW row = vexdb_fetch_row(columns))
    if (is_generated_column(row)) found = true;
  return found;
}

bool columns_fit(const TABLE_STRUCTURE *ts, unsigned long long columns) {
  if (columns <= DUMP_MAX_COLUMNS) return true;
  maybe_die(DUMP_EXIT_CONSISTENCY, "Table %s has %llu columns, more than %zu: it cannot be dumped",
            ts->statement_name, columns, DUMP_MAX_COLUMNS);
  return false;
}

void start_insert_pattern(const TABLE_STRUCTURE *ts, const char *name) {
  if (!ts->write_data) return;
  dynstr_append_checked(&insert_pat, opt_replace_into ? "REPLACE " : "INSERT ");
  dynstr_append_checked(&insert_pat, ts->insert_option);
  dynstr_append_checked(&insert_pat, "INTO ");
  dynstr_append_checked(&insert_pat, name);
  if (ts->complete_insert) {
    dynstr_append_checked(&insert_pat, " (");
  } else {
    dynstr_append_checked(&insert_pat, " VALUES ");
    if (!extended_insert) dynstr_append_checked(&insert_pat, "(");
  }
}

namespace {
// Set while the last table's ".sql" file could not be created.
thread_local bool sql_file_refused = false;
}  // namespace

bool table_sql_file_refused() { return sql_file_refused; }

bool open_table_sql_file(TABLE_STRUCTURE *ts) {
  if (!path) return true;
  FILE *file = open_sql_file_for_table(ts->table, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) {
    // Reported by the runtime.  Nothing of the table has a file to go to:
    // the run ends here, or under --force goes on with the next table.
    sql_file_refused = true;
    maybe_exit(DUMP_EXIT_SERVER_ERROR);
    return false;
  }
  ts->sql_file = file;
  write_header(file, ts->db);
  return true;
}

void close_table_sql_file(TABLE_STRUCTURE *ts) {
  if (ts->sql_file == md_result_file) return;
  zq_fclose(ts->sql_file, ZQ_REPORT_ERROR);
  ts->sql_file = md_result_file;
}

unsigned get_table_structure(const char *table, const char *db, char *table_type, char *ignore_flag,
                             bool *real_columns) {
  *ignore_flag = check_if_ignore_table(table, table_type);
  sql_file_refused = false;
  QuotedName statement_name(table, true);
  QuotedName output_name(table, false);
  TABLE_STRUCTURE ts = {};
  ts.table = table;
  ts.db = db;
  ts.table_type = table_type;
  ts.statement_name = statement_name.text();
  ts.output_name = output_name.text();
  ts.write_data = !(*ignore_flag & DUMP_FLAG_NO_DATA);
  ts.insert_option = opt_ignore ? " IGNORE " : "";
  ts.real_columns = real_columns;
  ts.sql_file = md_result_file;
  prepare_insert_pattern(&ts);

  verbose_msg("-- Retrieving table structure for table %s...\n", table);
  char quoting_statement[QUOTING_STATEMENT_SIZE];
  make_quoting_statement(quoting_statement, sizeof(quoting_statement));
  if (opt_order_by_primary) {
    zq_free(order_by);
    order_by = primary_key_fields(ts.statement_name);
  }
  unsigned columns = !opt_xml && !vexdb_query_with_error_report(vexdb, nullptr, quoting_statement)
                         ? write_structure_from_show_create(&ts)
                         : write_structure_from_columns(&ts);
  if (!columns) return 0;
  finish_structure(&ts);
  return columns;
}

char *primary_key_fields(const char *statement_name) {
  QueryText query("SHOW KEYS FROM ");
  query.append(statement_name);
  VEXDB_RES *keys = nullptr;
  if (vexdb_query(vexdb, query.str()) || !(keys = vexdb_store_result(vexdb))) {
    fprintf(message_stream(),
            "Warning: Couldn't read keys from table %s; records are NOT sorted (%s)\n",
            statement_name, vexdb_error(vexdb));
    return nullptr;
  }
  // Key rows by position: 1 Non_unique, 3 Seq_in_index, 4 Column_name.
  QueryText list("");
  VEXDB_ROW row = vexdb_fetch_row(keys);
  if (row && row[1] && atoi(row[1]) == 0) {
    do {
      if (list.length()) list.append(",");
      list.append_name(row[4] ? row[4] : "", false);
    } while ((row = vexdb_fetch_row(keys)) && row[3] && atoi(row[3]) > 1);
  }
  vexdb_free_result(keys);
  if (!list.length()) return nullptr;
  char *result =
      static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, list.length() + 10, ZQ_REPORT_ERROR));
  if (!result) {
    fprintf(message_stream(), "Error: Not enough memory to store ORDER BY clause\n");
    return nullptr;
  }
  memcpy(result, list.str(), list.length() + 1);
  return result;
}
