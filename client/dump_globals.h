/*
  Program-wide settings and state of vexdbdump.

  Every option of the dump writes one of the variables below (the option
  table in dump_options.cc points at them); the run sequence, the output
  helpers and the later dump steps read them.  Names follow the options they
  belong to.  The settings are written only while the options are handled,
  before any second thread exists.  The state of one connection and its
  output (the connection, the result file, the per-table scratch, the first
  status) is per thread, so that a worker of --parallel renders a table with
  the same steps as the serial dump.  Definitions and start values live in
  dump_globals.cc.
*/
#ifndef DUMP_GLOBALS_INCLUDED
#define DUMP_GLOBALS_INCLUDED

#include <atomic>
#include <cstdio>

#include "client_connection.h"
#include "client_options.h"
#include "vexdb.h"
#include "zq_charset.h"
#include "zq_sys.h"

// Memory key of the dump's own allocations (they are not instrumented).
constexpr PSI_memory_key DUMP_MEMORY_KEY = 0;

// Exit statuses of the program.
enum dump_exit_status {
  DUMP_EXIT_USAGE = 1,          // bad options or arguments
  DUMP_EXIT_SERVER_ERROR = 2,   // failed statement, connection or flush
  DUMP_EXIT_CONSISTENCY = 3,    // argument too long, short row
  DUMP_EXIT_OUT_OF_MEMORY = 4,  // insertion failed during option handling
  DUMP_EXIT_WRITE_ERROR = 5,    // a write to an output file failed
  DUMP_EXIT_ILLEGAL_TABLE = 6   // a named table does not exist
};

// Build constants printed by --version and in the dump header.
#define DUMP_VERSION "10.13"
#define DUMP_DISTRIB_VERSION "5.7.32"
#define DUMP_SYSTEM_TYPE "linux-glibc2.12"
#define DUMP_MACHINE_TYPE "x86_64"

// The connection character set the program starts with ("utf8").  Options
// may replace default_charset; it still points here while none did.
inline constexpr const char (&dump_default_charset_name)[5] = client_default_charset_name;

// Longest database or table name accepted on the command line.
constexpr size_t DUMP_NAME_LEN = 192;

// Values of --set-gtid-purged.
enum enum_set_gtid_purged_mode {
  SET_GTID_PURGED_OFF = 0,
  SET_GTID_PURGED_AUTO = 1,
  SET_GTID_PURGED_ON = 2
};

// Values of --ssl-mode (index into its names, counted from 1).
enum dump_ssl_mode {
  DUMP_SSL_MODE_DISABLED = CLIENT_SSL_MODE_DISABLED,
  DUMP_SSL_MODE_PREFERRED = CLIENT_SSL_MODE_PREFERRED,
  DUMP_SSL_MODE_REQUIRED = CLIENT_SSL_MODE_REQUIRED,
  DUMP_SSL_MODE_VERIFY_CA = CLIENT_SSL_MODE_VERIFY_CA,
  DUMP_SSL_MODE_VERIFY_IDENTITY = CLIENT_SSL_MODE_VERIFY_IDENTITY
};

// Bits of opt_compatible_mode, in the order of the --compatible names.
enum dump_compatible_mode_bit {
  COMPAT_VEXDB323 = 1ULL << 0,
  COMPAT_VEXDB40 = 1ULL << 1,
  COMPAT_POSTGRESQL = 1ULL << 2,
  COMPAT_DRAMON = 1ULL << 3,
  COMPAT_MSSQL = 1ULL << 4,
  COMPAT_DB2 = 1ULL << 5,
  COMPAT_MAXDB = 1ULL << 6,
  COMPAT_NO_KEY_OPTIONS = 1ULL << 7,
  COMPAT_NO_TABLE_OPTIONS = 1ULL << 8,
  COMPAT_NO_FIELD_OPTIONS = 1ULL << 9,
  COMPAT_ANSI = 1ULL << 10
};

// Modes under which identifiers are quoted with double quotes.
constexpr ulonglong COMPAT_ANSI_QUOTES =
    COMPAT_POSTGRESQL | COMPAT_DRAMON | COMPAT_MSSQL | COMPAT_DB2 | COMPAT_MAXDB | COMPAT_ANSI;

// Capacity of compatible_mode_normal_str.
constexpr size_t COMPATIBLE_MODE_STR_LEN = 255;

// --- Run state -----------------------------------------------------------

extern thread_local int first_error;            // first recorded exit status, 0 while none
extern thread_local FILE *md_result_file;       // where the dump goes
extern FILE *stderror_file;                     // stderr reopened by --log-error, or null
extern thread_local VEXDB vexdb_connection;     // the connection record of this thread
extern thread_local VEXDB *vexdb;               // &vexdb_connection once connected, else null
extern char **defaults_argv;                    // vector built by the option-file loader
extern HASH ignore_table;                       // "database.table" names never dumped
extern DYNAMIC_ARRAY ignore_error;              // server error numbers that do not end the run
extern thread_local DYNAMIC_STRING insert_pat;  // per-table INSERT prefix
extern thread_local bool insert_pat_inited;
extern const CHARSET_INFO *charset_info;  // identifier and LIKE handling
extern bool server_supports_switching_charsets;
extern char bin_log_name[FN_REFLEN];  // for --delete-master-logs
extern std::atomic<bool> seen_views;  // a view was met while dumping tables
extern thread_local char *order_by;   // ORDER BY list of the table being dumped, or null

// --- Settings of the options, in option-table order -----------------------
// (The connection options' settings are those of client_connection.h.)

extern bool opt_alldbs, opt_alltspcs, opt_notspcs;
extern bool opt_drop_database, opt_drop, opt_drop_trigger, opt_lock, opt_keywords;
extern bool opt_slave_apply;
extern bool opt_comments, opt_comments_used;
extern char *opt_compatible_mode_str;
extern ulonglong opt_compatible_mode;
extern char compatible_mode_normal_str[COMPATIBLE_MODE_STR_LEN];
extern bool opt_compact, opt_complete_insert, create_options, opt_databases;
extern bool opt_delete_master_logs, opt_disable_keys;
extern uint opt_slave_data;
extern bool opt_events, extended_insert;
extern char *fields_terminated, *enclosed, *opt_enclosed, *escaped;
extern bool flush_logs, flush_privileges, opt_force, opt_hex_blob;
extern char *opt_ignore_error;
extern bool opt_include_master_host_port, opt_ignore;
extern char *lines_terminated;
extern bool opt_lock_all_tables, lock_tables;
extern char *log_error_file;
extern uint opt_master_data;
extern ulong opt_net_buffer_length;
extern bool opt_autocommit, opt_create_db, opt_no_create_info, opt_no_data;
extern bool opt_order_by_primary;
extern bool quick, opt_quoted, opt_replace_into, opt_routines, opt_set_charset;
extern uint opt_set_gtid_purged_mode;
extern bool opt_single_transaction, opt_dump_date;
extern char *path;  // --tab directory; tab mode when set
extern bool opt_dump_triggers, opt_tz_utc;
extern bool verbose;
extern char *where;
extern bool opt_xml;
extern uint opt_parallel;  // worker connections of the table pass; 1 is the serial dump
extern char *opt_tmpdir;   // where the spools of --parallel spill, null for the system's
extern ulong opt_split_rows;  // rows above which --parallel reads a table in key ranges, 0: never

#endif  // DUMP_GLOBALS_INCLUDED
