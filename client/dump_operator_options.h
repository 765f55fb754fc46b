/*
  The hook of the options that serve the operator around the dump itself
  (--progress, --compress-level): it notes that such an option was given,
  so that their defaults can depend on the run (a terminal, the result
  file), and hands every option on to get_one_option.
*/
#ifndef DUMP_OPERATOR_OPTIONS_INCLUDED
#define DUMP_OPERATOR_OPTIONS_INCLUDED

#include "zq_getopt.h"

// The per-option hook of the option engine for the dump's option table.
// Returns what get_one_option returns.
bool get_dump_option(int optid, const struct zq_option *opt, char *argument);

#endif  // DUMP_OPERATOR_OPTIONS_INCLUDED
