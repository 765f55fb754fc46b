/*
  Consistency and replication steps of vexdbdump: the read lock, the
  snapshot transaction, the replica's SQL thread, the binary log name and
  purge, and the STOP/START SLAVE statements of the dump.

  Writing the replication coordinates (CHANGE MASTER) and the GTID set is
  not built yet: those three steps write nothing and let the run go on.
*/
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_steps.h"

namespace {

// Column of SHOW SLAVE STATUS that tells whether the SQL thread runs.
constexpr unsigned SLAVE_SQL_RUNNING_COLUMN = 11;

// Reads the SQL thread's state; returns 1 on a failed query, else 0 with
// *running_state the column text ("" when there is no row).
int read_slave_sql_state(VEXDB *connection, char *running_state, size_t size) {
  VEXDB_RES *status = nullptr;
  if (vexdb_query_with_error_report(connection, &status, "SHOW SLAVE STATUS")) return 1;
  running_state[0] = '\0';
  VEXDB_ROW row = vexdb_fetch_row(status);
  if (row && vexdb_num_fields(status) > SLAVE_SQL_RUNNING_COLUMN && row[SLAVE_SQL_RUNNING_COLUMN]) {
    strncpy(running_state, row[SLAVE_SQL_RUNNING_COLUMN], size - 1);
    running_state[size - 1] = '\0';
  }
  vexdb_free_result(status);
  return 0;
}

}  // namespace

int do_stop_slave_sql(VEXDB *connection) {
  char state[8];
  if (read_slave_sql_state(connection, state, sizeof(state))) return 1;
  if (!strcmp(state, "No")) return 0;
  return vexdb_query_with_error_report(connection, nullptr, "STOP SLAVE SQL_THREAD");
}

int do_start_slave_sql(VEXDB *connection) {
  char state[8];
  if (read_slave_sql_state(connection, state, sizeof(state))) return 1;
  if (!strcmp(state, "Yes")) return 0;
  if (vexdb_query_with_error_report(connection, nullptr, "START SLAVE")) {
    zq_printf_error(0, "Error: Unable to start slave", 0);
    return 1;
  }
  return 0;
}

int do_flush_tables_read_lock(VEXDB *connection) {
  return vexdb_query_with_error_report(
             connection, nullptr,
             opt_master_data ? "FLUSH /*!40101 LOCAL */ TABLES" : "FLUSH TABLES") ||
         vexdb_query_with_error_report(connection, nullptr, "FLUSH TABLES WITH READ LOCK");
}

int get_bin_log_name(VEXDB *connection) {
  if (vexdb_query(connection, "SHOW MASTER STATUS")) return 1;
  VEXDB_RES *result = vexdb_store_result(connection);
  if (!result) return 1;
  VEXDB_ROW row = vexdb_fetch_row(result);
  int status = 1;
  if (row && row[0]) {
    strncpy(bin_log_name, row[0], sizeof(bin_log_name) - 1);
    bin_log_name[sizeof(bin_log_name) - 1] = '\0';
    status = 0;
  }
  vexdb_free_result(result);
  return status;
}

int start_transaction(VEXDB *connection) {
  verbose_msg("-- Starting transaction...\n");
  return vexdb_query_with_error_report(connection, nullptr,
                                       "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ") ||
         vexdb_query_with_error_report(connection, nullptr,
                                       "START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */");
}

int add_stop_slave() {
  print_comment(md_result_file, false,
                "\n--\n-- stop slave statement to make a recovery dump)\n--\n\n");
  fputs("STOP SLAVE;\n", md_result_file);
  check_io(md_result_file);
  return 0;
}

int add_slave_statements() {
  print_comment(md_result_file, false,
                "\n--\n-- start slave statement to make a recovery dump)\n--\n\n");
  fputs("START SLAVE;\n", md_result_file);
  check_io(md_result_file);
  return 0;
}

int process_set_gtid_purged(VEXDB *) { return 0; }

int do_show_master_status(VEXDB *) { return 0; }

int do_show_slave_status(VEXDB *) { return 0; }

void set_session_binlog(bool) {}

int do_unlock_tables(VEXDB *connection) {
  return vexdb_query_with_error_report(connection, nullptr, "UNLOCK TABLES");
}

int purge_bin_logs_to(VEXDB *connection, const char *log_name) {
  // The name comes from the server; it is escaped like any value so that it
  // cannot change the statement.
  size_t name_length = strlen(log_name);
  char *escaped_name =
      static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, name_length * 2 + 1, ZQ_REPORT_ERROR));
  if (!escaped_name) die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate memory");
  vexdb_real_escape_string_quote(connection, escaped_name, log_name, name_length, '\'');
  DYNAMIC_STRING query;
  init_dynamic_string_checked(&query, "PURGE BINARY LOGS TO '", 1024, 1024);
  dynstr_append_checked(&query, escaped_name);
  dynstr_append_checked(&query, "'");
  zq_free(escaped_name);
  int status = vexdb_query_with_error_report(connection, nullptr, query.str);
  dynstr_free(&query);
  return status;
}
