/*
  The options of vexdbdump: the option table (its order is the order of the
  --help listing; each row names its variable and, where an option needs
  extra work, its action), the --compatible parser, the rules applied after
  parsing, and the usage, help and version texts.

  Options are handled in the order given, option files first and then the
  command line, so a later option overrides what an earlier group option
  (--opt, --compact, --xml) set.  Every refusal here prints its message and
  ends the process before any connection is made.
*/
#include "dump_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_parallel.h"
#include "dump_progress.h"
#include "dump_result_file.h"
#include "zq_default.h"
#include "zq_printf.h"
#include "zq_typelib.h"

namespace {

// Identifiers of the options that have no one-letter form but need one of
// their own, for the help listing or for their action.
enum dump_option_id {
  // Starting at 256 keeps these identifiers apart from the one-letter options, whose identifier is
  // the character itself. The entries that follow count up by one.
  OPT_COMPACT = 256,
  OPT_COMPATIBLE,
  OPT_DEBUG_CHECK,
  OPT_DEBUG_INFO,
  OPT_DELETE_MASTER_LOGS,
  OPT_DROP_DATABASE,
  OPT_DROP_TABLE,
  OPT_LOCKS,
  OPT_KEYWORDS,
  OPT_SLAVE_APPLY,
  OPT_SLAVE_DATA,
  OPT_INCLUDE_MASTER_HOST_PORT,
  OPT_FTB,
  OPT_ENC,
  OPT_O_ENC,
  OPT_ESC,
  OPT_LTB,
  OPT_HEX_BLOB,
  OPT_IGNORE_ERROR,
  OPT_IGNORE_TABLE,
  OPT_INSERT_IGNORE,
  OPT_LOG_ERROR,
  OPT_MASTER_DATA,
  OPT_NET_BUFFER_LENGTH,
  OPT_AUTOCOMMIT,
  OPT_OPTIMIZE,
  OPT_ORDER_BY_PRIMARY,
  OPT_REPLACE,
  OPT_SET_CHARSET,
  OPT_SET_GTID_PURGED,
  OPT_SINGLE_TRANSACTION,
  OPT_DUMP_DATE,
  OPT_SKIP_OPTIMIZATION,
  OPT_TABLES,
  OPT_TRIGGERS,
  OPT_TZ_UTC,
  OPT_PARALLEL,
  OPT_TMPDIR,
  OPT_COMPRESS_LEVEL,
  OPT_PROGRESS,
  OPT_SPLIT_ROWS,
  // --flush-privileges shares the identifier of --fields-escaped-by; neither
  // has an action.
  OPT_FLUSH_PRIVILEGES = OPT_ESC
};

// The order fixes the bits of a mode mask: the name at position n, counted from 1, is bit n - 1.
// VEXDB40 is second and has the value 2; ANSI is eleventh and has the value 1024. A name inserted
// in the middle shifts the bits of those after it.
const char *compatible_mode_names[] = {
    "VEXDB323", "VEXDB40",        "POSTGRESQL",       "DRAMON",           "MSSQL", "DB2",
    "MAXDB",    "NO_KEY_OPTIONS", "NO_TABLE_OPTIONS", "NO_FIELD_OPTIONS", "ANSI",  nullptr};
// The count leaves out the closing null: the array has 12 entries for 11 names.
TYPELIB compatible_mode_typelib = {std::size(compatible_mode_names) - 1, "", compatible_mode_names,
                                   nullptr};

// The index of a name is the value kept in opt_set_gtid_purged_mode: OFF is 0, AUTO is 1 and ON is
// 2, so the order must not change on its own.
const char *set_gtid_purged_names[] = {"OFF", "AUTO", "ON", nullptr};
TYPELIB set_gtid_purged_typelib = {std::size(set_gtid_purged_names) - 1, "", set_gtid_purged_names,
                                   nullptr};

// Help text shared by the three debug rows, which have type VAR_DISABLED and neither a variable
// nor an action.
constexpr const char *DEBUG_REFUSED = "This is a non-debug version. Catch this and exit.";

// Base name of the option files.
constexpr const char *DUMP_CONFIG_NAME = "zq";

// The option actions return nothing, so one that must refuse its argument cannot pass a status
// back; it ends the process here, after the shared resources are released.
[[noreturn]] void end_run(int status) {
  free_resources();
  exit(status);
}

// Starts a new --ignore-error list (only the last occurrence of the option
// counts): the non-zero numbers of the comma-separated text.
void set_ignore_error_list(const char *text) {
  // Drops the numbers of an earlier occurrence before the array is set up again, so the lists do
  // not add up.
  delete_dynamic(&ignore_error);
  if (zq_init_dynamic_array(&ignore_error, DUMP_MEMORY_KEY, sizeof(uint32), nullptr, 12, 12))
    end_run(DUMP_EXIT_OUT_OF_MEMORY);
  // strtoul stops at the comma and gives 0 for a piece without digits, and a 0 is not stored.
  // "1146,,abc,1064" therefore yields 1146 and 1064, and an empty text leaves the list empty.
  for (const char *piece = text;;) {
    uint32 number = static_cast<uint32>(strtoul(piece, nullptr, 10));
    if (number && insert_dynamic(&ignore_error, &number)) end_run(DUMP_EXIT_OUT_OF_MEMORY);
    const char *comma = strchr(piece, ',');
    if (!comma) break;
    piece = comma + 1;
  }
}

// Enters a heap copy of "database.table" into ignore_table; true on failure.
bool insert_ignored_table(const char *name) {
  // Once the insert succeeds the table owns the copy and frees it through the zq_free given in
  // init_ignore_table. When the copy or the insert fails, it is released here instead.
  char *key = zq_strdup(DUMP_MEMORY_KEY, name, ZQ_REPORT_ERROR);
  if (key && !zq_hash_insert(&ignore_table, reinterpret_cast<uchar *>(key))) return false;
  zq_free(key);
  return true;
}

void add_ignored_table(const char *name) {
  // The dot is the one thing checked: "shop.orders" is entered as it stands, and "orders" ends the
  // run. Whether such a table exists is not looked at.
  if (!strchr(name, '.')) {
    fprintf(stderr, "Illegal use of option --ignore-table=<database>.<table>\n");
    end_run(DUMP_EXIT_USAGE);
  }
  if (insert_ignored_table(name)) end_run(DUMP_EXIT_OUT_OF_MEMORY);
}

}  // namespace

// Turns a comma-separated list into a mask with one bit per known name. An unknown element does
// not stop the loop, and a later one replaces an earlier one in *error: "foo,bar,ANSI" sets the
// ANSI bit, points *error at "bar" with length 3 and returns 1. *error points into `text` and is
// not terminated after the element, so it has to be printed with its length.
int parse_compatible_modes(const char *text, ulonglong *modes, const char **error,
                           size_t *error_length) {
  // `end` is moved back over trailing white space without changing the text. Spaces before that
  // point stay part of their element.
  const char *end = text + strlen(text);
  while (end > text && zq_isspace(charset_info, static_cast<uchar>(end[-1]))) end--;
  *modes = 0;
  *error = nullptr;
  *error_length = 0;
  // Empty or blank text is a valid list of no modes; the three outputs have been cleared by now.
  if (end == text) return 0;
  for (const char *element = text;;) {
    // The search is bounded by `end`, not by a terminator, because trimmed white space may still
    // follow the last element.
    const char *comma = static_cast<const char *>(memchr(element, ',', end - element));
    const char *element_end = comma ? comma : end;
    size_t length = element_end - element;
    char name[COMPATIBLE_MODE_ELEMENT_LEN + 1];
    // find_type needs a terminated string, so the element is copied into `name`, cut to the room
    // there. The uncut length is what goes to *error_length, so a caller has to limit it for
    // display.
    size_t looked_at = length < COMPATIBLE_MODE_ELEMENT_LEN ? length : COMPATIBLE_MODE_ELEMENT_LEN;
    memcpy(name, element, looked_at);
    name[looked_at] = '\0';
    // Positions count from 1, and a result of 0 or less means no match. "DB2" is at position 6 and
    // sets bit 5, the value 32.
    int position = find_type(name, &compatible_mode_typelib, 0);
    if (position > 0) {
      *modes |= 1ULL << (position - 1);
    } else {
      *error = element;
      *error_length = length;
    }
    if (!comma) break;
    element = comma + 1;
  }
  return *error_length != 0;
}

// The reverse of parse_compatible_modes, in the order of the name table and not in the order the
// user typed. The mask 34 (32 + 2) gives "VEXDB40,DB2", and 0 gives an empty string. `size` must
// be at least 1; all eleven names with their commas take 104 characters, so 105 bytes hold any
// mask.
void make_compatible_mode_text(ulonglong modes, char *to, size_t size) {
  size_t used = 0;
  to[0] = '\0';
  for (uint bit = 0; bit < compatible_mode_typelib.count; bit++) {
    if (!(modes & (1ULL << bit))) continue;
    // `used` is 0 until the first name is written, which keeps a comma from leading the list.
    used +=
        zq_snprintf(to + used, size - used, "%s%s", used ? "," : "", compatible_mode_names[bit]);
  }
}

namespace {

// Switches quoting on and the character set statements off whatever modes are named, then parses
// the list. The default character set becomes latin1 only while default_charset is still the very
// pointer dump_default_charset_name; this compares addresses, not text, so a name set earlier from
// elsewhere is kept.
void set_compatible_mode(char *text) {
  opt_quoted = true;
  opt_set_charset = false;
  opt_compatible_mode_str = text;
  const char *error;
  size_t error_length;
  if (parse_compatible_modes(text, &opt_compatible_mode, &error, &error_length)) {
    // The precision of %.* must be an int, and the element has no terminator of its own. A longer
    // element is shown cut to COMPATIBLE_MODE_ELEMENT_LEN characters.
    int shown = static_cast<int>(
        error_length < COMPATIBLE_MODE_ELEMENT_LEN ? error_length : COMPATIBLE_MODE_ELEMENT_LEN);
    fprintf(stderr, "Invalid mode to --compatible: %.*s\n", shown, error);
    end_run(DUMP_EXIT_USAGE);
  }
  // Keeps a second, normalized form beside the user's own text: known names in table order,
  // without trailing white space.
  make_compatible_mode_text(opt_compatible_mode, compatible_mode_normal_str,
                            sizeof(compatible_mode_normal_str));
  // Compatible modes aim at servers that may not know utf8.
  if (default_charset == dump_default_charset_name) default_charset = const_cast<char *>("latin1");
}

}  // namespace

namespace {

/* ---- Actions: the extra work of some options, one per row that has any ---- */

void set_result_file(const zq_option *, char *argument) {
  // When the option is repeated, the file opened for the earlier one is closed first; standard
  // output is left open. The new file is opened while options are still being parsed, so it is
  // already open if a later rule refuses the run.
  if (md_result_file && md_result_file != stdout) close_result_file(md_result_file);
  md_result_file = open_result_file(argument);
  if (!md_result_file) end_run(DUMP_EXIT_USAGE);
}

// Tab mode writes no ALTER TABLE around the rows: the server writes them.
void set_tab_directory(const zq_option *, char *argument) {
  // Takes effect at this point of the parse, so a --disable-keys after --tab switches the flag on
  // again.
  opt_disable_keys = false;
  // FN_REFLEN counts the terminator too, so the longest name accepted has FN_REFLEN - 1
  // characters.
  if (strlen(argument) >= FN_REFLEN) die(DUMP_EXIT_USAGE, "Input filename too long: %s", argument);
}

// --opt and --skip-opt switch the same group on and off.
void set_opt_group(const zq_option *opt, char *) {
  // Both rows point to this one action, and the identifier tells them apart: --opt has
  // OPT_OPTIMIZE and gives true, --skip-opt gives false.
  const bool on = opt->id == OPT_OPTIMIZE;
  // Sets all eight flags at once and overwrites what earlier options chose. "--skip-opt --quick"
  // ends with only `quick` on out of the eight, while "--quick --skip-opt" ends with none.
  opt_drop = opt_lock = create_options = quick = extended_insert = lock_tables = opt_set_charset =
      opt_disable_keys = on;
}

// The option table stores the addresses of these constants through action_slot, so they must live
// as long as the table does.
constexpr DUMP_OPTION_ACTION ON_RESULT_FILE = {set_result_file};
constexpr DUMP_OPTION_ACTION ON_COMPRESS_LEVEL = {note_compress_level};
constexpr DUMP_OPTION_ACTION ON_PROGRESS = {note_progress};
constexpr DUMP_OPTION_ACTION ON_TAB = {set_tab_directory};
// Remembers that the option was handled at all, which opt_comments cannot tell, as it is on by
// default.
constexpr DUMP_OPTION_ACTION ON_COMMENTS = {
    [](const zq_option *, char *) { opt_comments_used = true; }};
// opt_create_db is the variable of --no-create-db, so true means that no CREATE DATABASE is
// written; clearing it here cancels an earlier --no-create-db.
constexpr DUMP_OPTION_ACTION ON_XML = {[](const zq_option *, char *) {
  opt_xml = true;
  extended_insert = opt_drop = opt_lock = opt_disable_keys = opt_autocommit = opt_create_db = false;
}};
constexpr DUMP_OPTION_ACTION ON_OPT_GROUP = {set_opt_group};
// The test keeps the five flags as they are when the option leaves opt_compact off.
constexpr DUMP_OPTION_ACTION ON_COMPACT = {[](const zq_option *, char *) {
  if (opt_compact) opt_comments = opt_drop = opt_disable_keys = opt_lock = opt_set_charset = false;
}};
// Clears the same variable that --set-charset sets, so the later of the two options wins.
constexpr DUMP_OPTION_ACTION ON_NO_SET_NAMES = {
    [](const zq_option *, char *) { opt_set_charset = false; }};
// Undoes a --databases given earlier; one given later switches it on again.
constexpr DUMP_OPTION_ACTION ON_TABLES = {[](const zq_option *, char *) { opt_databases = false; }};
// Given without a value, the two levels mean 1.
constexpr DUMP_OPTION_ACTION ON_MASTER_DATA = {[](const zq_option *, char *argument) {
  // The argument is null for a plain --master-data. With a value, as in --master-data=2, the
  // variable is left alone here, since the row itself names it as the place to store the number.
  if (!argument) opt_master_data = 1;
}};
constexpr DUMP_OPTION_ACTION ON_SLAVE_DATA = {[](const zq_option *, char *argument) {
  if (!argument) opt_slave_data = 1;
}};
constexpr DUMP_OPTION_ACTION ON_SET_GTID_PURGED = {[](const zq_option *opt, char *argument) {
  // find_type_or_exit counts from 1 and the stored mode from 0: "AUTO" is found at 2 and kept as
  // 1. Without an argument the current mode stays.
  if (argument)
    opt_set_gtid_purged_mode = find_type_or_exit(argument, &set_gtid_purged_typelib, opt->name) - 1;
}};
// Each occurrence adds one table to those already entered, unlike --ignore-error, where the last
// list replaces the others.
constexpr DUMP_OPTION_ACTION ON_IGNORE_TABLE = {
    [](const zq_option *, char *argument) { add_ignored_table(argument); }};
constexpr DUMP_OPTION_ACTION ON_IGNORE_ERROR = {
    [](const zq_option *, char *argument) { set_ignore_error_list(argument); }};
constexpr DUMP_OPTION_ACTION ON_COMPATIBLE = {
    [](const zq_option *, char *argument) { set_compatible_mode(argument); }};
// Ends the run in the middle of the parse, so options after it are not handled and no cross-option
// rule is applied. --help does the same.
constexpr DUMP_OPTION_ACTION ON_VERSION = {[](const zq_option *, char *) {
  print_version();
  end_run(0);
}};
constexpr DUMP_OPTION_ACTION ON_HELP = {[](const zq_option *, char *) {
  usage();
  end_run(0);
}};

// Record builders for the common shapes of the table (the flag and text
// shapes are those of the shared rows); the rest are written out in full.
// `action` is the option's extra work, run by get_one_option.
using client_option_rows::action_slot;
using client_option_rows::flag;
using client_option_rows::text;
// An option whose value only its action handles.
constexpr zq_option hooked(const char *name, int id, const char *help, ulonglong type,
                           get_opt_arg_type arg, const DUMP_OPTION_ACTION *action = nullptr) {
  // The three value pointers are null, so the option engine has no variable to fill and the
  // argument reaches nothing but the action.
  return {name, id, help, nullptr, nullptr, nullptr, type, arg, 0, 0, 0, 0, 0,
          action_slot(action)};
}
constexpr zq_option optional_level(const char *name, int id, const char *help, uint *var,
                                   const DUMP_OPTION_ACTION *action = nullptr) {
  // The numbers after the argument kind are the default, the smallest and the largest value: the
  // level is 0 when the option is absent and at most 2.
  return {name, id, help, var, nullptr, nullptr, VAR_UINT, OPT_ARG, 0, 0, 2, 0, 0,
          action_slot(action)};
}

}  // namespace

// Sections read from the option files. get_options loads them and usage lists them from this same
// array, so the help cannot name other sections than those read.
const char *load_default_groups[] = {"vexdbdump", "client", nullptr};

// The one table behind parsing, help and cleanup. A row may name a variable for the engine to
// fill, an action, or both. In the rows written out in full, the numbers after the argument kind
// begin with default, smallest and largest: --parallel has 1, 1 and DUMP_MAX_PARALLEL, and
// net_buffer_length starts from 1047551 within 4096 to 16777216. The row with a null name ends the
// table and must stay last.
struct zq_option zq_long_options[] = {
    flag("all-databases", 'A', "Dump every database of the server.", &opt_alldbs),
    flag("all-tablespaces", 'Y', "Dump every tablespace.", &opt_alltspcs),
    flag("no-tablespaces", 'y', "Write no tablespace information.", &opt_notspcs),
    flag("add-drop-database", OPT_DROP_DATABASE, "Write DROP DATABASE before each CREATE DATABASE.",
         &opt_drop_database),
    flag("add-drop-table", OPT_DROP_TABLE, "Write DROP TABLE before each CREATE TABLE.", &opt_drop,
         true),
    flag("add-drop-trigger", 0, "Write DROP TRIGGER before each CREATE TRIGGER.",
         &opt_drop_trigger),
    flag("add-locks", OPT_LOCKS,
         "Surround the INSERT statements of each table with LOCK TABLES "
         "and UNLOCK TABLES.",
         &opt_lock, true),
    flag("allow-keywords", OPT_KEYWORDS,
         "Allow column names that are keywords: column names are written as table.column where "
         "the dump builds column definitions itself.",
         &opt_keywords),
    flag("apply-slave-statements", OPT_SLAVE_APPLY,
         "Write STOP SLAVE before the CHANGE MASTER statement and START SLAVE at the end.",
         &opt_slave_apply),
    CLIENT_BIND_ADDRESS_OPTION,
    CLIENT_CHARSETS_DIR_OPTION,
    flag("comments", 'i', "Write comments into the dump.", &opt_comments, true, &ON_COMMENTS),
    text("compatible", OPT_COMPATIBLE,
         "Make the dump fit other servers or older versions. Modes, separated by commas: "
         "vexdb323, vexdb40, postgresql, dramon, mssql, db2, maxdb, no_key_options, "
         "no_table_options, no_field_options, ansi.",
         &opt_compatible_mode_str, &ON_COMPATIBLE),
    flag("compact", OPT_COMPACT,
         "Write less: no header, footer or structure comments. Switches off --comments, "
         "--add-drop-table, --disable-keys, --add-locks and --set-charset.",
         &opt_compact, false, &ON_COMPACT),
    flag("complete-insert", 'c', "Name the columns in every INSERT statement.",
         &opt_complete_insert),
    CLIENT_COMPRESS_OPTION,
    {"compress-level", OPT_COMPRESS_LEVEL,
     "Compression level of a --result-file ending in .gz (0 to 9) or .zst (up to 22, "
     "negative for speed); each library's own default when not given.",
     &opt_compress_level, nullptr, nullptr, VAR_INT, REQUIRED_ARG, 0, INT32_MIN, 0, 0, 0,
     action_slot(&ON_COMPRESS_LEVEL)},
    flag("create-options", 'a', "Keep every table option in CREATE TABLE.", &create_options, true),
    flag("databases", 'B',
         "Take every name argument as a database name (no table names) and write USE "
         "statements.",
         &opt_databases),
    hooked("debug", '#', DEBUG_REFUSED, VAR_DISABLED, OPT_ARG),
    hooked("debug-check", OPT_DEBUG_CHECK, DEBUG_REFUSED, VAR_DISABLED, NO_ARG),
    hooked("debug-info", OPT_DEBUG_INFO, DEBUG_REFUSED, VAR_DISABLED, NO_ARG),
    CLIENT_DEFAULT_CHARSET_OPTION,
    flag("delete-master-logs", OPT_DELETE_MASTER_LOGS,
         "Purge the binary logs of the server after the dump; implies --master-data.",
         &opt_delete_master_logs),
    flag("disable-keys", 'K',
         "Surround the rows of each table with ALTER TABLE ... DISABLE KEYS and ENABLE KEYS.",
         &opt_disable_keys, true),
    optional_level("dump-slave", OPT_SLAVE_DATA,
                   "On a replica: write the coordinates of its source as CHANGE MASTER (1, the "
                   "default value) or as a commented-out CHANGE MASTER (2). Implies "
                   "--lock-all-tables unless --single-transaction is given, and switches "
                   "--lock-tables off.",
                   &opt_slave_data, &ON_SLAVE_DATA),
    flag("events", 'E', "Dump the events of each database.", &opt_events),
    flag("extended-insert", 'e', "Write several rows per INSERT statement.", &extended_insert,
         true),
    text("fields-terminated-by", OPT_FTB, "With --tab: the text that ends each field.",
         &fields_terminated),
    text("fields-enclosed-by", OPT_ENC, "With --tab: the character around each field.", &enclosed),
    text("fields-optionally-enclosed-by", OPT_O_ENC,
         "With --tab: the character around each text field.", &opt_enclosed),
    text("fields-escaped-by", OPT_ESC, "With --tab: the escape character.", &escaped),
    flag("flush-logs", 'F',
         "Rotate the server logs before dumping: once per database, or once at the start with "
         "--lock-all-tables, --master-data or --single-transaction.",
         &flush_logs),
    flag("flush-privileges", OPT_FLUSH_PRIVILEGES,
         "Write FLUSH PRIVILEGES after the vexdb database has been dumped.", &flush_privileges),
    flag("force", 'f', "Go on after a failed statement.", &opt_force),
    hooked("help", '?', "Print this help and exit.", VAR_NO_ARG, NO_ARG, &ON_HELP),
    flag("hex-blob", OPT_HEX_BLOB, "Write binary strings in hexadecimal.", &opt_hex_blob),
    CLIENT_HOST_OPTION,
    {"ignore-error", OPT_IGNORE_ERROR,
     "Comma-separated server error numbers that do not stop the dump.", &opt_ignore_error, nullptr,
     nullptr, VAR_STR_ALLOC, REQUIRED_ARG, 0, 0, 0, 0, 0, action_slot(&ON_IGNORE_ERROR)},
    hooked("ignore-table", OPT_IGNORE_TABLE,
           "A table not to dump, given as database.table; repeat the option for more tables.",
           VAR_STR, REQUIRED_ARG, &ON_IGNORE_TABLE),
    flag("include-master-host-port", OPT_INCLUDE_MASTER_HOST_PORT,
         "Add MASTER_HOST and MASTER_PORT to the CHANGE MASTER statement of --dump-slave.",
         &opt_include_master_host_port),
    flag("insert-ignore", OPT_INSERT_IGNORE, "Write INSERT IGNORE statements.", &opt_ignore),
    text("lines-terminated-by", OPT_LTB, "With --tab: the text that ends each line.",
         &lines_terminated),
    flag("lock-all-tables", 'x',
         "Hold one global read lock for the whole dump; switches --single-transaction and "
         "--lock-tables off.",
         &opt_lock_all_tables),
    flag("lock-tables", 'l', "Lock the tables of each database for reading while it is dumped.",
         &lock_tables, true),
    text("log-error", OPT_LOG_ERROR, "Append warnings and errors to this file.", &log_error_file),
    optional_level("master-data", OPT_MASTER_DATA,
                   "Write the binary log coordinates of the server as CHANGE MASTER (1, the "
                   "default value) or as a commented-out CHANGE MASTER (2). Implies "
                   "--lock-all-tables unless --single-transaction is given, and switches "
                   "--lock-tables off.",
                   &opt_master_data, &ON_MASTER_DATA),
    CLIENT_MAX_ALLOWED_PACKET_OPTION,
    {"net_buffer_length", OPT_NET_BUFFER_LENGTH,
     "Size of the network buffer, and the size extended INSERT statements are kept below.",
     &opt_net_buffer_length, nullptr, nullptr, VAR_ULONG, REQUIRED_ARG, 1024 * 1024 - 1025, 4096,
     16 * 1024 * 1024, 0, 1024, nullptr},
    flag("no-autocommit", OPT_AUTOCOMMIT,
         "Surround the INSERT statements of each table with SET autocommit=0 and COMMIT.",
         &opt_autocommit),
    flag("no-create-db", 'n', "Write no CREATE DATABASE statements.", &opt_create_db),
    flag("no-create-info", 't', "Write no CREATE TABLE statements.", &opt_no_create_info),
    flag("no-data", 'd', "Write no rows.", &opt_no_data),
    hooked("no-set-names", 'N', "The same as --skip-set-charset.", VAR_NO_ARG, NO_ARG,
           &ON_NO_SET_NAMES),
    hooked("opt", OPT_OPTIMIZE,
           "Switch on --add-drop-table, --add-locks, --create-options, --quick, "
           "--extended-insert, --lock-tables, --set-charset and --disable-keys (all on by "
           "default; --skip-opt switches them off).",
           VAR_NO_ARG, NO_ARG, &ON_OPT_GROUP),
    flag("order-by-primary", OPT_ORDER_BY_PRIMARY,
         "Write the rows of each table in the order of its primary key, or of its first unique "
         "key.",
         &opt_order_by_primary),
    {"parallel", OPT_PARALLEL,
     "Dump the tables of each database over this many connections at once (at most 64), all "
     "reading one consistent snapshot; needs --single-transaction or --lock-all-tables. The "
     "output is the same as with 1, the default.",
     &opt_parallel, nullptr, nullptr, VAR_UINT, REQUIRED_ARG, 1, 1, DUMP_MAX_PARALLEL, 0, 1,
     nullptr},
    CLIENT_PASSWORD_OPTION,
    CLIENT_PORT_OPTION,
    flag("progress", OPT_PROGRESS,
         "Show a progress line on standard error while dumping (only on a terminal; on by "
         "default there unless --verbose is given).",
         &opt_progress, false, &ON_PROGRESS),
    CLIENT_PROTOCOL_OPTION,
    flag("quick", 'q', "Read rows one at a time instead of buffering the whole table.", &quick,
         true),
    flag("quote-names", 'Q', "Quote every identifier.", &opt_quoted, true),
    flag("replace", OPT_REPLACE, "Write REPLACE INTO instead of INSERT INTO.", &opt_replace_into),
    hooked("result-file", 'r',
           "Write the dump into this file instead of standard output; a name ending in .gz or "
           ".zst gives a gzip or zstd compressed file.",
           VAR_STR, REQUIRED_ARG, &ON_RESULT_FILE),
    flag("routines", 'R', "Dump the stored procedures and functions of each database.",
         &opt_routines),
    flag("set-charset", OPT_SET_CHARSET,
         "Write SET NAMES and save and restore the character set settings in header and footer.",
         &opt_set_charset, true),
    hooked("set-gtid-purged", OPT_SET_GTID_PURGED,
           "Whether to write SET @@GLOBAL.GTID_PURGED: OFF never, ON always (an error when the "
           "server has no GTIDs), AUTO (the default) when the server has GTIDs.",
           VAR_STR, OPT_ARG, &ON_SET_GTID_PURGED),
    flag("single-transaction", OPT_SINGLE_TRANSACTION,
         "Dump inside one consistent-snapshot transaction; consistent only for tables of "
         "transactional engines. Switches --lock-tables off.",
         &opt_single_transaction),
    flag("dump-date", OPT_DUMP_DATE, "Put the date into the closing comment.", &opt_dump_date,
         true),
    hooked("skip-opt", OPT_SKIP_OPTIMIZATION, "Switch off the options that --opt switches on.",
           VAR_NO_ARG, NO_ARG, &ON_OPT_GROUP),
    CLIENT_SOCKET_OPTION,
    {"split-rows", OPT_SPLIT_ROWS,
     "With --parallel above 1, read a table estimated to hold more than this many rows, whose "
     "primary key is one integer column, in key ranges of about this many rows over several "
     "connections; its rows are then written in key order, as --order-by-primary writes them. "
     "0, the default, splits no table.",
     &opt_split_rows, nullptr, nullptr, VAR_ULONG, REQUIRED_ARG, 0, 0, 0, 0, 1, nullptr},
    CLIENT_SECURE_AUTH_OPTION,
    CLIENT_TLS_OPTION_ROWS,
    text("tab", 'T',
         "Tab mode: write one .sql file of definitions per table into this directory, and let "
         "the server write one data file per table there (so the server must run on this "
         "machine).",
         &path, &ON_TAB),
    hooked("tables", OPT_TABLES, "Cancel --databases.", VAR_NO_ARG, NO_ARG, &ON_TABLES),
    flag("triggers", OPT_TRIGGERS, "Dump the triggers of each table.", &opt_dump_triggers, true),
    flag("tz-utc", OPT_TZ_UTC,
         "Dump in time zone '+00:00', so that TIMESTAMP values move safely between servers in "
         "different time zones.",
         &opt_tz_utc, true),
    text("tmpdir", OPT_TMPDIR,
         "Directory of the private temporary directory where --parallel keeps the tables that "
         "wait for their turn; the default is the system's.",
         &opt_tmpdir),
    CLIENT_USER_OPTION,
    flag("verbose", 'v', "Print progress lines on standard error.", &verbose),
    hooked("version", 'V', "Print the version and exit.", VAR_NO_ARG, NO_ARG, &ON_VERSION),
    text("where", 'w', "Dump only the rows matching this condition.", &where),
    hooked("xml", 'X', "Write the dump as an XML document.", VAR_NO_ARG, NO_ARG, &ON_XML),
    CLIENT_PLUGIN_DIR_OPTION,
    CLIENT_DEFAULT_AUTH_OPTION,
    CLIENT_ENABLE_CLEARTEXT_PLUGIN_OPTION,
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0, 0, nullptr}};

bool get_one_option(int optid, const struct zq_option *opt, char *argument) {
  // Called by handle_options for the options it meets. Dispatch goes through the action in the
  // option's own row, so a new option needs an entry in the table and no case here.
  return run_option_action(optid, opt, argument);
}

void short_usage_sub() {
  // Kept apart from short_usage because usage prints these lines too, but follows them with the
  // full listing instead of the hint to call --help.
  printf("Usage: %s [OPTIONS] database [tables]\n", zq_progname);
  printf("OR     %s [OPTIONS] --databases [OPTIONS] DB1 [DB2 DB3...]\n", zq_progname);
  printf("OR     %s [OPTIONS] --all-databases [OPTIONS]\n", zq_progname);
}

// Printed when the name arguments do not fit the options; the caller picks the exit status.
void short_usage() {
  short_usage_sub();
  printf("For more options, use %s --help\n", zq_progname);
}

void print_version() {
  printf("%s  Ver %s Distrib %s, for %s (%s)\n", zq_progname, DUMP_VERSION, DUMP_DISTRIB_VERSION,
         DUMP_SYSTEM_TYPE, DUMP_MACHINE_TYPE);
}

void usage() {
  print_version();
  puts("Dumping structure and contents of VexDB databases and tables.");
  short_usage_sub();
  print_defaults(DUMP_CONFIG_NAME, load_default_groups);
  // Has to come before the two calls below, as both print from the table it is given.
  hide_secure_auth_default(zq_long_options);
  zq_print_help(zq_long_options);
  zq_print_variables(zq_long_options);
}

// Works on the table that was parsed, so call it when the option variables are no longer needed;
// opt_ignore_error, for one, has the allocating type VAR_STR_ALLOC.
void release_option_copies() { zq_cleanup_options(zq_long_options); }

namespace {

const uchar *get_table_key(const uchar *entry, size_t *length, zq_bool) {
  *length = strlen(reinterpret_cast<const char *>(entry));
  // The entry is its own key: the text "database.table", with a length that leaves out the
  // terminator. A lookup must pass its length in the same way.
  return entry;
}

// Tables that are never dumped: the server writes them itself, or they
// hold logs.
const char *always_ignored_tables[] = {"vexdb.apply_status", "vexdb.schema", "vexdb.general_log",
                                       "vexdb.slow_log"};

int init_ignore_table() {
  // Takes charset_info as it is before get_options applies the chosen character set, and zq_free
  // as the function that releases entries, so each entry must be a heap block.
  if (_zq_hash_init(&ignore_table, 0, charset_info, nullptr, 16, 0, 0, get_table_key, zq_free, 0,
                    DUMP_MEMORY_KEY))
    return DUMP_EXIT_OUT_OF_MEMORY;
  // insert_ignored_table copies the literals to the heap, because the table frees its entries. The
  // user's --ignore-table names join these in the same table.
  for (const char *name : always_ignored_tables)
    if (insert_ignored_table(name)) return DUMP_EXIT_OUT_OF_MEMORY;
  return 0;
}

// The cross-option rules.  Returns 0, or 1 after printing the refusal.
int check_option_rules() {
  // `path` is the directory of --tab. The five text options are tested as pointers, so one that
  // has been set counts whatever its text is.
  if (!path && (enclosed || opt_enclosed || escaped || lines_terminated || fields_terminated)) {
    fprintf(stderr, "%s: You must use option --tab with --fields-...\n", zq_progname);
    return DUMP_EXIT_USAGE;
  }
  // --dump-slave takes precedence: it clears --master-data and --delete-master-logs, so the master
  // block further down is skipped. The global lock is assigned, not just switched on, so with
  // --single-transaction an earlier --lock-all-tables is cleared before the conflict test below.
  if (opt_slave_data) {
    opt_lock_all_tables = !opt_single_transaction;
    opt_master_data = 0;
    opt_delete_master_logs = false;
  } else if (opt_delete_master_logs && !opt_master_data) {
    // Level 2 writes the coordinates as a comment: --delete-master-logs alone records them without
    // making the dump run CHANGE MASTER. A level the user gave is kept.
    opt_master_data = 2;
  }
  // Stands before the --master-data block on purpose: that block assigns opt_lock_all_tables, and
  // would hide a conflict between the user's own options if it ran first.
  if (opt_single_transaction && opt_lock_all_tables) {
    fprintf(stderr,
            "%s: You can't use --single-transaction and --lock-all-tables at the same "
            "time.\n",
            zq_progname);
    return DUMP_EXIT_USAGE;
  }
  if (opt_master_data) {
    // With --single-transaction the global lock is already off here, since the pair was refused
    // above; without it the lock goes on.
    opt_lock_all_tables = !opt_single_transaction;
    opt_slave_data = 0;
  }
  // lock_tables is on by default, so it is cleared quietly instead of refused. This must follow
  // the blocks above to see an implied lock: --master-data alone has set opt_lock_all_tables by
  // now, and lock_tables goes off.
  if (opt_single_transaction || opt_lock_all_tables) lock_tables = false;
  // Runs once the lock flags are final, because --parallel needs --single-transaction or
  // --lock-all-tables and the latter may have been implied by --master-data or --dump-slave.
  if (int status = check_parallel_rules()) return status;
  if (enclosed && opt_enclosed) {
    fprintf(stderr,
            "%s: You can't use ..enclosed.. and ..optionally-enclosed.. at the same "
            "time.\n",
            zq_progname);
    return DUMP_EXIT_USAGE;
  }
  // Looks at the state after the whole parse, so "--databases --tables --tab=dir" passes: --tables
  // has cleared opt_databases again.
  if ((opt_databases || opt_alldbs) && path) {
    fprintf(stderr, "%s: --databases or --all-databases can't be used with --tab.\n", zq_progname);
    return DUMP_EXIT_USAGE;
  }
  return 0;
}

}  // namespace

// Returns 0 when the run may go on, else the exit status. Some refusals do not return at all,
// since actions end the process themselves. The order matters: option files are merged first, the
// ignore table must exist before parsing, and the rules need every option handled.
int get_options(int *argc, char ***argv) {
  client_release_resources = free_resources;
  // On for load_defaults alone; it is switched off again before handle_options reads the merged
  // arguments.
  zq_getopt_use_args_separator = true;
  if (load_defaults(DUMP_CONFIG_NAME, load_default_groups, argc, argv)) return DUMP_EXIT_USAGE;
  zq_getopt_use_args_separator = false;
  // Keeps the argument array as load_defaults left it, before handle_options gets to change argv.
  defaults_argv = *argv;

  // Must precede handle_options, because the action of --ignore-table inserts into this table
  // during the parse.
  if (int status = init_ignore_table()) return status;
  if (int status = handle_options(argc, argv, zq_long_options, get_one_option)) return status;

  // Both sizes are passed without a connection, since none exists yet, and only after the parse
  // has given the variables their values.
  if (vexdb_options(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &opt_max_allowed_packet) ||
      vexdb_options(nullptr, VEXDB_OPT_NET_BUFFER_LENGTH, &opt_net_buffer_length))
    return DUMP_EXIT_USAGE;

  if (int status = check_option_rules()) return status;
  // Waits for the end of the parse because the valid range depends on the ending of the result
  // file's name, and the two options may come in either order.
  if (check_compress_level()) return DUMP_EXIT_USAGE;

  // Compares names without regard to case and skips the lookup when the wanted set is already in
  // use. default_charset may be the user's choice or the latin1 put there by --compatible. An
  // unknown name ends in the usage status.
  if (zq_strcasecmp(&zq_charset_latin1, default_charset, charset_info->csname)) {
    const CHARSET_INFO *cs =
        get_charset_by_csname(default_charset, CS_STATE_PRIMARY, ZQ_REPORT_ERROR);
    if (!cs) return DUMP_EXIT_USAGE;
    charset_info = cs;
  }

  // What is left in argc are the name arguments. --all-databases takes none and every other form
  // needs at least one, so both "--all-databases shop" and an empty command line are refused.
  if ((*argc < 1 && !opt_alldbs) || (*argc > 0 && opt_alldbs)) {
    short_usage();
    return DUMP_EXIT_USAGE;
  }
  // Asked for last, so that a command line refused above does not first prompt for a password.
  if (tty_password) opt_password = get_tty_password(nullptr);
  return 0;
}
