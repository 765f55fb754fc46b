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

#include "dump_ahead.h"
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

// Writes the server's CREATE TABLE text.
void write_create_table(const TABLE_STRUCTURE *ts, const char *text, size_t length) {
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
// CREATE TABLE.  Returns false when the structure could not be had
// (reported); sets *is_view when the name is a view (its placeholder was
// written).
bool write_show_create_table(TABLE_STRUCTURE *ts, bool *is_view) {
  QueryText query("show create table ");
  query.append(ts->statement_name);
  unsigned error;
  MetadataResult create(query.str());
  if (!create.adopt(query_in_binary(query.str(), &error), 2)) return false;
  if (!create.next()) return create.wrong_shape("no row");
  const VEXDB_FIELD *first = vexdb_fetch_field_direct(create.get(), 0);
  bool view_result = first && first->name && !strcmp(first->name, "View");
  // A table's definition cannot be NULL; a view's text is only kept for a
  // comment.
  if (!view_result && !create.required(1)) return false;
  if (!open_table_sql_file(ts)) return false;
  // A definition of a table decides against a status row without an
  // engine: taken for a view, the table would be dumped without its rows.
  // Its engine is then unknown.
  if (!view_result && !strcmp(ts->table_type, "VIEW")) ts->table_type[0] = '\0';
  *is_view = !strcmp(ts->table_type, "VIEW");
  write_table_comment(ts, *is_view);
  if (opt_drop) {
    if (!is_system_table(ts)) fprintf(ts->sql_file, "DROP TABLE IF EXISTS %s;\n", ts->output_name);
    check_io(ts->sql_file);
  }
  *is_view = view_result;
  if (view_result)
    write_view_placeholder(ts, create);
  else
    write_create_table(ts, create.value(1), create.length(1));
  return true;
}

// Sends the first statements of a table's structure in one go, before
// the first of them runs (dump_ahead.h), each as get_table_structure and
// its callees will run it: the table's status (check_if_ignore_table), a
// read; with --order-by-primary its keys (primary_key_fields), a read;
// and outside XML mode the quoting setting, a session setting sent for
// every table.  None of them needs the reply of one before it: their texts
// come from the options and the name alone, and each runs whatever the
// replies before it say.  What follows the quoting setting waits for it:
// when the server refuses it, the definition comes from the column and
// key lists, and no SHOW CREATE TABLE is run.
void send_structure_ahead(const char *table, const char *statement_name,
                          const char *quoting_statement) {
  QueryText status("show table status like ");
  status.append_like_pattern(table);
  QueryText keys("SHOW KEYS FROM ");
  keys.append(statement_name);
  const char *group[AHEAD_STATEMENTS];
  unsigned count = 0;
  group[count++] = status.str();
  if (opt_order_by_primary) group[count++] = keys.str();
  if (!opt_xml) group[count++] = quoting_statement;
  if (count > 1) send_ahead(vexdb, group, count);
}

// Sends the statements of the normal way in one go, before the first of
// them runs: unless --no-create-info, SHOW CREATE TABLE (a read) between
// the switch of the result character set to binary and the switch back
// (query_in_binary), which leave the session as it was whichever of the
// three fails; then, unless the status said view (whose placeholder takes
// other statements), the column list, twice when a generated column may
// need a complete INSERT.  None needs the reply of one before it: their
// texts come from the name, the options and the status, the column list
// is run whatever SHOW CREATE TABLE returns for a table, and the second
// list whatever the first returns (only whether a generated column makes
// complete inserts is taken from it).  All are harmless where a failure
// ends the way early: reads, and the switch back.
void send_definition_ahead(const TABLE_STRUCTURE *ts) {
  QueryText create("show create table ");
  create.append(ts->statement_name);
  QueryText fields("show fields from ");
  fields.append(ts->statement_name);
  char binary[CHARSET_STATEMENT_SIZE], back[CHARSET_STATEMENT_SIZE];
  character_set_results_statement(binary, sizeof(binary), "binary");
  character_set_results_statement(back, sizeof(back), default_charset);
  const char *group[AHEAD_STATEMENTS];
  unsigned count = 0;
  if (!opt_no_create_info) {
    if (server_supports_switching_charsets) group[count++] = binary;
    group[count++] = create.str();
    if (server_supports_switching_charsets) group[count++] = back;
  }
  if (strcmp(ts->table_type, "VIEW") != 0) {
    group[count++] = fields.str();
    if (ts->write_data && !ts->complete_insert) group[count++] = fields.str();
  }
  if (count > 1) send_ahead(vexdb, group, count);
}

// Reads the column list into `columns`; false when it could not be had
// (reported; the ".sql" file opened by this call is closed).
bool read_column_list(TABLE_STRUCTURE *ts, MetadataResult *columns) {
  if (columns->run(SHOW_FIELD_COLUMNS)) return true;
  close_table_sql_file(ts);
  return false;
}

// The normal way; returns the number of columns (0 on failure or for a
// view).
unsigned write_structure_from_show_create(TABLE_STRUCTURE *ts) {
  send_definition_ahead(ts);
  if (!opt_no_create_info) {
    bool is_view = false;
    if (!write_show_create_table(ts, &is_view)) return 0;
    if (is_view) return 0;
  }
  QueryText query("show fields from ");
  query.append(ts->statement_name);
  MetadataResult columns(query.str());
  if (!read_column_list(ts, &columns)) return 0;
  if (ts->write_data && !ts->complete_insert) {
    ts->complete_insert = has_generated_column(&columns);
    if (!read_column_list(ts, &columns)) return 0;
  }
  uint64_t count = columns.rows();
  if (!columns_fit(ts, &columns)) {
    close_table_sql_file(ts);
    return 0;
  }
  start_insert_pattern(ts, ts->output_name);
  bool first_data_column = true;
  for (unsigned i = 0; columns.next(); i++) {
    ts->real_columns[i] = !is_generated_column(columns);
    if (!ts->real_columns[i] || !ts->complete_insert) continue;
    const char *field = columns.required(SHOW_FIELD_NAME);
    if (!field) {
      close_table_sql_file(ts);
      return 0;
    }
    if (!first_data_column) dynstr_append_checked(&insert_pat, ", ");
    first_data_column = false;
    QuotedName name(field, false);
    dynstr_append_checked(&insert_pat, name.text());
  }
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

bool is_generated_column(const MetadataResult &columns) {
  const char *extra = columns.value(SHOW_FIELD_EXTRA);
  return extra && (!strcmp(extra, "STORED GENERATED") || !strcmp(extra, "VIRTUAL GENERATED"));
}

bool has_generated_column(MetadataResult *columns) {
  bool found = false;
  while (columns->next())
    if (is_generated_column(*columns)) found = true;
  return found;
}

bool columns_fit(const TABLE_STRUCTURE *ts, MetadataResult *columns) {
  unsigned long long count = columns->rows();
  if (!count) return columns->wrong_shape("no column");
  if (count <= DUMP_MAX_COLUMNS) return true;
  maybe_die(DUMP_EXIT_CONSISTENCY, "Table %s has %llu columns, more than %zu: it cannot be dumped",
            ts->statement_name, count, DUMP_MAX_COLUMNS);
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
    // Reported, and the status recorded: nothing of the table has a file
    // to go to, so its triggers are skipped too.
    sql_file_refused = true;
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
  QuotedName statement_name(table, true);
  char quoting_statement[QUOTING_STATEMENT_SIZE];
  make_quoting_statement(quoting_statement, sizeof(quoting_statement));
  send_structure_ahead(table, statement_name.text(), quoting_statement);
  *ignore_flag = check_if_ignore_table(table, table_type);
  sql_file_refused = false;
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
  // Key rows by position: 1 Non_unique, 3 Seq_in_index, 4 Column_name.
  constexpr unsigned NON_UNIQUE = 1, SEQ_IN_INDEX = 3, COLUMN_NAME = 4;
  MetadataResult keys(query.str());
  bool failed;
  if (!keys.run_quietly(COLUMN_NAME + 1, &failed)) {
    if (failed)
      fprintf(message_stream(), "Warning: Couldn't read keys from table %s; records are NOT sorted (%s)\n",
              statement_name, vexdb_error(vexdb));
    return nullptr;
  }
  QueryText list("");
  const char *non_unique = keys.next() ? keys.value(NON_UNIQUE) : nullptr;
  if (non_unique && atoi(non_unique) == 0) {
    do {
      if (list.length()) list.append(",");
      const char *column = keys.value(COLUMN_NAME);
      list.append_name(column ? column : "", false);
    } while (keys.next() && keys.value(SEQ_IN_INDEX) && atoi(keys.value(SEQ_IN_INDEX)) > 1);
  }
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
