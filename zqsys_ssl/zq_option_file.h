/*
  Reading one option file: the line parser of groups, options and include
  directives.  Not part of the loader's interface.
*/
#ifndef ZQ_OPTION_FILE_INCLUDED
#define ZQ_OPTION_FILE_INCLUDED

#include "zq_default.h"

// Include directives nest at most this deep.
constexpr int max_include_depth = 10;

/*
  Reads dir + config_file + ext (dir null or "" for the name as given, a
  directory beginning with '~' for a hidden file there) at include depth
  recursion_level, passing each group and option line to func.  Returns 0
  when read or skipped (bad permissions, overlong path), 1 when the file is
  missing or cannot be opened, and -1 after a fatal error (reported).
*/
int search_default_file_with_ext(Process_option_func func, void *func_ctx,
                                 const char *dir, const char *ext,
                                 const char *config_file, int recursion_level,
                                 bool is_login_file);

#endif  // ZQ_OPTION_FILE_INCLUDED
