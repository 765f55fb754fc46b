/*
  Table structure of vexdbdump built from the column and key lists: used in
  XML mode (the structure element) and when the server refuses the quoting
  setting, so that no SHOW CREATE TABLE text is relied on.  The columns
  come from INFORMATION_SCHEMA.COLUMNS, the keys from SHOW KEYS, the table
  options from SHOW TABLE STATUS.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_structure_priv.h"
#include "dump_text.h"
#include "dump_xml.h"

namespace {

// Server errors tested here.
constexpr unsigned ER_PARSE_ERROR = 1064;
constexpr unsigned ER_WRONG_OBJECT = 1347;

// Key position meaning "the table has no primary key".
constexpr unsigned NO_PRIMARY_KEY = 2147483647;

// Key-list columns by position.
constexpr unsigned SHOW_KEY_NON_UNIQUE = 1, SHOW_KEY_NAME = 2, SHOW_KEY_SEQ = 3,
                   SHOW_KEY_COLUMN = 4, SHOW_KEY_SUB_PART = 7;

void make_column_query(QueryText *query, const TABLE_STRUCTURE *ts) {
  query->append(
      "SELECT `COLUMN_NAME` AS `Field`, `COLUMN_TYPE` AS `Type`, `IS_NULLABLE` AS `Null`, "
      "`COLUMN_KEY` AS `Key`, `COLUMN_DEFAULT` AS `Default`, `EXTRA` AS `Extra`, "
      "`COLUMN_COMMENT` AS `Comment` FROM `INFORMATION_SCHEMA`.`COLUMNS` WHERE TABLE_SCHEMA = ");
  query->append_literal(ts->db, strlen(ts->db));
  query->append(" AND TABLE_NAME = ");
  query->append_literal(ts->table, strlen(ts->table));
  query->append(" ORDER BY ORDINAL_POSITION");
}

VEXDB_RES *read_columns(const char *query) {
  VEXDB_RES *columns = nullptr;
  if (vexdb_query_with_error_report(vexdb, &columns, query)) return nullptr;
  return columns;
}

bool is_true_row(const char *value) { return value && atoi(value) != 0; }

bool starts_key(VEXDB_ROW row) { return row[SHOW_KEY_SEQ] && atoi(row[SHOW_KEY_SEQ]) == 1; }

// Position of the primary key among the keys (counted from 1).
unsigned primary_key_position(VEXDB_RES *keys) {
  unsigned count = 0;
  while (VEXDB_ROW row = vexdb_fetch_row(keys)) {
    if (!starts_key(row)) continue;
    count++;
    if (row[SHOW_KEY_NAME] && !strcmp(row[SHOW_KEY_NAME], "PRIMARY")) return count;
  }
  return NO_PRIMARY_KEY;
}

void write_column_definition(const TABLE_STRUCTURE *ts, VEXDB_RES *columns, VEXDB_ROW row) {
  FILE *file = ts->sql_file;
  if (opt_xml) {
    print_xml_row(file, "field", columns, &row, nullptr);
    return;
  }
  QuotedName name(row[SHOW_FIELD_NAME], false);
  const char *type = row[SHOW_FIELD_TYPE] ? row[SHOW_FIELD_TYPE] : "";
  if (opt_keywords)
    fprintf(file, "  %s.%s %s", ts->statement_name, name.text(), type);
  else
    fprintf(file, "  %s %s", name.text(), type);
  if (row[SHOW_FIELD_DEFAULT]) {
    fputs(" DEFAULT ", file);
    unescape(file, row[SHOW_FIELD_DEFAULT], vexdb_fetch_lengths(columns)[SHOW_FIELD_DEFAULT]);
  }
  // The column list of INFORMATION_SCHEMA says "NO" where an old server's
  // field list left the text empty; both mean NOT NULL.
  const char *nullable = row[SHOW_FIELD_NULL];
  if (nullable && (!nullable[0] || !strcmp(nullable, "NO"))) fputs(" NOT NULL", file);
  if (row[SHOW_FIELD_EXTRA] && row[SHOW_FIELD_EXTRA][0])
    fprintf(file, " %s", row[SHOW_FIELD_EXTRA]);
  check_io(file);
}

// Writes the keys as the column list's sequel; false when they could not be
// read for another reason than a view (reported, file closed).
bool write_keys(TABLE_STRUCTURE *ts, bool *view) {
  QueryText query("show keys from ");
  query.append(ts->statement_name);
  VEXDB_RES *keys = nullptr;
  FILE *file = ts->sql_file;
  if (vexdb_query_with_error_report(vexdb, &keys, query.str())) {
    if (vexdb_errno(vexdb) == ER_WRONG_OBJECT) {
      // A view: in XML its options say so; an SQL script gets no XML line,
      // only the end of the column list.
      fputs(opt_xml ? "\t\t<options Comment=\"view\" />\n" : "\n)", file);
      *view = true;
      return true;
    }
    fprintf(message_stream(), "%s: Can't get keys for table %s (%s)\n", zq_progname,
            ts->statement_name, vexdb_error(vexdb));
    // The run goes on: the structure element is closed so the document
    // stays well-formed.
    if (opt_xml) fputs("\t</table_structure>\n", file);
    close_table_sql_file(ts);
    return false;
  }
  unsigned primary = primary_key_position(keys);
  vexdb_data_seek(keys, 0);
  unsigned count = 0;
  while (VEXDB_ROW row = vexdb_fetch_row(keys)) {
    if (opt_xml) {
      print_xml_row(file, "key", keys, &row, nullptr);
      continue;
    }
    if (starts_key(row)) {
      if (count++) fputc(')', file);
      QuotedName key_name(row[SHOW_KEY_NAME] ? row[SHOW_KEY_NAME] : "", false);
      if (is_true_row(row[SHOW_KEY_NON_UNIQUE]))
        fprintf(file, ",\n  KEY %s (", key_name.text());
      else if (count == primary)
        fputs(",\n  PRIMARY KEY (", file);
      else
        fprintf(file, ",\n  UNIQUE %s (", key_name.text());
    } else {
      fputc(',', file);
    }
    QuotedName column(row[SHOW_KEY_COLUMN] ? row[SHOW_KEY_COLUMN] : "", false);
    fputs(column.text(), file);
    if (row[SHOW_KEY_SUB_PART]) fprintf(file, " (%s)", row[SHOW_KEY_SUB_PART]);
    check_io(file);
  }
  vexdb_free_result(keys);
  if (!opt_xml) {
    if (count) fputc(')', file);
    fputs("\n)", file);
    check_io(file);
  }
  return true;
}

void write_table_options(const TABLE_STRUCTURE *ts) {
  QueryText query("show table status like ");
  query.append_like_pattern(ts->table);
  VEXDB_RES *status = nullptr;
  FILE *file = ts->sql_file;
  if (vexdb_query_with_error_report(vexdb, &status, query.str())) {
    if (vexdb_errno(vexdb) != ER_PARSE_ERROR)
      verbose_msg("-- Warning: Couldn't get status information for table %s (%s)\n",
                  ts->statement_name, vexdb_error(vexdb));
    return;
  }
  VEXDB_ROW row = vexdb_fetch_row(status);
  if (!row) {
    fprintf(message_stream(), "Error: Couldn't read status information for table %s (%s)\n",
            ts->statement_name, vexdb_error(vexdb));
  } else if (opt_xml) {
    print_xml_row(file, "options", status, &row, nullptr);
  } else {
    fputs("/*!", file);
    print_value(file, status, row, "engine=", "Engine", false);
    print_value(file, status, row, "", "Create_options", false);
    print_value(file, status, row, "comment=", "Comment", true);
    fputs(" */", file);
    check_io(file);
  }
  vexdb_free_result(status);
}

// Opens the definition: comment, DROP and CREATE TABLE or the structure
// element.  False when the ".sql" file cannot be opened.
bool open_definition(TABLE_STRUCTURE *ts) {
  if (!open_table_sql_file(ts)) return false;
  FILE *file = ts->sql_file;
  {
    CommentName shown(ts->statement_name);
    print_comment(file, false, "\n--\n-- Table structure for table %s\n--\n\n", shown.text());
  }
  if (opt_drop) print_statement_line(file, "DROP TABLE IF EXISTS %s;\n", ts->statement_name);
  if (opt_xml)
    print_xml_tag(file, "\t", "\n", "table_structure", "name=", ts->table, nullptr);
  else
    fprintf(file, "CREATE TABLE %s (\n", ts->statement_name);
  check_io(file);
  return true;
}

}  // namespace

unsigned write_structure_from_columns(TABLE_STRUCTURE *ts) {
  if (!opt_xml)
    verbose_msg("%s: Warning: Can't set SQL_QUOTE_SHOW_CREATE option (%s)\n", zq_progname,
                vexdb_error(vexdb));
  QueryText query("");
  make_column_query(&query, ts);
  VEXDB_RES *columns = read_columns(query.str());
  if (!columns) return 0;
  if (ts->write_data && !ts->complete_insert) {
    ts->complete_insert = has_generated_column(columns);
    vexdb_free_result(columns);
    if (!(columns = read_columns(query.str()))) return 0;
  }
  unsigned long long count = vexdb_num_rows(columns);
  if (!columns_fit(ts, count)) {
    vexdb_free_result(columns);
    return 0;
  }
  if (!opt_no_create_info && !open_definition(ts)) {
    vexdb_free_result(columns);
    return 0;
  }
  start_insert_pattern(ts, ts->statement_name);
  bool first_data_column = true;
  for (unsigned i = 0; VEXDB_ROW row = vexdb_fetch_row(columns); i++) {
    ts->real_columns[i] = !is_generated_column(row);
    if (!ts->real_columns[i]) continue;
    if (!first_data_column) {
      if (!opt_xml && !opt_no_create_info) fputs(",\n", ts->sql_file);
      if (ts->complete_insert) dynstr_append_checked(&insert_pat, ", ");
    }
    first_data_column = false;
    if (ts->complete_insert) {
      QuotedName name(row[SHOW_FIELD_NAME], false);
      dynstr_append_checked(&insert_pat, name.text());
    }
    if (!opt_no_create_info) write_column_definition(ts, columns, row);
  }
  vexdb_free_result(columns);

  if (!opt_no_create_info) {
    bool view = false;
    if (!write_keys(ts, &view)) return 0;
    if (!view && create_options) write_table_options(ts);
    fputs(opt_xml ? "\t</table_structure>\n" : ";\n", ts->sql_file);
    check_io(ts->sql_file);
  }
  return static_cast<unsigned>(count);
}
