/*
  zq_load_path: resolving a relative path against the working directory or
  a caller's prefix.
*/
#include <cstring>

#include "path_priv.h"
#include "zq_file.h"

char *zq_load_path(char *to, const char *path, const char *own_path_prefix) {
  char buff[FN_REFLEN];
  const bool current = path[0] == FN_CURLIB && path[1] == FN_LIBCHAR;
  const bool parent = path[0] == FN_CURLIB && path[1] == FN_CURLIB;
  size_t length;
  if (current || parent) {
    // "./a" contributes only "a", while "../a" is appended whole because its dots are still needed
    // to climb from the working directory.
    const char *rest = current ? path + 2 : path;
    // If the working directory is unavailable or the joined text would not fit, the path is used
    // unresolved.
    if (strlen(rest) < FN_REFLEN && zq_getwd(buff, FN_REFLEN, 0) == 0 &&
        (length = strlen(buff)) + strlen(rest) < FN_REFLEN)
      path_append(buff, &length, rest, strlen(rest));
    else
      path_copy(buff, path);
  } else if (own_path_prefix != nullptr && !(path[0] == FN_HOMELIB && path[1] == FN_LIBCHAR) &&
             !test_if_hard_path(path)) {
    length = path_copy(buff, own_path_prefix);
    path_append(buff, &length, path, strlen(path));
  } else {
    path_copy(buff, path);
  }
  // The result is built in buff first, so to may be the same buffer as path.
  path_copy(to, buff);
  return to;
}
