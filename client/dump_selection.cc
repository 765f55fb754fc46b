/*
  Selection of what vexdbdump dumps: every database, the tables of one
  database, or named tables, in the per-database order of definitions,
  rows, triggers, events and routines.

  For each database: select it, write its preamble, lock its tables, walk
  them in the server's order (structure and rows, then triggers), dump its
  events and routines, and release the locks.  Views are written in a
  second pass (dump_views.cc) once every table exists.
*/
#include "dump_selection.h"

#include <cstring>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_parallel.h"
#include "dump_progress.h"
#include "dump_steps.h"
#include "dump_table_data.h"
#include "dump_table_structure.h"
#include "dump_text.h"
#include "dump_xml.h"

namespace {

// Versions from which the server has the statements used per database.
constexpr unsigned long FIRST_SAVEPOINT_VERSION = 50500;
constexpr unsigned long FIRST_TRIGGER_VERSION = 50009;
constexpr unsigned long FIRST_EVENT_VERSION = 50106;
constexpr unsigned long FIRST_ROUTINE_VERSION = 50009;

unsigned long server_version() { return vexdb_get_server_version(vexdb); }

bool savepoints_in_use() {
  return opt_single_transaction && server_version() >= FIRST_SAVEPOINT_VERSION;
}

// "database.table" keys of the ignore list.
class TableKey {
 public:
  explicit TableKey(const char *database) : key_(database) {
    key_.append(".");
    prefix_length_ = key_.length();
  }
  // The key of `table`; valid until the next call.
  const char *of(const char *table) {
    DYNAMIC_STRING *text = key_.dynstr();
    text->length = prefix_length_;
    key_.append(table);
    return key_.str();
  }
  size_t length() const { return key_.length(); }

 private:
  QueryText key_;
  size_t prefix_length_;
};

bool table_is_included(TableKey *key, const char *table) {
  const char *text = key->of(table);
  return include_table(text, key->length());
}

// The number of tables of the current database's listing that the ignore
// list lets through; the listing is rewound for the next walk.
unsigned count_included_tables(TableKey *key) {
  unsigned tables = 0;
  while (const char *table = getTableName(true))
    if (table_is_included(key, table)) tables++;
  return tables;
}

constexpr const char *ROLLBACK_TO_SAVEPOINT = "ROLLBACK TO SAVEPOINT sp";

int release_savepoint() {
  if (!savepoints_in_use()) return 0;
  verbose_msg("-- Releasing savepoint...\n");
  return vexdb_query_with_error_report(vexdb, nullptr, "RELEASE SAVEPOINT sp");
}

void dump_triggers_after_table(const char *table, const char *database) {
  if (table_sql_file_refused()) return;
  if (opt_dump_triggers && server_version() >= FIRST_TRIGGER_VERSION &&
      dump_triggers_for_table(table, database))
    maybe_exit(DUMP_EXIT_SERVER_ERROR);
}

void dump_stored_programs_of_database(const char *database) {
  if (opt_events && server_version() >= FIRST_EVENT_VERSION) dump_events_for_db(database);
  if (opt_routines && server_version() >= FIRST_ROUTINE_VERSION) dump_routines_for_db(database);
}

void open_database_element(const char *database) {
  if (opt_xml) print_xml_tag(md_result_file, "", "\n", "database", "name=", database, nullptr);
}

// Also called on the ways out after the element was opened, so that a run
// going on under --force keeps the document well-formed.
void close_database_element() {
  if (!opt_xml) return;
  fputs("</database>\n", md_result_file);
  check_io(md_result_file);
}

void free_order_by() {
  zq_free(order_by);
  order_by = nullptr;
}

// Structure of a log table of the vexdb database: it is ignored (no rows)
// but its definition is still dumped, after the locks are released.
void dump_log_table_structure(const char *table, const char *database, const char *warning) {
  char table_type[DUMP_TABLE_TYPE_SIZE] = "";
  char ignore_flag = 0;
  bool real_columns[DUMP_MAX_COLUMNS];
  if (!get_table_structure(table, database, table_type, &ignore_flag, real_columns))
    verbose_msg("%s", warning);
}

// Written even with comments off; in XML mode both become XML comments.
void write_flush_privileges() {
  print_statement_line(md_result_file, "%s", "\n--\n-- Flush Grant Tables \n--\n");
  print_statement_line(md_result_file, "%s", "\n/*! FLUSH PRIVILEGES */;\n");
}

// Dumps the tables of every database of the listing, or (views true) runs
// the view pass over them, skipping the special schemas.  Returns 1 when a
// database failed.
int walk_databases(MetadataResult *databases, bool views) {
  int failed = 0;
  while (databases->next()) {
    const char *database = databases->required(0);
    if (!database) {
      failed = 1;
      continue;
    }
    if (is_special_schema(database) || is_zebinfo(vexdb, database)) continue;
    if (views ? dump_all_views_in_db(database) : dump_all_tables_in_db(database)) failed = 1;
  }
  return failed;
}

// Selects the database for the table pass and writes its preamble.  False
// when nothing more is done for it; *status is then what the pass returns
// (1 when it could not be selected, 0 when it is skipped).
bool enter_database(const char *database, int *status) {
  dump_db_status outcome = init_dumping(database, init_dumping_tables);
  *status = outcome == DUMP_DB_FAILED ? 1 : 0;
  return outcome == DUMP_DB_SELECTED;
}

}  // namespace

const char *statement_after_triggers() {
  return savepoints_in_use() ? ROLLBACK_TO_SAVEPOINT : nullptr;
}

int set_savepoint() {
  if (!savepoints_in_use()) return 0;
  verbose_msg("-- Setting savepoint...\n");
  return vexdb_query_with_error_report(vexdb, nullptr, "SAVEPOINT sp");
}

void rollback_to_savepoint() {
  if (!savepoints_in_use()) return;
  verbose_msg("-- Rolling back to savepoint sp...\n");
  if (vexdb_query_with_error_report(vexdb, nullptr, ROLLBACK_TO_SAVEPOINT))
    maybe_exit(DUMP_EXIT_SERVER_ERROR);
}

void dump_table_section(const char *table, const char *database) {
  dump_table(table, database);
  free_order_by();
  dump_triggers_after_table(table, database);
  rollback_to_savepoint();
}

void lock_tables_of_database(const char *database) {
  TableKey key(database);
  QueryText lock("LOCK TABLES ", 256, 1024);
  unsigned tables = 0;
  while (const char *table = getTableName(true)) {
    if (!table_is_included(&key, table)) continue;
    tables++;
    lock.append_name(table, true).append(" READ /*!32311 LOCAL */,");
  }
  if (tables && dump_real_query(vexdb, lock.str(), lock.length() - 1))
    DB_error(vexdb, "when using LOCK TABLES");
}

void flush_logs_of_database(const char *verbose_line) {
  if (!flush_logs) return;
  if (dump_refresh(vexdb, REFRESH_LOG))
    DB_error(vexdb, "when doing refresh");
  else
    verbose_msg("%s", verbose_line);
}

dump_db_status init_dumping(const char *database, dump_db_init_func init_func) {
  if (is_zebinfo(vexdb, database)) {
    verbose_msg("-- Skipping dump of zebinfo database\n");
    return DUMP_DB_SKIPPED;
  }
  if (dump_select_db(vexdb, database)) {
    DB_error(vexdb, "when selecting the database");
    return DUMP_DB_FAILED;
  }
  if (!path && !opt_xml && (opt_databases || opt_alldbs)) {
    QuotedName quoted(database, opt_quoted);
    {
      CommentName shown(quoted.text());
      print_comment(md_result_file, false, "\n--\n-- Current Database: %s\n--\n", shown.text());
    }
    init_func(quoted.text());
    fprintf(md_result_file, "\nUSE %s;\n", quoted.text());
    check_io(md_result_file);
  }
  return DUMP_DB_SELECTED;
}

int init_dumping_tables(const char *quoted_database) {
  if (opt_create_db) return 0;
  QueryText query("SHOW CREATE DATABASE IF NOT EXISTS ");
  query.append(quoted_database);
  // Database and Create Database.
  constexpr unsigned CREATE_TEXT = 1;
  MetadataResult create(query.str());
  bool failed;
  bool found = create.run_quietly(CREATE_TEXT + 1, &failed);
  // A reply without the text would leave the database out of the script:
  // it is an error (reported), and the plain CREATE DATABASE stands in.
  const char *text = nullptr;
  // A server that refuses the statement gets the plain CREATE DATABASE;
  // an answer that never arrived whole is an error.
  if (failed && is_client_error(vexdb)) report_failed_statement(vexdb, query.str());
  if (found && !create.next())
    found = create.wrong_shape("no row");
  else if (found)
    found = (text = create.required(CREATE_TEXT)) != nullptr;
  if (opt_drop_database)
    fprintf(md_result_file, "\n/*!40000 DROP DATABASE IF EXISTS %s*/;\n", quoted_database);
  if (found) {
    fprintf(md_result_file, "\n%s;\n", text);
  } else {
    fprintf(md_result_file, "\nCREATE DATABASE /*!32312 IF NOT EXISTS*/ %s;\n", quoted_database);
  }
  check_io(md_result_file);
  return 0;
}

int dump_all_databases() {
  int failed;
  {
    MetadataResult databases("SHOW DATABASES");
    if (!databases.run(1)) return 1;
    failed = walk_databases(&databases, false);
  }
  if (!seen_views) return failed;

  MetadataResult databases("SHOW DATABASES");
  bool query_failed;
  if (!databases.run_quietly(1, &query_failed)) {
    if (query_failed) {
      zq_printf_error(0, "Error: Couldn't execute 'SHOW DATABASES': %s", 0, vexdb_error(vexdb));
      // Every view would be missing from the dump.
      record_first_error(DUMP_EXIT_SERVER_ERROR);
    }
    return 1;
  }
  if (walk_databases(&databases, true)) failed = 1;
  return failed;
}

int dump_all_tables_in_db(const char *database) {
  bool vexdb_db = is_vexdb_database(database);
  TableKey key(database);
  int status;
  if (!enter_database(database, &status)) return status;
  open_database_element(database);

  if (lock_tables) lock_tables_of_database(database);
  flush_logs_of_database("-- dump_all_tables_in_db : logs flushed successfully!\n");
  if (set_savepoint()) {
    // Ends the listing the lock walk left open, so that the next database
    // lists its own tables.
    while (getTableName(false)) {
    }
    close_database_element();
    return 1;
  }

  if (progress_wanted()) progress_database(database, count_included_tables(&key));
  bool general_log_seen = false, slow_log_seen = false;
  while (const char *table = getTableName(false)) {
    if (table_is_included(&key, table)) {
      if (!queue_parallel_table(table, database)) dump_table_section(table, database);
    } else if (vexdb_db) {
      general_log_seen |= !zq_strcasecmp(charset_info, table, "general_log");
      slow_log_seen |= !zq_strcasecmp(charset_info, table, "slow_log");
    }
  }
  write_parallel_tables();
  if (release_savepoint()) {
    close_database_element();
    return 1;
  }
  dump_stored_programs_of_database(database);
  close_database_element();
  if (lock_tables) vexdb_query_with_error_report(vexdb, nullptr, "UNLOCK TABLES");

  if (vexdb_db) {
    if (general_log_seen)
      dump_log_table_structure("general_log", database,
                               "-- Warning: get_table_structure() failed with some internal "
                               "error for 'general_log' table\n");
    if (slow_log_seen)
      dump_log_table_structure("slow_log", database,
                               "-- Warning: get_table_structure() failed with some internal "
                               "error for 'slow_log' table\n");
    if (flush_privileges) write_flush_privileges();
  }
  return 0;
}

int dump_selected_tables(const char *database, char **table_names, int count) {
  int status;
  if (!enter_database(database, &status)) return status;
  MEM_ROOT root;
  init_alloc_root(DUMP_MEMORY_KEY, &root, 8192, 0);
  char **kept = static_cast<char **>(alloc_root(&root, sizeof(char *) * (count > 0 ? count : 1)));
  if (!kept) die(DUMP_EXIT_OUT_OF_MEMORY, "alloc_root failure.");

  QueryText lock("LOCK TABLES ", 256, 1024);
  int kept_count = 0;
  for (int i = 0; i < count; i++) {
    char *actual = get_actual_table_name(table_names[i], &root);
    if (!actual) {
      maybe_die(DUMP_EXIT_ILLEGAL_TABLE, "Couldn't find table: \"%s\"", table_names[i]);
      continue;
    }
    kept[kept_count++] = actual;
    if (lock_tables) lock.append_name(actual, true).append(" READ /*!32311 LOCAL */,");
  }
  bool schema_without_locks =
      (server_version() >= 50003 &&
       !zq_strcasecmp(&zq_charset_latin1, database, "information_schema")) ||
      (server_version() >= 50503 &&
       !zq_strcasecmp(&zq_charset_latin1, database, "performance_schema"));
  if (lock_tables && !schema_without_locks &&
      dump_real_query(vexdb, lock.str(), lock.length() - 1))
    DB_error(vexdb, "when doing LOCK TABLES");
  flush_logs_of_database("-- dump_selected_tables : logs flushed successfully!\n");
  open_database_element(database);
  if (set_savepoint()) {
    free_root(&root, 0);
    close_database_element();
    return 1;
  }
  progress_database(database, kept_count);
  for (int i = 0; i < kept_count; i++)
    if (!queue_parallel_table(kept[i], database)) dump_table_section(kept[i], database);
  write_parallel_tables();
  if (release_savepoint()) {
    free_root(&root, 0);
    close_database_element();
    return 1;
  }
  if (seen_views)
    for (int i = 0; i < kept_count; i++) get_view_structure(kept[i], database);
  dump_stored_programs_of_database(database);
  free_root(&root, 0);
  free_order_by();
  close_database_element();
  if (lock_tables) vexdb_query_with_error_report(vexdb, nullptr, "UNLOCK TABLES");
  return 0;
}
