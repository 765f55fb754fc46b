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

#include "dump_ahead.h"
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
constexpr unsigned SHOW_KEY_COLUMNS = 8;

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

bool is_true_row(const char *value) { return value && atoi(value) != 0; }

bool starts_key(const MetadataResult &keys) {
  const char *seq = keys.value(SHOW_KEY_SEQ);
  return seq && atoi(seq) == 1;
}

// Position of the primary key among the keys (counted from 1).
unsigned primary_key_position(MetadataResult *keys) {
  unsigned count = 0;
  while (keys->next()) {
    if (!starts_key(*keys)) continue;
    count++;
    const char *name = keys->value(SHOW_KEY_NAME);
    if (name && !strcmp(name, "PRIMARY")) return count;
  }
  return NO_PRIMARY_KEY;
}

void write_column_definition(const TABLE_STRUCTURE *ts, MetadataResult *columns,
                             const char *field) {
  FILE *file = ts->sql_file;
  if (opt_xml) {
    VEXDB_ROW row = columns->row();
    print_xml_row(file, "field", columns->get(), &row, nullptr);
    return;
  }
  QuotedName name(field, false);
  const char *type = columns->value(SHOW_FIELD_TYPE);
  if (!type) type = "";
  if (opt_keywords)
    fprintf(file, "  %s.%s %s", ts->statement_name, name.text(), type);
  else
    fprintf(file, "  %s %s", name.text(), type);
  if (const char *default_value = columns->value(SHOW_FIELD_DEFAULT)) {
    fputs(" DEFAULT ", file);
    unescape(file, default_value, columns->length(SHOW_FIELD_DEFAULT));
  }
  // The column list of INFORMATION_SCHEMA says "NO" where an old server's
  // field list left the text empty; both mean NOT NULL.
  const char *nullable = columns->value(SHOW_FIELD_NULL);
  if (nullable && (!nullable[0] || !strcmp(nullable, "NO"))) fputs(" NOT NULL", file);
  const char *extra = columns->value(SHOW_FIELD_EXTRA);
  if (extra && extra[0]) fprintf(file, " %s", extra);
  check_io(file);
}

// Writes the keys as the column list's sequel; false when they could not be
// read for another reason than a view (reported, file closed).
bool write_keys(TABLE_STRUCTURE *ts, bool *view) {
  QueryText query("show keys from ");
  query.append(ts->statement_name);
  MetadataResult keys(query.str());
  FILE *file = ts->sql_file;
  if (!keys.run(SHOW_KEY_COLUMNS)) {
    if (!keys.get() && vexdb_errno(vexdb) == ER_WRONG_OBJECT) {
      // A view: in XML its options say so; an SQL script gets no XML line,
      // only the end of the column list.
      fputs(opt_xml ? "\t\t<options Comment=\"view\" />\n" : "\n)", file);
      *view = true;
      return true;
    }
    if (!keys.get())
      fprintf(message_stream(), "%s: Can't get keys for table %s (%s)\n", zq_progname, ts->statement_name,
              vexdb_error(vexdb));
    // The run goes on: the structure element is closed so the document
    // stays well-formed.
    if (opt_xml) fputs("\t</table_structure>\n", file);
    close_table_sql_file(ts);
    return false;
  }
  unsigned primary = primary_key_position(&keys);
  keys.rewind();
  unsigned count = 0;
  while (keys.next()) {
    if (opt_xml) {
      VEXDB_ROW row = keys.row();
      print_xml_row(file, "key", keys.get(), &row, nullptr);
      continue;
    }
    if (starts_key(keys)) {
      if (count++) fputc(')', file);
      const char *key = keys.value(SHOW_KEY_NAME);
      QuotedName key_name(key ? key : "", false);
      if (is_true_row(keys.value(SHOW_KEY_NON_UNIQUE)))
        fprintf(file, ",\n  KEY %s (", key_name.text());
      else if (count == primary)
        fputs(",\n  PRIMARY KEY (", file);
      else
        fprintf(file, ",\n  UNIQUE %s (", key_name.text());
    } else {
      fputc(',', file);
    }
    const char *key_column = keys.value(SHOW_KEY_COLUMN);
    QuotedName column(key_column ? key_column : "", false);
    fputs(column.text(), file);
    if (const char *sub_part = keys.value(SHOW_KEY_SUB_PART)) fprintf(file, " (%s)", sub_part);
    check_io(file);
  }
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

// Sends the statements of the column-list way in one go, before the first
// of them runs (dump_ahead.h): the column list, twice when a generated
// column may need a complete INSERT; then unless --no-create-info the
// keys and, with --create-options and unless the status said view (whose
// keys the server refuses, which leaves the options out), the status for
// the table's options.  None needs the reply of one before it: the second
// list runs whatever the first returns (only whether a generated column
// makes complete inserts is taken from it), the keys whatever the column
// list holds, the status whatever the keys are.  All are reads.
void send_column_way_ahead(const TABLE_STRUCTURE *ts, const char *column_query) {
  QueryText keys("show keys from ");
  keys.append(ts->statement_name);
  QueryText status("show table status like ");
  status.append_like_pattern(ts->table);
  const char *group[AHEAD_STATEMENTS];
  unsigned count = 0;
  group[count++] = column_query;
  if (ts->write_data && !ts->complete_insert) group[count++] = column_query;
  if (!opt_no_create_info) {
    group[count++] = keys.str();
    if (create_options && strcmp(ts->table_type, "VIEW") != 0) group[count++] = status.str();
  }
  if (count > 1) send_ahead(vexdb, group, count);
}

}  // namespace

unsigned write_structure_from_columns(TABLE_STRUCTURE *ts) {
  if (!opt_xml)
    verbose_msg("%s: Warning: Can't set SQL_QUOTE_SHOW_CREATE option (%s)\n", zq_progname,
                vexdb_error(vexdb));
  QueryText query("");
  make_column_query(&query, ts);
  send_column_way_ahead(ts, query.str());
  MetadataResult columns(query.str());
  if (!columns.run(SHOW_FIELD_COLUMNS)) return 0;
  if (ts->write_data && !ts->complete_insert) {
    ts->complete_insert = has_generated_column(&columns);
    if (!columns.run(SHOW_FIELD_COLUMNS)) return 0;
  }
  uint64_t count = columns.rows();
  if (!columns_fit(ts, &columns)) return 0;
  if (!opt_no_create_info && !open_definition(ts)) return 0;
  start_insert_pattern(ts, ts->statement_name);
  bool first_data_column = true;
  for (unsigned i = 0; columns.next(); i++) {
    ts->real_columns[i] = !is_generated_column(columns);
    if (!ts->real_columns[i]) continue;
    const char *field = columns.required(SHOW_FIELD_NAME);
    if (!field) {
      close_table_sql_file(ts);
      return 0;
    }
    if (!first_data_column) {
      if (!opt_xml && !opt_no_create_info) fputs(",\n", ts->sql_file);
      if (ts->complete_insert) dynstr_append_checked(&insert_pat, ", ");
    }
    first_data_column = false;
    if (ts->complete_insert) {
      QuotedName name(field, false);
      dynstr_append_checked(&insert_pat, name.text());
    }
    if (!opt_no_create_info) write_column_definition(ts, &columns, field);
  }

  if (!opt_no_create_info) {
    bool view = false;
    if (!write_keys(ts, &view)) return 0;
    if (!view && create_options) write_table_options(ts);
    fputs(opt_xml ? "\t</table_structure>\n" : ";\n", ts->sql_file);
    check_io(ts->sql_file);
  }
  return static_cast<unsigned>(count);
}
