/*
  Definitions of the program-wide settings and state declared in
  dump_globals.h.  The start values match the option table's defaults; the
  option engine sets them again from the table before it parses, so a value
  here matters only for code that runs before parsing (and for the unit
  tests, which call the helpers without parsing).
*/
#include "dump_globals.h"

thread_local int first_error = 0;
thread_local FILE *md_result_file = nullptr;
FILE *stderror_file = nullptr;
thread_local VEXDB vexdb_connection;
thread_local VEXDB *vexdb = nullptr;
char **defaults_argv = nullptr;
HASH ignore_table;
DYNAMIC_ARRAY ignore_error;
thread_local DYNAMIC_STRING insert_pat;
thread_local bool insert_pat_inited = false;
const CHARSET_INFO *charset_info = &zq_charset_latin1;
bool server_supports_switching_charsets = true;
char bin_log_name[FN_REFLEN];
std::atomic<bool> seen_views = false;
thread_local char *order_by = nullptr;

bool opt_alldbs = false, opt_alltspcs = false, opt_notspcs = false;
bool opt_drop_database = false, opt_drop = true, opt_drop_trigger = false, opt_lock = true,
     opt_keywords = false;
bool opt_slave_apply = false;
bool opt_comments = true, opt_comments_used = false;
char *opt_compatible_mode_str = nullptr;
ulonglong opt_compatible_mode = 0;
char compatible_mode_normal_str[COMPATIBLE_MODE_STR_LEN];
bool opt_compact = false, opt_complete_insert = false, create_options = true, opt_databases = false;
bool opt_delete_master_logs = false, opt_disable_keys = true;
uint opt_slave_data = 0;
bool opt_events = false, extended_insert = true;
char *fields_terminated = nullptr, *enclosed = nullptr, *opt_enclosed = nullptr, *escaped = nullptr;
bool flush_logs = false, flush_privileges = false, opt_force = false, opt_hex_blob = false;
char *opt_ignore_error = nullptr;
bool opt_include_master_host_port = false, opt_ignore = false;
char *lines_terminated = nullptr;
bool opt_lock_all_tables = false, lock_tables = true;
char *log_error_file = nullptr;
uint opt_master_data = 0;
ulong opt_net_buffer_length = 1047551;
bool opt_autocommit = false, opt_create_db = false, opt_no_create_info = false, opt_no_data = false;
bool opt_order_by_primary = false;
bool quick = true, opt_quoted = true, opt_replace_into = false, opt_routines = false,
     opt_set_charset = true;
uint opt_set_gtid_purged_mode = SET_GTID_PURGED_AUTO;
bool opt_single_transaction = false, opt_dump_date = true;
char *path = nullptr;
bool opt_dump_triggers = true, opt_tz_utc = true;
bool verbose = false;
char *where = nullptr;
bool opt_xml = false;
uint opt_parallel = 1;
char *opt_tmpdir = nullptr;
ulong opt_split_rows = 0;
