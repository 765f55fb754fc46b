/*
  Command-line surface of vexdbdump: the option table, the per-option hook
  the option engine calls, the rules applied after parsing, and the usage,
  help and version texts.
*/
#ifndef DUMP_OPTIONS_INCLUDED
#define DUMP_OPTIONS_INCLUDED

#include "client_options.h"
#include "zq_getopt.h"

// The option table in --help order, ended by an all-empty record.
extern struct zq_option zq_long_options[];

// Option-file groups read by the program, null-ended.
extern const char *load_default_groups[];

// The extra work of an option beyond storing its value (client_options.h);
// the action itself may live in the file of the feature it serves.
using DUMP_OPTION_ACTION = CLIENT_OPTION_ACTION;

// Called by the option engine after it stored an option's value: runs the
// row's action, if any.  Returns false (a refusal ends the process).
bool get_one_option(int optid, const struct zq_option *opt, char *argument);

// Loads the option files, parses the vector against the option table and
// applies the rules after parsing.  On return *argc and *argv hold the
// remaining (non-option) arguments.  Returns 0, or the status main ends
// with: a refusal of the rules prints its message and gives 1, a failed
// parse gives the option engine's code.
int get_options(int *argc, char ***argv);

// Three usage lines and the "For more options" line, on standard output.
void short_usage();

// The version line, on standard output.
void print_version();

// The long help: version, usage lines, option files, options and values.
void usage();

// Longest element of a --compatible list that is looked at.
constexpr size_t COMPATIBLE_MODE_ELEMENT_LEN = 254;

// Parses a --compatible text into the bit set of its modes.  Trailing
// white space is dropped; elements are separated by commas and matched
// without regard to case, unique prefixes accepted.  Returns 0, or 1 with
// *error and *error_length naming the last element that was not found (an
// empty element records length 0, which clears an earlier error).
int parse_compatible_modes(const char *text, ulonglong *modes, const char **error,
                           size_t *error_length);

// Writes the names of the set mode bits, in bit order and joined by ",",
// into `to` (size bytes with NUL).
void make_compatible_mode_text(ulonglong modes, char *to, size_t size);

// Frees the heap copies the option engine made for string options.
void release_option_copies();

#endif  // DUMP_OPTIONS_INCLUDED
