/*
  The view pass of vexdbdump.  While tables are dumped, each view is
  written as a placeholder of constant columns (dump_view_placeholder.cc);
  once every table of every dumped database exists, this pass drops each
  placeholder and writes the view's own CREATE VIEW, split into version
  comments and wrapped in the character-set settings it was created
  under.
*/
#include "dump_views.h"

#include <fcntl.h>

#include <cstring>
#include <string_view>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_selection.h"
#include "dump_steps.h"
#include "dump_stored_programs.h"
#include "dump_text.h"

namespace {

// Columns of the view's row of the information schema, in query order.
constexpr unsigned VIEW_CHECK_OPTION = 0, VIEW_DEFINER = 1, VIEW_SECURITY_TYPE = 2,
                   VIEW_CLIENT_CHARSET = 3, VIEW_COLLATION = 4;
constexpr unsigned VIEW_METADATA_COLUMNS = VIEW_COLLATION + 1;

// The CREATE text in a view's SHOW CREATE TABLE row.
constexpr unsigned VIEW_CREATE_TEXT = 1;

constexpr const char *NO_METADATA = "when trying to save the result of SHOW CREATE TABLE in ds_view.";

// Replaces search_length bytes at `position` of str by the replacement.
void replace_at(DYNAMIC_STRING *str, size_t position, size_t search_length,
                const char *replacement, size_t replacement_length) {
  DYNAMIC_STRING rebuilt;
  init_dynamic_string_checked(&rebuilt, "", str->length - search_length + replacement_length + 1,
                              1024);
  dynstr_append_mem_checked(&rebuilt, str->str, position);
  dynstr_append_mem_checked(&rebuilt, replacement, replacement_length);
  size_t rest = position + search_length;
  dynstr_append_mem_checked(&rebuilt, str->str + rest, str->length - rest);
  dynstr_free(str);
  *str = rebuilt;
}

// The view pass writes no CREATE DATABASE: the table pass did.
int init_dumping_views(const char *) { return 0; }

bool view_is_included(const char *database, const char *table) {
  QueryText key(database);
  key.append(".").append(table);
  return include_table(key.str(), key.length());
}

// Writes the view's CREATE text, rewritten by cover_view_clauses, inside
// the character-set settings of `metadata`.
void write_final_view(FILE *file, const char *create, size_t length,
                      const MetadataResult &metadata) {
  DYNAMIC_STRING text;
  init_dynamic_string_checked(&text, "", length + 1, 1024);
  dynstr_append_mem_checked(&text, create, length);
  bool bare = holds_comment_end(create, length);
  if (!bare)
    cover_view_clauses(&text, metadata.value(VIEW_CHECK_OPTION), metadata.value(VIEW_DEFINER),
                       metadata.value(VIEW_SECURITY_TYPE));
  fputs(
      "/*!50001 SET @saved_cs_client          = @@character_set_client */;\n"
      "/*!50001 SET @saved_cs_results         = @@character_set_results */;\n"
      "/*!50001 SET @saved_col_connection     = @@collation_connection */;\n"
      "/*!50001 SET character_set_client      = ",
      file);
  write_bare_word(file, metadata.value(VIEW_CLIENT_CHARSET));
  fputs(" */;\n/*!50001 SET character_set_results     = ", file);
  write_bare_word(file, metadata.value(VIEW_CLIENT_CHARSET));
  fputs(" */;\n/*!50001 SET collation_connection      = ", file);
  write_bare_word(file, metadata.value(VIEW_COLLATION));
  fputs(bare ? " */;\n" : " */;\n/*!50001 ", file);
  fwrite(text.str, 1, text.length, file);
  fputs(bare ? ";\n" : " */;\n", file);
  fputs(
      "/*!50001 SET character_set_client      = @saved_cs_client */;\n"
      "/*!50001 SET character_set_results     = @saved_cs_results */;\n"
      "/*!50001 SET collation_connection      = @saved_col_connection */;\n",
      file);
  check_io(file);
  dynstr_free(&text);
}

// Drops the placeholder and writes the view from the current SHOW CREATE
// TABLE row of `show_create`.  Returns 1 when the view's metadata could
// not be read (reported).
int write_view(FILE *file, const char *view, const char *database,
               const MetadataResult &show_create) {
  {
    QuotedName statement_name(view, true);
    CommentName shown(statement_name.text());
    print_comment(file, false, "\n--\n-- Final view structure for view %s\n--\n\n", shown.text());
  }
  verbose_msg("-- Dropping the temporary view structure created\n");
  QuotedName output_name(view, false);
  fprintf(file, "/*!50001 DROP VIEW IF EXISTS %s*/;\n", output_name.text());
  check_io(file);

  const char *create_text = show_create.value(VIEW_CREATE_TEXT);
  size_t length = show_create.length(VIEW_CREATE_TEXT);
  QueryText query(
      "SELECT CHECK_OPTION, DEFINER, SECURITY_TYPE, CHARACTER_SET_CLIENT, COLLATION_CONNECTION "
      "FROM information_schema.views WHERE table_name = ");
  query.append_literal(view, strlen(view))
      .append(" AND table_schema = ")
      .append_literal(database, strlen(database));
  if (dump_query(vexdb, query.str())) {
    if (is_client_error(vexdb)) {
      report_failed_statement(vexdb, query.str());
      return 1;
    }
    // Without the metadata the text stays whole, in one version comment.
    bool bare = holds_comment_end(create_text, length);
    fputs(bare ? "" : "/*!50001 ", file);
    fwrite(create_text, 1, length, file);
    fputs(bare ? ";\n" : " */;\n", file);
    check_io(file);
    return 0;
  }
  MetadataResult metadata(query.str());
  VEXDB_RES *stored = vexdb_store_result(vexdb);
  if (stored && !metadata.adopt(stored, VIEW_METADATA_COLUMNS)) return 1;
  if (!stored || !metadata.next()) {
    DB_error(vexdb, NO_METADATA);
    return 1;
  }
  write_final_view(file, create_text, length, metadata);
  return 0;
}

}  // namespace

int replace(DYNAMIC_STRING *str, const char *search, size_t search_length,
            const char *replacement, size_t replacement_length) {
  size_t position = std::string_view(str->str, str->length).find({search, search_length});
  if (position == std::string_view::npos) return 1;
  replace_at(str, position, search_length, replacement, replacement_length);
  return 0;
}

void cover_view_clauses(DYNAMIC_STRING *text, const char *check_option, const char *definer,
                        const char *security_type) {
  if (check_option && strcmp(check_option, "NONE")) {
    QueryText clause("WITH ");
    clause.append(check_option).append(" CHECK OPTION");
    // The clause ends the text; an earlier copy can only be part of the
    // query (a string literal, a name) and is left alone.
    size_t position =
        std::string_view(text->str, text->length).rfind({clause.str(), clause.length()});
    if (position != std::string_view::npos) {
      QueryText covered("*/\n/*!50002 ");
      covered.append(clause.str());
      replace_at(text, position, clause.length(), covered.str(), covered.length());
    }
  }
  if (definer && security_type) {
    char user[DEFINER_USER_LEN + 1], host[DEFINER_HOST_LEN + 1];
    size_t user_length, host_length;
    parse_user(definer, strlen(definer), user, &user_length, host, &host_length);
    QueryText clause("DEFINER=");
    clause.append_name(user, false).append("@").append_name(host, false);
    clause.append(" SQL SECURITY ").append(security_type);
    QueryText covered("*/\n/*!50013 ");
    covered.append(clause.str()).append(" */\n/*!50001");
    replace(text, clause.str(), clause.length(), covered.str(), covered.length());
  }
}

int get_view_structure(const char *table, const char *database) {
  if (opt_no_create_info) return 0;
  verbose_msg("-- Retrieving view structure for table %s...\n", table);
  BinaryResults binary;
  if (binary.begin()) return 1;
  QueryText show("SHOW CREATE TABLE ");
  show.append_name(table, true);
  MetadataResult create(show.str());
  if (!create.run(VIEW_CREATE_TEXT + 1)) {
    // Under --force the view is skipped.
    binary.end();
    return 0;
  }
  const VEXDB_FIELD *first = vexdb_fetch_field_direct(create.get(), 0);
  if (!first || !first->name || strcmp(first->name, "View")) {
    binary.end();
    verbose_msg("-- It's base table, skipped\n");
    return 0;
  }
  if (!create.next()) {
    DB_error(vexdb, NO_METADATA);
    return 1;
  }
  if (!create.required(VIEW_CREATE_TEXT)) return 1;

  // In tab mode the view's own file replaces its placeholder.
  ObjectOutput out(table, O_WRONLY | O_CREAT | O_TRUNC);
  FILE *file = out.get();
  if (!file) return 1;
  if (out.own()) write_header(file, database);
  if (write_view(file, table, database, create)) return 1;
  if (binary.end()) return 1;
  if (out.own()) {
    fputs("\n", file);
    write_footer(file);
  }
  return 0;
}

int dump_all_views_in_db(const char *database) {
  dump_db_status status = init_dumping(database, init_dumping_views);
  if (status != DUMP_DB_SELECTED) return status == DUMP_DB_FAILED ? 1 : 0;
  if (lock_tables) lock_tables_of_database(database);
  flush_logs_of_database("-- dump_all_views_in_db : logs flushed successfully!\n");
  while (const char *table = getTableName(false))
    if (view_is_included(database, table)) get_view_structure(table, database);
  if (lock_tables) vexdb_query_with_error_report(vexdb, nullptr, "UNLOCK TABLES");
  return 0;
}
