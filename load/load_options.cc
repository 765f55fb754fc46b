/*
  The options of vexdbload.  The connection options are the rows every
  client program shares (client_options.h), so they read and act as the
  dump's do; the rest are the loader's own.
*/
#include "load_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zq_default.h"

// Holds the loader's settings as globals and the option table that fills them, and runs the
// start-up sequence. load_get_options() reads the option files, parses the merged argument vector
// against the table, then checks the values that need more than parsing. The help and version
// actions leave the program from inside the parse, so they release the options themselves. The
// other paths leave that to load_release_options(), which is also registered as the shared client
// code's release hook.
char *load_database = nullptr;
bool load_force = false;
unsigned load_parallel = 1;
bool load_progress = false;
// Set by the ON_PROGRESS action, because load_progress alone cannot tell an option given as off
// from one never given.
bool load_progress_given = false;
bool load_verbose = false;

namespace {

// Starts at 256, above the value of a one-character option such as 'D' or 'f', so an id cannot
// collide with a short option.
enum load_option_id { OPT_PARALLEL = 256, OPT_PROGRESS };

constexpr const char *LOAD_CONFIG_NAME = "zq";
const char *load_default_groups[] = {"vexdbload", "client", nullptr};

// The vector as load_defaults() left it, kept for free_defaults() because handle_options()
// receives argv by address and may change it.
char **defaults_vector = nullptr;

constexpr CLIENT_OPTION_ACTION ON_PROGRESS = {
    [](const zq_option *, char *) { load_progress_given = true; }};
// Exits during parsing, so load_get_options() does not return and the release has to happen here,
// before exit().
constexpr CLIENT_OPTION_ACTION ON_VERSION = {[](const zq_option *, char *) {
  load_print_version();
  load_release_options();
  exit(0);
}};
constexpr CLIENT_OPTION_ACTION ON_HELP = {[](const zq_option *, char *) {
  load_usage();
  load_release_options();
  exit(0);
}};

using client_option_rows::action_slot;
using client_option_rows::flag;
using client_option_rows::text;

}  // namespace

// Each row points at the variable it fills. The bounds of the parallel row matter elsewhere:
// start_workers() subtracts one from the unsigned load_parallel, so a value of 0 would wrap round.
zq_option load_options[] = {
    CLIENT_BIND_ADDRESS_OPTION,
    CLIENT_CHARSETS_DIR_OPTION,
    CLIENT_COMPRESS_OPTION,
    text("database", 'D', "Default database of the connections, for a script that names none.",
         &load_database),
    CLIENT_DEFAULT_CHARSET_OPTION,
    flag("force", 'f', "Report a refused statement and go on with the next one.", &load_force),
    {"help", '?', "Print this help and exit.", nullptr, nullptr, nullptr, VAR_NO_ARG, NO_ARG, 0, 0,
     0, 0, 0, action_slot(&ON_HELP)},
    CLIENT_HOST_OPTION,
    CLIENT_MAX_ALLOWED_PACKET_OPTION,
    {"parallel", OPT_PARALLEL,
     "Load the tables of each database over this many connections at once (at most 64); the "
     "end state is the same as with 1, the default, which sends the statements in script "
     "order.",
     &load_parallel, nullptr, nullptr, VAR_UINT, REQUIRED_ARG, 1, 1, LOAD_MAX_PARALLEL, 0, 1,
     nullptr},
    CLIENT_PASSWORD_OPTION,
    CLIENT_PORT_OPTION,
    flag("progress", OPT_PROGRESS,
         "Show a progress line on standard error while loading (only on a terminal; on by "
         "default there unless --verbose is given).",
         &load_progress, false, &ON_PROGRESS),
    CLIENT_PROTOCOL_OPTION,
    CLIENT_SOCKET_OPTION,
    CLIENT_SECURE_AUTH_OPTION,
    CLIENT_TLS_OPTION_ROWS,
    CLIENT_USER_OPTION,
    flag("verbose", 'v',
         "Print a line on standard error for each script, and for each group of tables loaded "
         "in parallel.",
         &load_verbose),
    {"version", 'V', "Print the version and exit.", nullptr, nullptr, nullptr, VAR_NO_ARG, NO_ARG,
     0, 0, 0, 0, 0, action_slot(&ON_VERSION)},
    CLIENT_PLUGIN_DIR_OPTION,
    CLIENT_DEFAULT_AUTH_OPTION,
    CLIENT_ENABLE_CLEARTEXT_PLUGIN_OPTION,
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0, 0, nullptr}};

void load_print_version() {
  printf("%s  Ver %s Distrib %s, for %s (%s)\n", zq_progname, "1.0", "5.7.32", "linux-glibc2.12",
         "x86_64");
}

void load_usage() {
  load_print_version();
  puts("Loading SQL scripts (such as those of vexdbdump) into a VexDB server.");
  printf("Usage: %s [OPTIONS] [FILE...]\n", zq_progname);
  puts("Each FILE is a plain, gzip or zstd compressed script; with no FILE, or when FILE is -,");
  puts("the script is read from standard input.");
  print_defaults(LOAD_CONFIG_NAME, load_default_groups);
  hide_secure_auth_default(load_options);
  zq_print_help(load_options);
  zq_print_variables(load_options);
  puts("\nExit status: 0 success, 1 usage and options, 2 a statement refused or the connection");
  puts("lost or refused, 3 a script that cannot be read or ends inside a statement.");
}

// Both pointers are cleared after their release, so a second call cannot free the same memory
// again.
void load_release_options() {
  zq_cleanup_options(load_options);
  zq_free(opt_password);
  opt_password = nullptr;
  if (defaults_vector) free_defaults(defaults_vector);
  defaults_vector = nullptr;
}

int load_get_options(int *argc, char ***argv) {
  client_release_resources = load_release_options;
  // Switched on for load_defaults() alone and off again before the parse.
  zq_getopt_use_args_separator = true;
  if (load_defaults(LOAD_CONFIG_NAME, load_default_groups, argc, argv)) return LOAD_EXIT_USAGE;
  zq_getopt_use_args_separator = false;
  defaults_vector = *argv;
  if (handle_options(argc, argv, load_options, run_option_action)) return LOAD_EXIT_USAGE;
  // The handle is null because no connection exists yet.
  if (vexdb_options(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &opt_max_allowed_packet))
    return LOAD_EXIT_USAGE;
  // The result is not kept: the lookup is there so that an unknown character set ends the run here
  // with the usage status.
  if (!get_charset_by_csname(default_charset, CS_STATE_PRIMARY, ZQ_REPORT_ERROR))
    return LOAD_EXIT_USAGE;
  // Comes last, so nobody is asked for a password when an option is going to be refused.
  ask_password_if_wanted();
  return 0;
}
