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
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_progress.h"
#include "dump_row_output.h"
#include "dump_row_text.h"
#include "dump_selection.h"
#include "dump_table_structure.h"
#include "dump_text.h"
#include "dump_xml.h"
#include "zq_assert.h"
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

// The start tags of a table's field elements, made once per table so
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
    for (size_t k = 0; k + 1 < bounds_.size(); k++)
      longest_ = std::max(longest_, static_cast<size_t>(bounds_[k + 1] - bounds_[k]));
  }
  ~XmlFieldTags() { free(text_); }
  XmlFieldTags(const XmlFieldTags &) = delete;
  XmlFieldTags &operator=(const XmlFieldTags &) = delete;

  char *put(char *to, unsigned column, kind tag) const {
    size_t k = column * KINDS + tag;
    size_t length = static_cast<size_t>(bounds_[k + 1] - bounds_[k]);
    memcpy(to, text_ + bounds_[k], length);
    return to + length;
  }
  // The longest of the tags.
  size_t longest() const { return longest_; }

 private:
  char *text_ = nullptr;
  size_t size_ = 0;
  size_t longest_ = 0;
  std::vector<long> bounds_;
};

char *put_text(char *to, const char *text, size_t length) {
  memcpy(to, text, length);
  return to + length;
}

// The most bytes write_xml_row writes for this row.
size_t xml_row_room(const ROW_LAYOUT *layout, const XmlFieldTags &tags,
                    const unsigned long *lengths) {
  size_t room = 32;
  for (unsigned i = 0; i < layout->columns; i++)
    room += tags.longest() + xml_value_room(lengths[i]) + 16;
  return room;
}

// One row as XML: a field element per data column.
void write_xml_row(ROW_OUTPUT *out, const ROW_LAYOUT *layout, const XmlFieldTags &tags,
                   bool utf8, VEXDB_ROW row, const unsigned long *lengths) {
  char *to = row_output_reserve(out, xml_row_room(layout, tags, lengths));
  to = put_text(to, "\t<row>\n", 7);
  for (unsigned i = 0; i < layout->columns; i++) {
    dump_value_class value_class = layout->classes[i];
    if (value_class == VALUE_SKIPPED) continue;
    if (!row[i]) {
      to = tags.put(to, i, XmlFieldTags::NIL);
      continue;
    }
    const char *value = row[i];
    const size_t length = lengths[i];
    bool number = value_class == VALUE_NUMBER || value_class == VALUE_OLD_DECIMAL;
    // A number is quoted like any text, so that a value the server sent
    // in a numeric column can never break the document.
    if (number && zq_isalpha(charset_info, static_cast<uchar>(value[0]))) {
      to = put_text(tags.put(to, i, XmlFieldTags::PLAIN), "NULL", 4);
    } else {
      // A value that XML cannot carry as text is written in hexadecimal too.
      char *text = nullptr;
      if (number || !length || !(value_class == VALUE_BINARY && layout->hex_blob)) {
        char *start = tags.put(to, i, XmlFieldTags::PLAIN);
        text = put_xml_value(start, value, length, utf8);
        if (number && !text) {
          // A number with bytes XML cannot hold keeps its element; the
          // writer of text puts a replacement in place of each such byte.
          row_output_commit(out, start);
          row_output_flush(out);
          print_quoted_xml(out->file, value, length, false);
          text = row_output_reserve(out, xml_row_room(layout, tags, lengths));
        }
      }
      if (text) {
        to = text;
      } else {
        to = tags.put(to, i, XmlFieldTags::HEX);
        to += zq_hex_upper(to, value, length);
      }
    }
    to = put_text(to, "</field>\n", 9);
  }
  row_output_commit(out, put_text(to, "\t</row>\n", 8));
}

// Writes every row of `result`; returns the number of rows read.
// REQUIRES: the result has the table's 1..DUMP_MAX_COLUMNS columns (the
// caller compared them), so the classes fit their array.
unsigned long write_rows(VEXDB_RES *result, const bool *real_columns) {
  unsigned columns = vexdb_num_fields(result);
  ZQ_ASSERT(columns > 0 && columns <= DUMP_MAX_COLUMNS);
  const VEXDB_FIELD *fields = vexdb_fetch_fields(result);
  dump_value_class classes[DUMP_MAX_COLUMNS];
  ROW_LAYOUT layout = {classes, 0, {}, false};
  make_row_layout(&layout, fields, columns, real_columns, vexdb);

  std::optional<XmlFieldTags> xml_tags;
  if (opt_xml) xml_tags.emplace(fields, columns);
  const bool utf8 = document_is_utf8();

  // Everything written from here to the end of the rows goes through the
  // row output; the stream sees it in large blocks.
  ROW_OUTPUT out;
  row_output_open(&out, md_result_file);
  INSERT_BATCH batch;
  start_insert_batch(&batch, opt_net_buffer_length, insert_pat.length);
  unsigned long rows = 0;
  while (VEXDB_ROW row = vexdb_fetch_row(result)) {
    rows++;
    progress_row();
    const unsigned long *lengths = vexdb_fetch_lengths(result);
    if (opt_xml)
      write_xml_row(&out, &layout, *xml_tags, utf8, row, lengths);
    else if (extended_insert)
      add_row_to_batch(&batch, &out, &insert_pat, &layout, row, lengths);
    else
      add_row_statement(&out, &insert_pat, &layout, row, lengths);
  }
  if (opt_xml)
    row_output_commit(&out, put_text(row_output_reserve(&out, 16), "\t</table_data>\n", 15));
  else
    end_insert_batch(&batch, &out);
  row_output_close(&out);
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
