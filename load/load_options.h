/*
  Command-line surface of vexdbload: its settings, the option table (the
  connection options are those every client program shares), the rules
  applied after parsing, and the usage, help and version texts.
*/
#ifndef LOAD_OPTIONS_INCLUDED
#define LOAD_OPTIONS_INCLUDED

#include "client_options.h"

// Exit statuses of the program.
enum load_exit_status {
  LOAD_EXIT_USAGE = 1,   // bad options or arguments
  LOAD_EXIT_SERVER = 2,  // a statement refused, the connection lost or refused
  LOAD_EXIT_SCRIPT = 3   // a script that cannot be read or ends inside a statement
};

// Most connections of --parallel.
constexpr unsigned LOAD_MAX_PARALLEL = 64;

extern char *load_database;    // --database: the default database, or null
extern bool load_force;        // --force: report a refused statement and go on
extern unsigned load_parallel; // --parallel: connections; 1 loads in script order
extern bool load_progress;     // --progress
extern bool load_progress_given;
extern bool load_verbose;      // --verbose

// The option table in --help order, ended by an all-empty record.
extern zq_option load_options[];

// Loads the option files (groups [vexdbload] and [client]), parses the
// vector against the option table and applies the rules after parsing.  On
// return *argc and *argv hold the script names.  Returns 0, or the exit
// status after the refusal was printed.
int load_get_options(int *argc, char ***argv);

// Releases what the options hold (heap copies, the option-file vector).
void load_release_options();

void load_usage();
void load_print_version();

#endif  // LOAD_OPTIONS_INCLUDED
