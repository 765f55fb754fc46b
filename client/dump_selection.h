/*
  Selection of what vexdbdump dumps, shared by the steps that walk
  databases and tables: the database preamble, the table listing of the
  current database, the ignore list, the engine check, and the recognition
  of the server's special schemas and tables.

  The three selections themselves (all databases, a list of databases,
  named tables of one database) are steps of the run sequence and are
  declared in dump_steps.h.
*/
#ifndef DUMP_SELECTION_INCLUDED
#define DUMP_SELECTION_INCLUDED

#include <cstddef>

#include "vexdb.h"

// Outcomes of init_dumping.
enum dump_db_status {
  DUMP_DB_SELECTED = 0,  // selected and preamble written
  DUMP_DB_FAILED = 1,    // could not be selected (reported)
  DUMP_DB_SKIPPED = 2    // the zebinfo schema: nothing of it is dumped
};

// Writes the CREATE DATABASE part of the preamble for the quoted name.
typedef int (*dump_db_init_func)(const char *quoted_database);

// Selects `database` on the server and, with --databases or
// --all-databases outside tab and XML mode, writes the "Current Database"
// comment, init_func's part and the USE statement.
dump_db_status init_dumping(const char *database, dump_db_init_func init_func);

// The CREATE DATABASE part of the table pass (nothing with --no-create-db).
int init_dumping_tables(const char *quoted_database);

// Locks for reading, in one LOCK TABLES statement, every table of the
// current database's listing that the ignore list lets through; a database
// without any sends no statement.  A failure is reported through DB_error.
void lock_tables_of_database(const char *database);

// With --flush-logs, rotates the server's logs before a database is dumped
// and, with --verbose, prints verbose_line; a failure is reported through
// DB_error.
void flush_logs_of_database(const char *verbose_line);

// True when the "database.table" key (length bytes) is not in ignore_table.
bool include_table(const char *key, size_t length);

// SAVEPOINT sp when the dump runs in one transaction on a server that has
// savepoints (each table's locks are given up by rolling back to it).
// Returns non-zero when it failed (reported).
int set_savepoint();
// Rolls back to it (when set), giving up the locks of what was read since;
// a failure is reported through maybe_exit with status 2.
void rollback_to_savepoint();
// The statement a table's section runs right after its triggers, whatever
// they gave (the rollback to the savepoint), or null.
const char *statement_after_triggers();

// A table's whole section: structure and rows, then its triggers; then the
// rollback to the savepoint.  The same steps serve the serial dump and the
// workers of --parallel.
void dump_table_section(const char *table, const char *database);

// The next table name of the current database, or null at the end of the
// listing.  With reset, the listing is rewound at its end so that the next
// walk reads it again; without, it is freed at its end.  A returned name
// stays valid until the walk that returned it ends.
const char *getTableName(bool reset);

// The server's spelling of table `name` of the current database, copied
// into `root`; null when the server has no such table (or the lookup failed
// and was reported).
char *get_actual_table_name(const char *name, MEM_ROOT *root);

// Bit of the flag set of check_if_ignore_table: dump no rows.
constexpr char DUMP_FLAG_NO_DATA = 1;
// Room of the table type text (engine name or "VIEW") with its terminator.
constexpr size_t DUMP_TABLE_TYPE_SIZE = 192;

// Reads the table's engine into table_type ("VIEW" for a view; left
// unchanged when it cannot be read) and returns the flag set: DUMP_FLAG_NO_DATA
// for the merge and federated engines unless --no-data is on anyway.
char check_if_ignore_table(const char *table, char *table_type);

// True for the zebinfo schema on a server that has one.
bool is_zebinfo(VEXDB *connection, const char *database);
// A new connection asks is_zebinfo's question again.
void forget_zebinfo_answer();

// True for the special schemas that --all-databases skips on a server of
// their version or newer.
bool is_special_schema(const char *database);

// The log tables and the replication metadata tables of the vexdb
// database.
bool general_log_or_slow_log_tables(const char *database, const char *table);
bool replication_metadata_tables(const char *database, const char *table);

// True when `database` is the server's own vexdb database.
bool is_vexdb_database(const char *database);

// Selects `database` with "use" and reads its default collation into
// buffer (size bytes, cut); returns 0, or 1 when it could not be read.
int fetch_db_collation(const char *database, char *buffer, size_t size);

#endif  // DUMP_SELECTION_INCLUDED
