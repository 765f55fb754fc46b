/*
  Pieces of the option engine shared between its source files: storing a
  value into an option's variable, the defaults pass, and the comparison of
  option names.  Not part of the engine's interface.
*/
#ifndef ZQ_GETOPT_INTERNAL_INCLUDED
#define ZQ_GETOPT_INTERNAL_INCLUDED

#include <cstddef>

#include "zq_getopt.h"

// The variable of an option: `value`, or for VAR_ASK_ADDR the address that
// getopt_get_addr gives for key (null when no such callback is set).
void *getopt_variable(const zq_option *optp, const char *key,
                      size_t key_length, int *error);

// Sets every variable (and u_max_value) of the table to its default.
void init_variables(const zq_option *options);

/*
  Converts argument (null: no value given) to the option's type and stores
  it into value (or, with set_maximum_value, into u_max_value).  Returns 0
  or the engine's result code, after printing the messages of the failure.
*/
int setval(const zq_option *opts, void *value, char *argument,
           bool set_maximum_value);

/*
  Reads a boolean word ("true", "on", "1" / "false", "off", "0", in any
  case).  Anything else gives false and sets *error.
*/
bool get_bool_argument(const char *argument, bool *error);

// Compares the first length characters of two option names, '-' and '_'
// being equal; returns true when they differ.
bool getopt_compare_strings(const char *s, const char *t, size_t length);

#endif  // ZQ_GETOPT_INTERNAL_INCLUDED
