/*
  The placeholder of a view in the table pass: a view of constant columns
  with the view's column names, so that objects dumped before the view pass
  (other views, routines) can already refer to it.  The view pass replaces
  it with the real definition once every table exists.
*/
#include <cstdio>
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_stored_programs.h"
#include "dump_structure_priv.h"
#include "dump_text.h"

namespace {

// The server cannot read a view whose tables or columns are gone.
constexpr unsigned ER_VIEW_INVALID = 1356;

// From this many columns the placeholder may exceed what a replaying
// server accepts.
constexpr unsigned long long PLACEHOLDER_COLUMN_WARNING = 1000;

// True when the view's name or one of its column names holds the end of a
// comment.  Leaves the column list at its start.
bool placeholder_holds_comment_end(const TABLE_STRUCTURE *ts, MetadataResult *columns) {
  bool found = holds_comment_end(ts->statement_name, strlen(ts->statement_name));
  while (!found && columns->next()) {
    const char *field = columns->value(SHOW_FIELD_NAME);
    found = field && holds_comment_end(field, columns->length(SHOW_FIELD_NAME));
  }
  columns->rewind();
  return found;
}

void write_placeholder(const TABLE_STRUCTURE *ts, MetadataResult *columns) {
  FILE *file = ts->sql_file;
  if (columns->rows() >= PLACEHOLDER_COLUMN_WARNING)
    fprintf(message_stream(),
            "-- Warning: Creating a stand-in table for view %s may fail when replaying the dump "
            "file produced because of the number of columns exceeding 1000. Exercise caution "
            "when replaying the produced dump file.\n",
            ts->table);
  if (opt_drop) {
    fprintf(file, "/*!50001 DROP VIEW IF EXISTS %s*/;\n", ts->output_name);
    check_io(file);
  }
  // Inside the version comment a name holding its end would end it early:
  // the placeholder is then a plain statement.
  bool bare = placeholder_holds_comment_end(ts, columns);
  // The statement is read in utf8, in which the column names came (read
  // with binary results); the view's name is in the connection's set.
  RecodedName view_name(ts->statement_name, charset_info, binary_result_names_charset());
  fprintf(file,
          "SET @saved_cs_client     = @@character_set_client;\n"
          "SET character_set_client = utf8;\n"
          "%sCREATE VIEW %s AS SELECT \n",
          bare ? "" : "/*!50001 ", view_name.text());
  bool first = true;
  while (columns->next()) {
    const char *field = columns->required(SHOW_FIELD_NAME);
    if (!field) break;
    QuotedName name(binary_result_names_charset(), field, false);
    fputs(first ? " 1 AS " : ",\n 1 AS ", file);
    fputs(name.text(), file);
    first = false;
  }
  fputs(bare ? ";\nSET character_set_client = @saved_cs_client;\n"
             : "*/;\nSET character_set_client = @saved_cs_client;\n",
        file);
  check_io(file);
}

}  // namespace

void write_view_placeholder(TABLE_STRUCTURE *ts, const MetadataResult &show_create) {
  verbose_msg("-- It's a view, create dummy view\n");
  const char *create_text = show_create.optional(1);

  QueryText query("SHOW FIELDS FROM ");
  query.append(ts->statement_name);
  unsigned error;
  VEXDB_RES *result = query_in_binary(query.str(), &error);
  if (!result) {
    if (error == ER_VIEW_INVALID) {
      // Both texts stay inside the comment line, whatever newlines they
      // hold, so that a replay never runs part of them.
      {
        CommentName shown(ts->statement_name);
        fprintf(ts->sql_file, "\n-- failed on view %s: ", shown.text());
      }
      {
        CommentName shown(create_text ? create_text : "");
        fprintf(ts->sql_file, "%s\n\n", shown.text());
      }
      check_io(ts->sql_file);
    }
    close_table_sql_file(ts);
    return;
  }
  MetadataResult columns(query.str());
  if (columns.adopt(result, SHOW_FIELD_NAME + 1) && columns.rows()) write_placeholder(ts, &columns);
  close_table_sql_file(ts);
  seen_views = true;
}
