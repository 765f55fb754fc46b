/*
  Named-value lists (TYPELIB) and their lookups.

  A TYPELIB is a fixed list of names, such as the words an enumerated option
  accepts.  Lookups compare without regard to case (latin1 upper-casing) and
  accept a unique prefix unless told otherwise.  Positions handed out by the
  lookups are 1-based; 0 means "not found" and -1 "ambiguous prefix".  The
  option engine uses these lists for enumerations, sets and flag sets, and
  programs use them directly for their own option values.
*/
#ifndef ZQ_TYPELIB_INCLUDED
#define ZQ_TYPELIB_INCLUDED

#include "zq_global.h"

struct MEM_ROOT;

struct TYPELIB {
  uint count;                // number of names
  const char *name;          // name of the list itself; may be null or empty
  const char **type_names;   // count names followed by a null entry
  unsigned int *type_lengths;  // lengths of the names; may be null
};

// Flags of find_type.
constexpr uint MATCH_FULL_ONLY = 1;    // accept whole names only, no prefixes
constexpr uint MATCH_HASH_NUMBER = 4;  // accept "#n#" as the n-th name
constexpr uint MATCH_LIST_ITEM = 8;    // the text ends at the first ',' or '='

// The values of a flag in a flag set: "off", "on", "default".
extern TYPELIB on_off_default_typelib;

/*
  Looks up x in typelib.  Returns the 1-based position of a whole name (the
  rest of x being only spaces, or with MATCH_LIST_ITEM a ',' or '='), or of
  the only name that x is a prefix of (not with MATCH_FULL_ONLY; with
  MATCH_LIST_ITEM only when x ends after the prefix).  Returns -1 when x is a
  prefix of several names, 0 when nothing matches, x is empty or the list is.
*/
int find_type(const char *x, const TYPELIB *typelib, uint flags);

/*
  Reads x as a list of names separated by ',' or '=' and returns the set of
  their bits (bit position - 1).  On success *error_position is 0.  When an
  item is not found the result is 0 and *error_position is the item's 1-based
  number.  An empty list returns 0 and leaves *error_position untouched.
*/
ulonglong find_typeset(const char *x, const TYPELIB *typelib,
                       int *error_position);

/*
  Parses a flag-set text of the form "name=on|off|default,...,default" of
  `length` bytes.  default_name is the 1-based position of the word "default"
  in lib.  The result starts from cur_set (or from default_set when the plain
  "default" item is given), adds the flags switched on and removes those
  switched off.  On an error *err_pos points at the start of the offending
  item and *err_len is the length of the rest of the text; what was parsed
  before the error still shapes the result.  Without error *err_pos is null.
*/
ulonglong find_set_from_flags(const TYPELIB *lib, uint default_name,
                              ulonglong cur_set, ulonglong default_set,
                              const char *str, uint length, char **err_pos,
                              uint *err_len);

/*
  find_type without flags; returns the position of x when it is found.
  Otherwise writes "Unknown option to <option>: <x>" (or "No option given to
  <option>" for an empty x) and the list of alternatives to standard error
  and ends the process with status 1.  An ambiguous prefix counts as unknown.
*/
int find_type_or_exit(const char *x, const TYPELIB *typelib,
                      const char *option);

// Returns the name at the 0-based index nr, or "?" when nr is out of range
// or the list has no names.
const char *get_type(const TYPELIB *typelib, uint nr);

// Copies the name at the 1-based position nr into `to` (an empty text for
// 0).  REQUIRES: `to` is large enough for the name and its NUL.
void make_type(char *to, uint nr, const TYPELIB *typelib);

// Returns a deep copy of `from` allocated in root, or null for a null list
// or when the arena cannot supply the memory.
TYPELIB *copy_typelib(MEM_ROOT *root, const TYPELIB *from);

#endif  // ZQ_TYPELIB_INCLUDED
