/*
  Table data of vexdbdump: decides whether a table's rows are dumped,
  sends the one SELECT of its rows, and writes them between the lines that
  lock the table, disable its keys and switch autocommit off, and the lines
  that undo that.  Rows are read one at a time from the server with --quick
  (the default), else stored first.  Values are rendered by the row path of
  dump_row_text.cc; XML mode writes row elements instead.
*/
#include "dump_table_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_progress.h"
#include "dump_row_text.h"
#include "dump_selection.h"
#include "dump_table_structure.h"
#include "dump_text.h"
#include "dump_xml.h"
#include "zq_printf.h"

namespace {

// Room of the message of a failure while reading rows.
constexpr size_t ROW_ERROR_MESSAGE_SIZE = 200;

// Sizes of the start and increment of the statement and row texts.
constexpr size_t TEXT_ALLOC = 1024;

bool should_dump_rows(const char *table, const char *db, const char *table_type, char ignore_flag,
                      unsigned columns) {
  if (!strcmp(table_type, "VIEW")) return false;
  if (replication_metadata_tables(db, table)) return false;
  if (opt_no_data) {
    verbose_msg("-- Skipping dump data for table '%s', --no-data was used\n", table);
    return false;
  }
  if (ignore_flag & DUMP_FLAG_NO_DATA) {
    verbose_msg("-- Warning: Skipping data for table '%s' because it's of type %s\n", table,
                table_type);
    return false;
  }
  if (columns == 0) {
    verbose_msg("-- Skipping dump data for table '%s', it has no fields\n", table);
    return false;
  }
  return true;
}

void write_line(const char *format, const char *name) {
  print_statement_line(md_result_file, format, name);
}

void write_before_rows(const char *table, const char *output_name) {
  if (opt_lock) write_line("LOCK TABLES %s WRITE;\n", output_name);
  if (opt_disable_keys) write_line("/*!40000 ALTER TABLE %s DISABLE KEYS */;\n", output_name);
  if (opt_xml) print_xml_tag(md_result_file, "\t", "\n", "table_data", "name=", table, nullptr);
  if (opt_autocommit) write_line("%s", "set autocommit=0;\n");
}

void write_after_rows(const char *output_name) {
  if (opt_disable_keys) write_line("/*!40000 ALTER TABLE %s ENABLE KEYS */;\n", output_name);
  if (opt_lock) write_line("%s", "UNLOCK TABLES;\n");
  if (opt_autocommit) write_line("%s", "commit;\n");
}

// The start tags of a table's field elements, written once per table so
// that a row costs no quoting of column names: for each column the plain
// start tag, the start tag of a value in hexadecimal, and the whole
// element of a null value.  The XML writers themselves write them into a
// memory stream, so the bytes are theirs exactly.
class XmlFieldTags {
 public:
  enum kind { PLAIN, HEX, NIL, KINDS };

  XmlFieldTags(const VEXDB_FIELD *fields, unsigned columns) {
    FILE *tags = open_memstream(&text_, &size_);
    if (!tags) die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate memory");
    bounds_.reserve(columns * KINDS + 1);
    for (unsigned i = 0; i < columns; i++) {
      const char *name = fields[i].name;
      bounds_.push_back(ftell(tags));
      print_xml_tag(tags, "\t\t", "", "field", "name=", name, nullptr);
      bounds_.push_back(ftell(tags));
      print_xml_tag(tags, "\t\t", "", "field", "name=", name, "xsi:type=", "xs:hexBinary",
                    nullptr);
      bounds_.push_back(ftell(tags));
      print_xml_null_tag(tags, "\t\t", "name=", name, "\n");
    }
    bounds_.push_back(ftell(tags));
    fclose(tags);
  }
  ~XmlFieldTags() { free(text_); }
  XmlFieldTags(const XmlFieldTags &) = delete;
  XmlFieldTags &operator=(const XmlFieldTags &) = delete;

  void write(FILE *file, unsigned column, kind tag) const {
    size_t k = column * KINDS + tag;
    fwrite(text_ + bounds_[k], 1, bounds_[k + 1] - bounds_[k], file);
  }

 private:
  char *text_ = nullptr;
  size_t size_ = 0;
  std::vector<long> bounds_;
};

// One row as XML: a field element per data column.
void write_xml_row(const ROW_LAYOUT *layout, const XmlFieldTags &tags, VEXDB_ROW row,
                   const unsigned long *lengths) {
  FILE *file = md_result_file;
  fputs("\t<row>\n", file);
  for (unsigned i = 0; i < layout->columns; i++) {
    dump_value_class value_class = layout->classes[i];
    if (value_class == VALUE_SKIPPED) continue;
    if (!row[i]) {
      tags.write(file, i, XmlFieldTags::NIL);
      continue;
    }
    bool number = value_class == VALUE_NUMBER || value_class == VALUE_OLD_DECIMAL;
    // A value that XML cannot carry as text is written in hexadecimal too.
    bool hex = !number && lengths[i] &&
               ((value_class == VALUE_BINARY && opt_hex_blob) ||
                !xml_text_is_clean(row[i], lengths[i]));
    tags.write(file, i, hex ? XmlFieldTags::HEX : XmlFieldTags::PLAIN);
    // A number is quoted like any text, so that a value the server sent
    // in a numeric column can never break the document.
    if (number && zq_isalpha(charset_info, static_cast<uchar>(row[i][0])))
      fputs("NULL", file);
    else if (hex)
      print_blob_as_hex(file, row[i], lengths[i]);
    else
      print_quoted_xml(file, row[i], lengths[i], false);
    fputs("</field>\n", file);
  }
  fputs("\t</row>\n", file);
  check_io(file);
}

// Writes every row of `result`; returns the number of rows read.
unsigned long write_rows(VEXDB_RES *result, const bool *real_columns) {
  unsigned columns = vexdb_num_fields(result);
  const VEXDB_FIELD *fields = vexdb_fetch_fields(result);
  dump_value_class classes[DUMP_MAX_COLUMNS];
  ROW_LAYOUT layout = {classes, 0};
  make_row_layout(&layout, fields, columns, real_columns);

  std::optional<XmlFieldTags> xml_tags;
  if (opt_xml) xml_tags.emplace(fields, columns);

  // One buffer holds each row text in turn.
  QueryText row_text("", TEXT_ALLOC, TEXT_ALLOC);
  DYNAMIC_STRING *text = row_text.dynstr();
  INSERT_BATCH batch;
  start_insert_batch(&batch, opt_net_buffer_length, insert_pat.length);
  unsigned long rows = 0;
  while (VEXDB_ROW row = vexdb_fetch_row(result)) {
    rows++;
    progress_row();
    const unsigned long *lengths = vexdb_fetch_lengths(result);
    if (opt_xml) {
      write_xml_row(&layout, *xml_tags, row, lengths);
      continue;
    }
    text->length = 0;
    if (extended_insert) {
      append_row_values(text, &layout, row, lengths, true);
      dynstr_append_mem_checked(text, ")", 1);
      add_row_to_batch(&batch, md_result_file, &insert_pat, text->str, text->length);
    } else {
      dynstr_append_mem_checked(text, insert_pat.str, insert_pat.length);
      append_row_values(text, &layout, row, lengths, false);
      dynstr_append_mem_checked(text, ");\n", 3);
      fwrite(text->str, 1, text->length, md_result_file);
      check_io(md_result_file);
    }
  }
  if (opt_xml)
    fputs("\t</table_data>\n", md_result_file);
  else if (extended_insert && batch.open)
    fputs(";\n", md_result_file);
  return rows;
}

// Normal mode: the comment, the SELECT and the rows.  Returns the status of
// the error exit (0 after a failed query, whose status is recorded), or -1
// when the table was dumped.
int dump_rows(const char *table, const char *db, const char *statement_name,
              const char *output_name, unsigned columns, const bool *real_columns) {
  {
    CommentName shown(statement_name);
    print_comment(md_result_file, false, "\n--\n-- Dumping data for table %s\n--\n", shown.text());
  }
  QueryText query("SELECT /*!40001 SQL_NO_CACHE */ * FROM ", TEXT_ALLOC, TEXT_ALLOC);
  query.append(statement_name);
  append_rows_condition(&query, table, db, true);
  if (!opt_xml && !opt_compact) {
    fputs("\n", md_result_file);
    check_io(md_result_file);
  }
  if (vexdb_query_with_error_report(vexdb, nullptr, query.str())) {
    DB_error(vexdb, "when retrieving data from server");
    return 0;
  }
  VEXDB_RES *result = quick ? vexdb_use_result(vexdb) : vexdb_store_result(vexdb);
  if (!result) {
    DB_error(vexdb, "when retrieving data from server");
    return 0;
  }
  verbose_msg("-- Retrieving rows...\n");
  if (vexdb_num_fields(result) != columns) {
    fprintf(message_stream(), "%s: Error in field count for table: %s !  Aborting.\n", zq_progname,
            statement_name);
    vexdb_free_result(result);
    return DUMP_EXIT_CONSISTENCY;
  }
  write_before_rows(table, output_name);
  unsigned long rows = write_rows(result, real_columns);
  fflush(md_result_file);
  check_io(md_result_file);
  if (vexdb_errno(vexdb)) {
    char message[ROW_ERROR_MESSAGE_SIZE];
    zq_snprintf(message, sizeof(message), "%s: Error %d: %s when dumping table %s at row: %ld\n",
                zq_progname, vexdb_errno(vexdb), vexdb_error(vexdb), statement_name,
                static_cast<long>(rows));
    fputs(message, message_stream());
    vexdb_free_result(result);
    return DUMP_EXIT_CONSISTENCY;
  }
  write_after_rows(output_name);
  vexdb_free_result(result);
  return -1;
}

}  // namespace

void append_rows_condition(QueryText *query, const char *table, const char *db, bool comments) {
  if (where) {
    if (comments) {
      CommentName shown(where);
      print_comment(md_result_file, false, "-- WHERE:  %s\n", shown.text());
    }
    query->append(" WHERE ").append(where);
  } else if (opt_alldbs && is_vexdb_database(db) && !zq_strcasecmp(charset_info, table, "proc")) {
    query->append(" WHERE db != 'sys'");
  }
  if (order_by) {
    if (comments) {
      CommentName shown(order_by);
      print_comment(md_result_file, false, "-- ORDER BY:  %s\n", shown.text());
    }
    query->append(" ORDER BY ").append(order_by);
  }
}

void dump_table(const char *table, const char *db) {
  progress_table(table);
  char table_type[DUMP_TABLE_TYPE_SIZE] = "";
  char ignore_flag = 0;
  bool real_columns[DUMP_MAX_COLUMNS];
  unsigned columns = get_table_structure(table, db, table_type, &ignore_flag, real_columns);
  if (!should_dump_rows(table, db, table_type, ignore_flag, columns)) return;

  QuotedName statement_name(table, true);
  QuotedName output_name(table, false);
  verbose_msg("-- Sending SELECT query...\n");
  if (path) {
    dump_table_to_outfile(table, statement_name.text(), db);
    return;
  }
  int status =
      dump_rows(table, db, statement_name.text(), output_name.text(), columns, real_columns);
  if (status >= 0) maybe_exit(status);
}
