/*
  The steps of a dump that the run sequence (vexdbdump.cc) calls: the
  consistency and replication steps around the dump, the choice of what is
  dumped, the view pass and the tablespaces.

  Each step has one source of its own beside this header
  (dump_consistency.cc, dump_selection.cc, dump_stored_programs.cc,
  dump_views.cc, dump_tablespaces.cc).  Functions returning int return 0
  on success and non-zero when the run is to go straight to its closing
  steps; failures are reported through the error routines of dump_errors.h
  (or a message of their own) before they return.
*/
#ifndef DUMP_STEPS_INCLUDED
#define DUMP_STEPS_INCLUDED

#include "vexdb.h"

// --- Consistency and replication coordinates -------------------------------

// Stops the replica's SQL thread unless it is stopped already.
int do_stop_slave_sql(VEXDB *connection);
// FLUSH TABLES (FLUSH LOCAL TABLES with --master-data), then FLUSH TABLES
// WITH READ LOCK.
int do_flush_tables_read_lock(VEXDB *connection);
// Reads the current binary log name into bin_log_name; 1 when the query
// fails or gives no row (reported, status 2 recorded).
int get_bin_log_name(VEXDB *connection);
// Opens the consistent-snapshot transaction.
int start_transaction(VEXDB *connection);
// Writes STOP SLAVE into the dump (--apply-slave-statements).
int add_stop_slave();
// Writes SET @@GLOBAL.GTID_PURGED, and switches binary logging off for the
// restore, as --set-gtid-purged asks.
int process_set_gtid_purged(VEXDB *connection);
// Writes the CHANGE MASTER statement of this server's coordinates.
int do_show_master_status(VEXDB *connection);
// Writes the CHANGE MASTER statements of this replica's sources.
int do_show_slave_status(VEXDB *connection);
// Releases the global read lock; the transaction stays open.
int do_unlock_tables(VEXDB *connection);
// Starts the replica's SQL thread again unless it is running.
int do_start_slave_sql(VEXDB *connection);
// With flag false, the first time: writes the statements that switch
// binary logging off for the restore.  With flag true ("restore"): writes
// the statement that switches it back, if it was switched off.
void set_session_binlog(bool flag);
// Writes START SLAVE into the dump (--apply-slave-statements).
int add_slave_statements();
// PURGE BINARY LOGS TO the given log (--delete-master-logs).
int purge_bin_logs_to(VEXDB *connection, const char *log_name);

// --- What is dumped ----------------------------------------------------------

// Dumps every database; 1 when some database failed.
int dump_all_databases();
// Dumps the tables, triggers, events and routines of one database; 1 when
// the database could not be selected or its savepoint could not be set or
// released.
int dump_all_tables_in_db(const char *database);
// Dumps the named tables of one database, their triggers and the
// database's events and routines; 1 as for dump_all_tables_in_db.
int dump_selected_tables(const char *database, char **table_names, int count);

// --- Stored programs -------------------------------------------------------

// The triggers of one table, after its rows.
int dump_triggers_for_table(const char *table, const char *database);
// The events of the current database.
int dump_events_for_db(const char *database);
// The stored functions and procedures of the current database.
int dump_routines_for_db(const char *database);

// --- Views -------------------------------------------------------------------

// Replaces the placeholder of one view by its real definition (a base table
// is skipped).
int get_view_structure(const char *table, const char *database);
// The view pass over one database, after the tables of all databases.
int dump_all_views_in_db(const char *database);

// --- Tablespaces -------------------------------------------------------------

// Dumps every tablespace.
int dump_all_tablespaces();
// Dumps the tablespaces used by the named tables of one database.
int dump_tablespaces_for_tables(const char *database, char **table_names, int count);
// Dumps the tablespaces used by the databases of the null-ended list.
int dump_tablespaces_for_databases(char **databases);

#endif  // DUMP_STEPS_INCLUDED
