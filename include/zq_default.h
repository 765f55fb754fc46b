/*
  The option-file loader.

  Before the option engine parses the command line, a program reads its
  options from option files: load_defaults reads every standard option file
  in a fixed order (/etc/, /etc/vexdb/, the configuration directory,
  $VEXDB_HOME, the extra file, ~/), collects the options of the wanted groups
  as "--name=value" texts, reads the encrypted login-path file last, and
  returns a new argument vector: the program name, the file options, the
  separator object (when zq_getopt_use_args_separator is on), then the
  remaining command-line arguments.  The engine then parses it in one pass,
  so later settings win and the command line overrides every file.

  The leading special arguments --no-defaults, --defaults-file=,
  --defaults-extra-file=, --defaults-group-suffix=, --login-path= and
  --print-defaults are taken by the loader and never reach the engine.
*/
#ifndef ZQ_DEFAULT_INCLUDED
#define ZQ_DEFAULT_INCLUDED

#include <cstdio>

#include "zq_global.h"

struct MEM_ROOT;
struct TYPELIB;

// Process-wide settings of the loader.  The file names are absolute and
// resolved once per process; the suffix and login path are reset by every
// load from its own arguments (and, for the suffix, VEXDB_GROUP_SUFFIX).
extern const char *zq_defaults_file;          // --defaults-file, or null
extern const char *zq_defaults_extra_file;    // --defaults-extra-file, or null
extern const char *zq_defaults_group_suffix;  // group suffix, or null
extern const char *zq_login_path;             // --login-path, or null
extern bool zq_defaults_read_login_file;      // read the login-path file (on)
extern bool defaults_already_read;            // the names were resolved
// Search directories of the last load (null-ended), set by load_defaults.
extern const char **default_directories;

// Longest line of an option file, including its NUL.
constexpr size_t ZQ_OPTION_LINE_SIZE = 4096;

/*
  Per-line callback of the file reader: (context, current group, option
  text "--name[=value]" or null when a new group starts).  Returns non-zero
  to abort the read as a fatal error.
*/
typedef int (*Process_option_func)(void *ctx, const char *group_name,
                                   const char *option);

// Context of one load for handle_default_option.
struct handle_option_ctx {
  MEM_ROOT *alloc;       // holds the collected texts
  char **m_args;         // collected option texts, in arena memory
  uint m_args_count;     // number of collected texts
  uint m_args_room;      // room of m_args
  TYPELIB *group;        // the wanted groups
  uint group_room;       // slots of group->type_names, its null end included
};

/*
  Collects `option` into the context when group_name is one of the wanted
  groups (whole names, case-insensitive, trailing spaces ignored).  Group
  notices (option null) are ignored.  Returns 1 when out of memory.
*/
int handle_default_option(void *ctx, const char *group_name,
                          const char *option);

/*
  Reads the option files for the base name conf_file and the null-ended list
  of groups, and replaces *argc and *argv by the assembled vector (see the top of
  this file), allocated in an arena that free_defaults releases.  Returns 0
  on success; a non-zero code from the file search is returned with *argc and
  *argv unchanged.  An internal failure prints "Fatal error in defaults
  handling. Program aborted!" and ends the process with status 1; a leading
  --print-defaults prints the assembled arguments and ends it with status 0.
  The search directories are stored into *dirs when dirs is not null.
*/
int zq_load_defaults(const char *conf_file, const char **groups, int *argc,
                     char ***argv, const char ***dirs);

// zq_load_defaults that hands the directories to default_directories.
int load_defaults(const char *conf_file, const char **groups, int *argc,
                  char ***argv);

// Releases the arena of a vector returned by zq_load_defaults, and with it
// every option text of the vector.  A null vector is ignored.
void free_defaults(char **argv);

/*
  Reads the files for conf_file (or, with is_login_file, the login-path file
  named conf_file), passing every line of the wanted groups to func.  For an
  ordinary search the leading special arguments of argv are consumed first
  and counted in *args_used.  Returns 0, 1 for a fatal error (already
  reported) or 2 / 3 when a file name could not be made absolute.
*/
int zq_search_option_files(const char *conf_file, int *argc, char ***argv,
                           uint *args_used, Process_option_func func,
                           void *func_ctx, const char **dirs,
                           bool is_login_file, bool found_no_defaults);

/*
  Examines the leading special arguments of argv (after the program name)
  and stores their values (each out parameter is left alone when its kind is
  absent).  Each kind counts once; the scan stops at the first argument that
  is not special.  With found_no_defaults, --defaults-file= and
  --defaults-extra-file= are not special.  Returns the number consumed.
*/
int get_defaults_options(int argc, char **argv, char **defaults,
                         char **extra_defaults, char **group_suffix,
                         char **login_path, bool found_no_defaults);

// Prints the list of option files read for conf_file on standard output.
void zq_print_default_files(const char *conf_file);

// Prints the option files, the groups and the loader's own options.
void print_defaults(const char *conf_file, const char **groups);

/*
  Writes the name of the login-path file into file_name (at most
  file_name_size bytes with NUL): $VEXDB_TEST_LOGIN_FILE, else
  $HOME/.zqlogin.cnf.  Returns false (and an empty name) when there is none.
*/
bool zq_default_get_login_file(char *file_name, size_t file_name_size);

/*
  Reads the next line of an option file into buffer (size bytes, NUL
  included): at most size - 2 bytes of text, the line end included when it
  fits.  With is_login_file the next decrypted record of a login-path file is
  returned instead.  *length receives the number of bytes stored, so a NUL
  byte inside the line can be told from its end.  Returns false at the end
  of the file, and for a login-path file also at the first damaged record.
*/
bool vexdb_file_getline(char *buffer, int size, FILE *file,
                        bool is_login_file, size_t *length);

#endif  // ZQ_DEFAULT_INCLUDED
