/*
  Path primitives: splitting a name into its directory and file parts,
  extensions, directory names with their trailing "/", and the tests for
  absolute names.  Every result is bounded by the 512-byte path buffer.
*/
#include <cstring>

#include "path_priv.h"
#include "zq_file.h"

size_t dirname_length(const char *name) {
  const char *slash = strrchr(name, FN_LIBCHAR);
  return slash ? static_cast<size_t>(slash - name) + 1 : 0;
}

char *convert_dirname(char *to, const char *from, const char *from_end) {
  size_t length = from_end ? static_cast<size_t>(from_end - from) : strlen(from);
  // Room is kept for the "/" that may be added.
  if (length > PATH_MAX_TEXT - 1) length = PATH_MAX_TEXT - 1;
  memmove(to, from, length);
  char *end = to + length;
  if (length > 0 && end[-1] != FN_LIBCHAR) *end++ = FN_LIBCHAR;
  *end = '\0';
  return end;
}

size_t dirname_part(char *to, const char *name, size_t *to_res_length) {
  size_t length = dirname_length(name);
  *to_res_length = static_cast<size_t>(convert_dirname(to, name, name + length) - to);
  return length;
}

const char *fn_ext(const char *name) {
  const char *file = name + dirname_length(name);
  const char *dot = strrchr(file, FN_EXTCHAR);
  return dot ? dot : file + strlen(file);
}

char *fn_ext(char *name) { return const_cast<char *>(fn_ext(static_cast<const char *>(name))); }

size_t strlength(const char *str) {
  size_t length = strlen(str);
  while (length > 0 && str[length - 1] == ' ') length--;
  return length;
}

char *intern_filename(char *to, const char *from) {
  char buff[FN_REFLEN];
  size_t dir_length = dirname_length(from);
  char *end = convert_dirname(buff, from, from + dir_length);
  size_t length = static_cast<size_t>(end - buff);
  path_append(buff, &length, from + dir_length, strlen(from + dir_length));
  path_copy(to, buff);
  return to;
}

size_t system_filename(char *to, const char *from) { return path_copy(to, from); }

bool test_if_hard_path(const char *dir_name) {
  if (dir_name[0] == FN_LIBCHAR) return true;
  if (dir_name[0] == FN_HOMELIB && dir_name[1] == FN_LIBCHAR)
    return home_dir != nullptr && home_dir[0] == FN_LIBCHAR;
  return false;
}

zq_bool has_path(const char *name) { return strchr(name, FN_LIBCHAR) != nullptr; }

void to_unix_path(char *) {}
