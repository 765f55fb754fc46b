/*
  vexdbdump: logical backup of the databases of a VexDB server.

  This file holds the run sequence: the option stage (no connection; every
  failure ends the process), the connection stage (header), the consistency
  steps, the dump of what was selected, and the closing stage (disconnect,
  footer, release).  A failure in the consistency steps or after the dump
  goes straight to the closing stage; the exit status is the first failure
  recorded on the way.
*/
#include "vexdbdump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_options.h"
#include "dump_output.h"
#include "dump_parallel.h"
#include "dump_progress.h"
#include "dump_result_file.h"
#include "dump_selection.h"
#include "dump_signals.h"
#include "dump_steps.h"
#include "zq_printf.h"

namespace {

// Size of the buffer of the session SQL mode statement.
constexpr size_t SQL_MODE_QUERY_SIZE = 532;

const char *host_or_localhost(const char *host) { return host ? host : "localhost"; }

// Steps run between the header and the dump: replica thread, read lock,
// log rotation, snapshot transaction, coordinates.  Returns non-zero when
// the run is to go to its closing stage.
int run_consistency_steps() {
  if (opt_slave_data && do_stop_slave_sql(vexdb)) return 1;
  bool flush_in_snapshot = opt_single_transaction && flush_logs;
  if ((opt_lock_all_tables || opt_master_data || flush_in_snapshot || parallel_dump_wanted()) &&
      do_flush_tables_read_lock(vexdb))
    return 1;
  if (opt_lock_all_tables || opt_master_data || flush_in_snapshot || opt_delete_master_logs) {
    if (flush_logs || opt_delete_master_logs) {
      if (dump_refresh(vexdb, REFRESH_LOG)) {
        DB_error(vexdb, "when doing refresh");
        return 1;
      }
      verbose_msg("-- main : logs flushed successfully!\n");
    }
    // The logs were rotated under the lock: not again per database.
    flush_logs = false;
  }
  if (opt_delete_master_logs && get_bin_log_name(vexdb)) return 1;
  if (opt_single_transaction && start_transaction(vexdb)) return 1;
  // The workers open their snapshots under the read lock, before the
  // coordinates are read.
  if (start_parallel_workers()) return 1;
  if (opt_slave_apply && add_stop_slave()) return 1;
  if (process_set_gtid_purged(vexdb)) return 1;
  if (opt_master_data && do_show_master_status(vexdb)) return 1;
  if (opt_slave_data && do_show_slave_status(vexdb)) return 1;
  if (opt_single_transaction && do_unlock_tables(vexdb)) return 1;
  return 0;
}

bool tablespaces_follow_selection() { return !opt_alltspcs && !opt_notspcs; }

// Dumps what the arguments select: every database, named tables of one
// database, or whole databases followed by their views.
void dump_selection(int argc, char **argv) {
  if (opt_alltspcs) dump_all_tablespaces();
  if (opt_alldbs) {
    if (tablespaces_follow_selection()) dump_all_tablespaces();
    dump_all_databases();
    return;
  }
  for (int i = 0; i < argc; i++)
    if (strlen(argv[i]) > DUMP_NAME_LEN)
      die(DUMP_EXIT_CONSISTENCY,
          "[ERROR] Argument '%s' is too long, it cannot be name for any table or database.\n",
          argv[i]);
  if (argc > 1 && !opt_databases) {
    if (tablespaces_follow_selection()) dump_tablespaces_for_tables(argv[0], argv + 1, argc - 1);
    dump_selected_tables(argv[0], argv + 1, argc - 1);
    return;
  }
  if (tablespaces_follow_selection()) dump_tablespaces_for_databases(argv);
  bool failed = false;
  for (int i = 0; i < argc; i++)
    if (dump_all_tables_in_db(argv[i])) failed = true;
  if (!failed && seen_views)
    for (int i = 0; i < argc; i++) dump_all_views_in_db(argv[i]);
}

// Steps after the dump.  Returns non-zero when the run is to go to its
// closing stage at once.
int run_final_steps() {
  if (opt_slave_data && do_start_slave_sql(vexdb)) return 1;
  set_session_binlog(true);
  if (opt_slave_apply) add_slave_statements();
  // What the output still gathers goes out first: a write that fails
  // there is a write error like any other.
  if (md_result_file) {
    flush_result_file(md_result_file);
    check_io(md_result_file);
  }
  if (md_result_file && flush_and_sync_result_file(md_result_file)) {
    // The run ends as a failure: it says why.
    char reason[ZQ_ERRNO_TEXT_SIZE];
    int error = errno;
    flush_output_before_message();
    fprintf(stderr, "%s: Couldn't flush the dump to stable storage: %s (errno %d)\n", zq_progname,
            zq_strerror(reason, sizeof(reason), error), error);
    record_first_error(DUMP_EXIT_SERVER_ERROR);
    return 1;
  }
  if (opt_delete_master_logs) purge_bin_logs_to(vexdb, bin_log_name);
  return 0;
}

}  // namespace

int flush_and_sync_result_file(FILE *file) { return sync_result_file(file); }

VEXDB *open_dump_connection(VEXDB *record, const char *host, const char *user,
                            const char *password) {
  verbose_msg("-- Connecting to %s...\n", host_or_localhost(host));
  VEXDB *connection = open_client_connection(record, "vexdbdump", host, user, password);
  if (!connection) DB_error(record, "when trying to connect");
  return connection;
}

int set_session_modes(VEXDB *connection) {
  char query[SQL_MODE_QUERY_SIZE];
  zq_snprintf(query, sizeof(query), "/*!40100 SET @@SQL_MODE='%s' */", compatible_mode_normal_str);
  if (vexdb_query_with_error_report(connection, nullptr, query)) return 1;
  if (opt_tz_utc &&
      vexdb_query_with_error_report(connection, nullptr, "/*!40103 SET TIME_ZONE='+00:00' */"))
    return 1;
  return 0;
}

int connect_to_db(const char *host, const char *user, const char *password) {
  // The main connection is the one the selection asks its questions on.
  forget_zebinfo_answer();
  vexdb = open_dump_connection(&vexdb_connection, host, user, password);
  if (!vexdb) return 1;
  if (vexdb_get_server_version(vexdb) < 40100 ||
      (opt_compatible_mode & (COMPAT_VEXDB323 | COMPAT_VEXDB40))) {
    opt_set_charset = false;
    server_supports_switching_charsets = false;
  }
  return set_session_modes(vexdb);
}

void dbDisconnect(const char *host) {
  verbose_msg("-- Disconnecting from %s...\n", host_or_localhost(host));
  vexdb_close(vexdb);
  vexdb = nullptr;
}

namespace {

int run(int argc, char **argv) {
  zq_progname = "vexdbdump";
  zq_init();
  compatible_mode_normal_str[0] = '\0';
  default_charset = const_cast<char *>(dump_default_charset_name);
  md_result_file = stdout;

  if (int status = get_options(&argc, &argv)) {
    free_resources();
    exit(status);
  }
  if (opt_xml && !opt_comments_used) opt_comments = false;
  catch_ending_signals();

  if (log_error_file && !(stderror_file = freopen(log_error_file, "a+", stderr))) {
    free_resources();
    exit(DUMP_EXIT_SERVER_ERROR);
  }
  // The output goes out in large writes, the sections of small tables
  // together.
  md_result_file = gather_output(md_result_file);
  if (connect_to_db(current_host, current_user, opt_password)) {
    free_resources();
    exit(DUMP_EXIT_SERVER_ERROR);
  }
  // Threads are had before the first byte of the dump, or the run ends
  // without one.
  make_parallel_workers();
  if (!path) write_header(md_result_file, argc > 0 ? argv[0] : nullptr);

  if (!run_consistency_steps()) {
    dump_selection(argc, argv);
    run_final_steps();
  }
  progress_end();

  end_parallel_dump();
  dbDisconnect(current_host);
  if (!path) {
    write_footer(md_result_file);
    // The footer is written after the sync: a failure to deliver it must
    // still fail the run.
    fflush(md_result_file);
    check_io(md_result_file);
    // A compressed file ends with its last block and trailer.
    if (finish_result_file(md_result_file))
      die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
  }
  free_resources();
  if (stderror_file) fclose(stderror_file);
  return first_error;
}

}  // namespace

int vexdbdump_main(int argc, char **argv) {
  int status = 0;
  run_guarded([&] { status = run(argc, argv); });
  return status;
}
