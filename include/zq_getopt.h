/*
  The option engine: turns an argument vector into typed settings.

  A program describes its options once, as an array of zq_option records
  ended by a record whose name is null.  handle_options sets every variable
  to its default, then walks the arguments (option-file arguments first, then
  the command line, split by the separator object of the option-file loader),
  recognises long options, short options and the special prefixes (skip-,
  disable-, enable-, maximum-, loose-), converts values to the variable's
  type with range and block-size clamping, and calls the program's per-option
  callback.  It also prints the option help and the table of current values.

  The engine keeps no state of its own beyond the process-wide settings
  declared here; it allocates nothing except the heap copies of VAR_STR_ALLOC
  values.  VAR_STR and VAR_PASSWORD variables point into the argument
  vector, so the vector must outlive them.
*/
#ifndef ZQ_GETOPT_INCLUDED
#define ZQ_GETOPT_INCLUDED

#include <cstdio>

#include "zq_error.h"
#include "zq_global.h"
#include "zq_typelib.h"

// Value types: the low 7 bits of zq_option::var_type.
constexpr ulonglong VAR_NO_ARG = 1;     // no variable (help, version, ...)
constexpr ulonglong VAR_BOOL = 2;       // 1-byte boolean
constexpr ulonglong VAR_INT = 3;        // int32
constexpr ulonglong VAR_UINT = 4;       // uint32
constexpr ulonglong VAR_LONG = 5;       // int64
constexpr ulonglong VAR_ULONG = 6;      // uint64
constexpr ulonglong VAR_LL = 7;         // int64
constexpr ulonglong VAR_ULL = 8;        // uint64
constexpr ulonglong VAR_STR = 9;        // char *, points into the argument
constexpr ulonglong VAR_STR_ALLOC = 10; // char *, heap copy owned by the variable
constexpr ulonglong VAR_DISABLED = 11;  // option not available in this build
constexpr ulonglong VAR_ENUM = 12;      // uint64, 0-based index into typelib
constexpr ulonglong VAR_SET = 13;       // uint64, bit n for the n-th name
constexpr ulonglong VAR_DOUBLE = 14;    // double
constexpr ulonglong VAR_FLAGSET = 15;   // uint64, last typelib name is "default"
constexpr ulonglong VAR_PASSWORD = 16;  // as VAR_STR; warns on the command line

constexpr ulonglong VAR_TYPE_MASK = 127;
// The variable's address is asked from getopt_get_addr instead of `value`.
constexpr ulonglong VAR_ASK_ADDR = 128;

enum get_opt_arg_type { NO_ARG = 0, OPT_ARG = 1, REQUIRED_ARG = 2 };

struct zq_option {
  const char *name;      // long name without dashes; "" for short-only options
  int id;                // short option character when 1..255; callback id
  const char *comment;   // help text, may be null
  void *value;           // variable receiving the value, may be null
  void *u_max_value;     // variable receiving a "maximum-" value, may be null
  TYPELIB *typelib;      // names for VAR_ENUM, VAR_SET, VAR_FLAGSET
  ulonglong var_type;    // value type | VAR_ASK_ADDR
  get_opt_arg_type arg_type;
  longlong def_value;    // default; text address for strings, double bits
  longlong min_value;    // lower bound; double bits for VAR_DOUBLE
  ulonglong max_value;   // upper bound, 0 = none; initial u_max_value
  longlong sub_size;     // carried for the program, not read by the engine
  longlong block_size;   // values are rounded down to a multiple (0, 1: none)
  void *app_type;        // carried for the program, not read by the engine
};

// The special prefixes of long options, in the order they are tried.
enum enum_special_opt {
  OPT_SKIP,
  OPT_DISABLE,
  OPT_ENABLE,
  OPT_MAXIMUM,
  OPT_LOOSE
};
extern const char *special_opt_prefix[];
extern const size_t special_opt_prefix_lengths[];

/*
  Value markers "1" and "0": passed as the argument where a value is implied
  (an option given without value, a boolean switched by a prefix).  Compare
  arguments against them by address, never by content.
*/
extern char *const enabled_zq_option;
extern char *const disabled_zq_option;

/*
  The separator object "----args-separator----" that the option-file loader
  puts between option-file and command-line arguments.  Only this address is
  a separator; the same text typed by a user is an ordinary argument.
*/
extern char *const zq_args_separator;

// Per-option callback: (option id, option record, argument text or null).
// Returns true on failure, which stops the parse.
typedef bool (*zq_get_one_option)(int optid, const zq_option *opt,
                                  char *argument);

// Returns the variable address of a VAR_ASK_ADDR option for the key given
// before a '.' in the option name (empty for none); a non-zero *error is
// returned as the parse result.
typedef void *(*zq_getopt_value)(const char *key, size_t length,
                                 const zq_option *option, int *error);

// Receives the engine's messages: (level, printf format, arguments).
typedef void (*zq_error_reporter)(enum loglevel level, const char *format,
                                  ...);

// Process-wide settings.
extern bool zq_getopt_print_errors;       // on: parse errors are printed
extern bool zq_getopt_skip_unknown;       // on: unknown options are kept
extern bool zq_getopt_use_args_separator; // on: loader adds the separator
extern zq_error_reporter zq_getopt_error_reporter;  // zq_message_local
extern zq_getopt_value getopt_get_addr;   // set by zq_getopt_register_get_addr

// Result codes of handle_options and zq_handle_options.
constexpr int ZQ_GETOPT_CALLBACK_FAILED = 1;
constexpr int ZQ_GETOPT_UNKNOWN_OPTION = 2;
constexpr int ZQ_GETOPT_AMBIGUOUS_VALUE = 3;
constexpr int ZQ_GETOPT_NO_ARGUMENT_ALLOWED = 4;
constexpr int ZQ_GETOPT_ARGUMENT_REQUIRED = 5;
constexpr int ZQ_GETOPT_UNKNOWN_VARIABLE = 7;
constexpr int ZQ_GETOPT_OUT_OF_MEMORY = 8;
constexpr int ZQ_GETOPT_INVALID_NUMBER = 9;
constexpr int ZQ_GETOPT_NO_MAXIMUM_VARIABLE = 10;
constexpr int ZQ_GETOPT_OPTION_DISABLED = 12;
constexpr int ZQ_GETOPT_INVALID_VALUE = 13;

/*
  Sets every variable of longopts to its default, then parses *argv (whose
  first entry is the program name and is dropped).  Non-options are packed
  to the front of *argv in their order and *argc is their count; the vector
  stays null-ended.  Returns 0 or one of the ZQ_GETOPT_* codes; on failure the
  variables already set keep their values.
  Same as zq_handle_options without a command list, not ignoring unknowns.
*/
int handle_options(int *argc, char ***argv, const zq_option *longopts,
                   zq_get_one_option get_one_option);

/*
  The full form.  command_list is a null-ended list of words or null: a
  non-option argument equal to one of them ends the parse with success,
  keeping it and every later argument unparsed.  With ignore_unknown_option
  an unknown long option without a value is reported and dropped.
*/
int zq_handle_options(int *argc, char ***argv, const zq_option *longopts,
                      zq_get_one_option get_one_option,
                      const char **command_list, bool ignore_unknown_option);

// Prints the help text of every option of the table on standard output.
void zq_print_help(const zq_option *options);

// Prints the table of current values on standard output.
void zq_print_variables(const zq_option *options);
// Prints the table of current values on `file`.
void zq_print_variables_ex(const zq_option *options, FILE *file);

/*
  Clamp a value to the option's bounds, type range and block size.  With a
  fix flag the flag tells whether the value changed and nothing is printed;
  without one an adjustment is reported as a warning.
*/
longlong getopt_ll_limit_value(longlong num, const zq_option *optp, bool *fix);
ulonglong getopt_ull_limit_value(ulonglong num, const zq_option *optp,
                                 bool *fix);
double getopt_double_limit_value(double num, const zq_option *optp,
                                 bool *fix);

// Reinterpret the 64 bits of a double as an integer and back (no rounding).
ulonglong getopt_double2ulonglong(double v);
double getopt_ulonglong2double(ulonglong v);

// The largest value of an integer value type; 0 for other types.
ulonglong max_of_int_range(ulonglong var_type);

// True when arg is the separator object (compares the address).
bool zq_getopt_is_args_separator(const char *arg);

// Sets getopt_get_addr.
void zq_getopt_register_get_addr(zq_getopt_value func_addr);

// Frees the heap copies held by the VAR_STR_ALLOC variables (value and
// u_max_value) of the table and sets them to null.
void zq_cleanup_options(const zq_option *options);

// Warns once per process that a password on the command line is insecure.
void print_cmdline_password_warning();

#endif  // ZQ_GETOPT_INCLUDED
