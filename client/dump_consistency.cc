/*
  Consistency and replication steps of vexdbdump: the replica's SQL thread,
  the global read lock, the snapshot transaction, the binary log name and
  the final purge, the replication coordinates of this server and of its
  sources (CHANGE MASTER), the GTID set and the switch of binary logging
  during the restore, and the STOP/START SLAVE statements of the dump.

  The run sequence in vexdbdump.cc calls these steps in a fixed order
  around the dump.  Every value copied from a server reply into the dump
  goes through the writers of dump_consistency.h, so that a reply can never
  add a statement of its own to the script.
*/
#include "dump_consistency.h"

#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_steps.h"
#include "dump_xml.h"
#include "zq_printf.h"

namespace {

// Columns of SHOW SLAVE STATUS read here (counted from 0).
constexpr unsigned SLAVE_MASTER_HOST_COLUMN = 1;
constexpr unsigned SLAVE_MASTER_PORT_COLUMN = 3;
constexpr unsigned SLAVE_MASTER_LOG_FILE_COLUMN = 9;  // the source log being applied
constexpr unsigned SLAVE_SQL_RUNNING_COLUMN = 11;
constexpr unsigned SLAVE_EXEC_POSITION_COLUMN = 21;  // position applied in that log
constexpr unsigned SLAVE_CHANNEL_COLUMN = 55;

// --master-data and --dump-slave write the statement commented out with 2.
constexpr unsigned COORDINATES_COMMENTED_OUT = 2;

// Oldest server that has consistent-snapshot transactions.
constexpr unsigned long SNAPSHOT_SERVER_VERSION = 40100;

const char PARTIAL_DUMP_WARNING[] =
    "Warning: A partial dump from a server that has GTIDs will by default include the GTIDs "
    "of all transactions, even those that changed suppressed parts of the database. If you "
    "don't want to restore GTIDs, pass --set-gtid-purged=OFF. To make a complete dump, pass "
    "--all-databases --triggers --routines --events. \n";

// Whether the dump has switched SQL_LOG_BIN off, so that the restore must
// switch it back.
bool is_binlog_disabled = false;

bool is_plain_token(const char *value, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; i++) {
    char c = value[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  }
  return true;
}

// Writes a fixed statement text of the dump.
void write_fixed_statement(const char *text) {
  QueryText statement(text);
  write_dump_statement(statement);
}

// Reads the SQL thread's state; returns 1 on a failed query, else 0 with
// *running_state the column text ("" when there is no row).
int read_slave_sql_state(VEXDB *connection, char *running_state, size_t size) {
  MetadataResult status(connection, "SHOW SLAVE STATUS");
  if (!status.run(SLAVE_SQL_RUNNING_COLUMN + 1)) return 1;
  running_state[0] = '\0';
  if (status.next() && status.value(SLAVE_SQL_RUNNING_COLUMN)) {
    strncpy(running_state, status.value(SLAVE_SQL_RUNNING_COLUMN), size - 1);
    running_state[size - 1] = '\0';
  }
  return 0;
}

// Writes the SET @@GLOBAL.GTID_PURGED statement of the server's executed
// GTID set (nothing when the reply has no row).  1 on a failed query.
int add_set_gtid_purged(VEXDB *connection) {
  MetadataResult executed(connection, "SELECT @@GLOBAL.GTID_EXECUTED");
  if (!executed.run(1)) return 1;
  if (executed.rows() > 0) {
    print_comment(md_result_file, false, "\n--\n-- GTID state at the beginning of the backup \n--\n\n");
    QueryText statement("SET @@GLOBAL.GTID_PURGED='");
    bool first = true;
    while (executed.next()) {
      if (!first) statement.append(",");
      first = false;
      if (executed.value(0)) append_escaped_lines(statement, executed.value(0), executed.length(0));
    }
    statement.append("';\n");
    write_dump_statement(statement);
  }
  return 0;
}

}  // namespace

void write_dump_statement(const QueryText &statement) {
  if (!opt_xml) {
    fwrite(statement.str(), 1, statement.length(), md_result_file);
    check_io(md_result_file);
    return;
  }
  print_xml_statement(md_result_file, statement.str(), statement.length());
}

void append_server_token(QueryText &statement, const char *value, size_t length) {
  if (!value)
    statement.append("NULL");
  else if (is_plain_token(value, length))
    statement.append(value, length);
  else
    statement.append_literal(value, length);
}

void append_value_literal(QueryText &statement, const char *value, size_t length) {
  statement.append_literal(value ? value : "", value ? length : 0);
}

void append_escaped_lines(QueryText &statement, const char *text, size_t length) {
  DYNAMIC_STRING *out = statement.dynstr();
  const char *end = text + length;
  while (text < end) {
    const char *newline = static_cast<const char *>(memchr(text, '\n', end - text));
    size_t piece = (newline ? newline : end) - text;
    dynstr_realloc_checked(out, piece * 2 + 2);
    out->length += vexdb_real_escape_string_quote(vexdb, out->str + out->length, text, piece, '\'');
    if (newline) out->str[out->length++] = '\n';
    out->str[out->length] = '\0';
    text += piece + (newline ? 1 : 0);
  }
}

bool gtid_mode_is_on(const char *value) { return value && strcmp(value, "OFF") != 0; }

bool is_partial_dump() {
  return opt_databases || !opt_alldbs || !opt_dump_triggers || !opt_routines || !opt_events;
}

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
  MetadataResult result(connection, "SHOW MASTER STATUS");
  bool failed;
  if (!result.run_quietly(1, &failed)) {
    if (failed) {
      zq_printf_error(0, "Couldn't execute 'SHOW MASTER STATUS': %s (%d)", 0,
                      vexdb_error(connection), vexdb_errno(connection));
      record_first_error(DUMP_EXIT_SERVER_ERROR);
    }
    return 1;
  }
  int status = 1;
  if (result.next() && result.value(0)) {
    strncpy(bin_log_name, result.value(0), sizeof(bin_log_name) - 1);
    bin_log_name[sizeof(bin_log_name) - 1] = '\0';
    status = 0;
  }
  if (status) {
    // Without a binary log there is nothing to purge to: the run stops
    // before anything is dumped, and says why.
    zq_printf_error(0, "Error: Binlogging on server not active", 0);
    record_first_error(DUMP_EXIT_SERVER_ERROR);
  }
  return status;
}

int start_transaction(VEXDB *connection) {
  verbose_msg("-- Starting transaction...\n");
  if (opt_master_data && vexdb_get_server_version(connection) < SNAPSHOT_SERVER_VERSION) {
    const char *version = vexdb_get_server_info(connection);
    fprintf(message_stream(),
            "-- %s: the combination of --single-transaction and --master-data requires a "
            "VexDB server version of at least 4.1 (current server's version is %s). %s\n",
            opt_force ? "Warning" : "Error", version ? version : "unknown",
            opt_force ? "Continuing due to --force, backup may not be consistent across all tables!"
                      : "Aborting.");
    if (!opt_force) {
      maybe_exit(DUMP_EXIT_SERVER_ERROR);
      return 1;
    }
  }
  return vexdb_query_with_error_report(connection, nullptr,
                                       "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ") ||
         vexdb_query_with_error_report(connection, nullptr,
                                       "START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */");
}

int add_stop_slave() {
  print_comment(md_result_file, false,
                "\n--\n-- stop slave statement to make a recovery dump)\n--\n\n");
  write_fixed_statement("STOP SLAVE;\n");
  return 0;
}

int add_slave_statements() {
  print_comment(md_result_file, false,
                "\n--\n-- start slave statement to make a recovery dump)\n--\n\n");
  write_fixed_statement("START SLAVE;\n");
  return 0;
}

int process_set_gtid_purged(VEXDB *connection) {
  if (opt_set_gtid_purged_mode == SET_GTID_PURGED_OFF) return 0;
  QueryText query("SHOW VARIABLES LIKE ", 64, 64);
  query.append_like_pattern("gtid_mode");
  // Variable_name and Value; no row or a NULL value means GTIDs off.
  MetadataResult variables(connection, query.str());
  if (!variables.run(2)) return 1;
  bool gtids_on = variables.next() && gtid_mode_is_on(variables.value(1));

  if (gtids_on) {
    if (is_partial_dump()) fputs(PARTIAL_DUMP_WARNING, stderr);
    set_session_binlog(false);
    return add_set_gtid_purged(connection);
  }
  if (opt_set_gtid_purged_mode == SET_GTID_PURGED_ON) {
    fputs("Error: Server has GTIDs disabled.\n", stderr);
    record_first_error(DUMP_EXIT_SERVER_ERROR);
    return 1;
  }
  return 0;
}

void set_session_binlog(bool flag) {
  if (!flag && !is_binlog_disabled) {
    write_fixed_statement(
        "SET @VEXDBDUMP_TEMP_LOG_BIN = @@SESSION.SQL_LOG_BIN;\n"
        "SET @@SESSION.SQL_LOG_BIN= 0;\n");
    is_binlog_disabled = true;
  } else if (flag && is_binlog_disabled) {
    write_fixed_statement("SET @@SESSION.SQL_LOG_BIN = @VEXDBDUMP_TEMP_LOG_BIN;\n");
    is_binlog_disabled = false;
  }
}

int do_show_master_status(VEXDB *connection) {
  MetadataResult status(connection, "SHOW MASTER STATUS");
  if (!status.run(2)) return 1;
  bool has_coordinates = status.next() && status.value(0) && status.value(1);
  if (has_coordinates) {
    print_comment(md_result_file, false,
                  "\n--\n-- Position to start replication or point-in-time recovery from\n--\n\n");
    QueryText statement(opt_master_data == COORDINATES_COMMENTED_OUT ? "-- " : "");
    statement.append("CHANGE MASTER TO MASTER_LOG_FILE=");
    append_value_literal(statement, status.value(0), status.length(0));
    statement.append(", MASTER_LOG_POS=");
    append_server_token(statement, status.value(1), status.length(1));
    statement.append(";\n");
    write_dump_statement(statement);
  }
  if (!has_coordinates && !opt_force) {
    zq_printf_error(0, "Error: Binlogging on server not active", 0);
    maybe_exit(DUMP_EXIT_SERVER_ERROR);
    return 1;
  }
  return 0;
}

int do_show_slave_status(VEXDB *connection) {
  MetadataResult status(connection, "SHOW SLAVE STATUS");
  if (!status.run(SLAVE_EXEC_POSITION_COLUMN + 1)) return 1;
  bool several_channels = status.rows() > 1;
  const char *prefix = opt_slave_data == COORDINATES_COMMENTED_OUT ? "-- " : "";
  auto append_literal = [&](QueryText &statement, unsigned column) {
    append_value_literal(statement, status.value(column), status.length(column));
  };
  auto append_token = [&](QueryText &statement, unsigned column) {
    append_server_token(statement, status.value(column), status.length(column));
  };
  while (status.next()) {
    if (!status.value(SLAVE_MASTER_LOG_FILE_COLUMN) || !status.value(SLAVE_EXEC_POSITION_COLUMN))
      continue;
    print_comment(md_result_file, false,
                  "\n--\n-- Position to start replication or point-in-time recovery from (the "
                  "master of this slave)\n--\n\n");
    QueryText statement(prefix);
    statement.append("CHANGE MASTER TO ");
    if (opt_include_master_host_port) {
      if (status.value(SLAVE_MASTER_HOST_COLUMN)) {
        statement.append("MASTER_HOST=");
        append_literal(statement, SLAVE_MASTER_HOST_COLUMN);
        statement.append(", ");
      }
      if (status.value(SLAVE_MASTER_PORT_COLUMN)) {
        statement.append("MASTER_PORT=");
        append_token(statement, SLAVE_MASTER_PORT_COLUMN);
        statement.append(", ");
      }
    }
    statement.append("MASTER_LOG_FILE=");
    append_literal(statement, SLAVE_MASTER_LOG_FILE_COLUMN);
    statement.append(", MASTER_LOG_POS=");
    append_token(statement, SLAVE_EXEC_POSITION_COLUMN);
    if (several_channels && status.columns() > SLAVE_CHANNEL_COLUMN) {
      statement.append(" FOR CHANNEL ");
      append_literal(statement, SLAVE_CHANNEL_COLUMN);
    }
    statement.append(";\n");
    write_dump_statement(statement);
  }
  return 0;
}

int do_unlock_tables(VEXDB *connection) {
  return vexdb_query_with_error_report(connection, nullptr, "UNLOCK TABLES");
}

int purge_bin_logs_to(VEXDB *connection, const char *log_name) {
  // The name comes from the server; it is escaped like any value so that it
  // cannot change the statement.
  QueryText query("PURGE BINARY LOGS TO ");
  query.append_literal(log_name, strlen(log_name));
  return vexdb_query_with_error_report(connection, nullptr, query.str());
}
