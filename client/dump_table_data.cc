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

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_progress.h"
#include "dump_row_format.h"
#include "dump_row_output.h"
#include "dump_row_pipeline.h"
#include "dump_row_text.h"
#include "dump_row_xml.h"
#include "dump_selection.h"
#include "dump_split.h"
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

// Writes one row as the serial row path does.
void write_row(ROW_OUTPUT *out, INSERT_BATCH *batch, const ROW_FORMAT &format, VEXDB_ROW row,
               const unsigned long *lengths) {
  switch (format.kind) {
    case ROW_FORMAT::XML: {
      char *to = row_output_reserve(out, xml_row_room(format.layout, *format.xml_tags, lengths));
      row_output_commit(out, put_xml_row(to, format.layout, *format.xml_tags, format.utf8, row,
                                         lengths));
      break;
    }
    case ROW_FORMAT::EXTENDED_INSERT:
      add_row_to_batch(batch, out, format.prefix, format.layout, row, lengths);
      break;
    case ROW_FORMAT::ONE_INSERT_PER_ROW:
      add_row_statement(out, format.prefix, format.layout, row, lengths);
      break;
  }
}

// Writes every row of `result`; returns the number of rows read.
// REQUIRES: the result has the table's 1..DUMP_MAX_COLUMNS columns (the
// caller compared them), so the classes fit their array.
unsigned long write_rows(VEXDB_RES *result, const bool *real_columns) {
  const ResultRowFormat row_format(result, real_columns, &insert_pat);
  const ROW_FORMAT &format = row_format.get();

  // Everything written from here to the end of the rows goes through the
  // row output; the stream sees it in large blocks.
  ROW_OUTPUT out;
  row_output_open(&out, md_result_file);
  INSERT_BATCH batch;
  start_insert_batch(&batch, opt_net_buffer_length, insert_pat.length);
  unsigned long rows = 0;
  // The serial dump renders on helper threads; a worker of --parallel
  // renders its own rows, the workers being the parallelism.
  const unsigned threads = opt_parallel > 1 ? 0 : row_pipeline_threads();
  if (threads && quick) {
    // Row by row, the packets go to the helpers undecoded.  A row that
    // does not decode ends the rows there, as vexdb_fetch_row would have.
    RowPipeline pipeline(format, &out, &batch, threads);
    const unsigned char *packet;
    unsigned long length;
    for (;;) {
      if (unsigned long taken = pipeline.take_buffered(result)) {
        while (taken--) progress_row();
        continue;
      }
      if (vexdb_fetch_row_packet(result, &packet, &length) != 0) break;
      progress_row();
      pipeline.add(packet, length);
    }
    unsigned row_error;
    rows = pipeline.finish(&row_error);
    if (row_error) vexdb_set_row_error(vexdb, row_error);
  } else {
    while (VEXDB_ROW row = vexdb_fetch_row(result)) {
      rows++;
      progress_row();
      write_row(&out, &batch, format, row, vexdb_fetch_lengths(result));
    }
  }
  end_table_rows(&out, &batch);
  row_output_close(&out);
  return rows;
}

// Normal mode: the comment, the SELECT and the rows.  Returns the status of
// the error exit (0 after a failed query, whose status is recorded), or -1
// when the table was dumped.
int dump_rows(const char *table, const char *db, const char *statement_name,
              const char *output_name, unsigned columns, const bool *real_columns) {
  const bool split = plan_split_rows(db, statement_name);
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
  if (split) {
    // The rows come from the ranges, which the writer puts in between.
    write_before_rows(table, output_name);
    start_split_rows(columns, real_columns);
    write_after_rows(output_name);
    end_split_head();
    return -1;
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
    report_field_count_error(statement_name);
    vexdb_free_result(result);
    return DUMP_EXIT_CONSISTENCY;
  }
  write_before_rows(table, output_name);
  unsigned long rows = write_rows(result, real_columns);
  fflush(md_result_file);
  check_io(md_result_file);
  if (vexdb_errno(vexdb)) {
    report_row_error(vexdb_errno(vexdb), vexdb_error(vexdb), statement_name, rows);
    vexdb_free_result(result);
    return DUMP_EXIT_CONSISTENCY;
  }
  write_after_rows(output_name);
  vexdb_free_result(result);
  return -1;
}

}  // namespace

void end_table_rows(ROW_OUTPUT *out, INSERT_BATCH *batch) {
  if (opt_xml)
    row_output_commit(out, static_cast<char *>(mempcpy(row_output_reserve(out, 16),
                                                       "\t</table_data>\n", 15)));
  else
    end_insert_batch(batch, out);
}

void report_row_error(unsigned error_number, const char *error, const char *statement_name,
                      unsigned long rows) {
  char message[ROW_ERROR_MESSAGE_SIZE];
  zq_snprintf(message, sizeof(message), "%s: Error %d: %s when dumping table %s at row: %ld\n",
              zq_progname, error_number, error, statement_name, static_cast<long>(rows));
  fputs(message, message_stream());
}

void report_field_count_error(const char *statement_name) {
  fprintf(message_stream(), "%s: Error in field count for table: %s !  Aborting.\n", zq_progname,
          statement_name);
}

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
