/*
  The reader of one option file.

  A file is a sequence of lines: comments ('#', ';'), group headers
  "[name]", option lines "name[=value]" and the directives "!include file"
  and "!includedir directory".  Each option line becomes "--name[=value]",
  with quotes around the value removed and its backslash escapes replaced,
  and is handed to the callback together with the current group.  A line
  that cannot be read safely (too long, or holding a NUL byte) is a fatal
  error naming the file and line, rather than being split or cut.
*/
#include "zq_option_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "zq_charset.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_login_file.h"
#include "zq_strings.h"

namespace {

// Longest directory plus file name that is still looked at.
constexpr size_t max_path_sum = 508;
constexpr size_t max_group_length = ZQ_OPTION_LINE_SIZE - 1;

bool is_space(char c) {
  return zq_isspace(&zq_charset_latin1, static_cast<uchar>(c));
}

char *skip_space(char *p) {
  while (*p != '\0' && is_space(*p)) p++;
  return p;
}

char *trim_end(char *start, char *end) {
  while (end > start && is_space(end[-1])) end--;
  return end;
}

/*
  0: skip the file (a warning was given), 1: it cannot be examined,
  2: it may be read.
*/
int check_file_permissions(const char *name, bool is_login_file) {
  struct stat st;
  if (zq_stat(name, &st, 0) == nullptr) return 1;
  if (!S_ISREG(st.st_mode)) return 2;
  if (is_login_file && (st.st_mode & (S_IXUSR | S_IRWXG | S_IRWXO))) {
    zq_message_local(WARNING_LEVEL,
                     "%s should be readable/writable only by current user.",
                     name);
    return 0;
  }
  if (st.st_mode & S_IWOTH) {
    zq_message_local(WARNING_LEVEL, "World-writable config file '%s' is ignored.",
                     name);
    return 0;
  }
  return 2;
}

/*
  Cuts the line at a '#' outside quoted parts; inside a quoted part a
  backslash escapes the next character.  Returns the end of the line.
*/
char *remove_end_comment(char *ptr) {
  char quote = 0;
  for (; *ptr != '\0'; ptr++) {
    if (*ptr == '\\' && ptr[1] != '\0' && (quote != 0 || ptr[1] == '\'' ||
                                           ptr[1] == '"')) {
      ptr++;
    } else if (quote != 0) {
      if (*ptr == quote) quote = 0;
    } else if (*ptr == '\'' || *ptr == '"') {
      quote = *ptr;
    } else if (*ptr == '#') {
      *ptr = '\0';
      break;
    }
  }
  return ptr;
}

// Copies value to out with its backslash escapes replaced; returns the end.
char *unescape_value(char *out, const char *value, const char *value_end) {
  for (; value != value_end; value++) {
    if (*value != '\\' || value + 1 == value_end) {
      *out++ = *value;
      continue;
    }
    switch (*++value) {
      case 'n': *out++ = '\n'; break;
      case 't': *out++ = '\t'; break;
      case 'r': *out++ = '\r'; break;
      case 'b': *out++ = '\b'; break;
      case 's': *out++ = ' '; break;
      case '"': *out++ = '"'; break;
      case '\'': *out++ = '\''; break;
      case '\\': *out++ = '\\'; break;
      default:
        *out++ = '\\';
        *out++ = *value;
        break;
    }
  }
  return out;
}

// The end-of-file test after a line that filled the buffer: the line fits
// when only its line end (or nothing) follows.
bool line_continues(FILE *file) {
  const int c = getc(file);
  if (c == EOF || c == '\n') return false;
  ungetc(c, file);
  return true;
}

// The state of reading one file.
struct OptionFile {
  Process_option_func func;
  void *func_ctx;
  const char *name;
  int line;
  int depth;
  bool is_login_file;
  bool found_group;
  char group[max_group_length + 1];
};

int include_file(OptionFile &f, const char *file_name) {
  return search_default_file_with_ext(f.func, f.func_ctx, nullptr, "",
                                      file_name, f.depth + 1,
                                      f.is_login_file) < 0
             ? -1
             : 0;
}

int include_directory(OptionFile &f, const char *dir_name) {
  ZQ_DIR *dir = zq_dir(dir_name, ZQ_REPORT_ERROR);
  if (dir == nullptr) return -1;
  int result = 0;
  for (uint i = 0; i < dir->number_off_files && result == 0; i++) {
    const char *entry = dir->dir_entry[i].name;
    if (strcmp(fn_ext(entry), ".cnf") != 0) continue;
    char path[FN_REFLEN];
    if (fn_format(path, entry, dir_name, "", FN_UNPACK | FN_SAFE_PATH) == nullptr)
      continue;
    result = include_file(f, path);
  }
  zq_dirend(dir);
  return result;
}

int handle_directive(OptionFile &f, char *ptr) {
  if (f.depth >= max_include_depth) {
    *trim_end(ptr, ptr + strlen(ptr)) = '\0';
    zq_message_local(WARNING_LEVEL,
                     "skipping '%s' directive as maximum includerecursion "
                     "level was reached in file %s at line %d!",
                     ptr, f.name, f.line);
    return 0;
  }
  ptr = skip_space(ptr + 1);
  const char *keyword;
  if (strncmp(ptr, "includedir", 10) == 0 && is_space(ptr[10]))
    keyword = "includedir";
  else if (strncmp(ptr, "include", 7) == 0 && is_space(ptr[7]))
    keyword = "include";
  else
    return 0;
  char *arg = skip_space(ptr + strlen(keyword));
  *trim_end(arg, arg + strlen(arg)) = '\0';
  if (*arg == '\0') {
    zq_message_local(ERROR_LEVEL,
                     "Wrong '!%s' directive in config file %s at line %d!",
                     keyword, f.name, f.line);
    return -1;
  }
  return keyword[7] == '\0' ? include_file(f, arg) : include_directory(f, arg);
}

int handle_group(OptionFile &f, char *ptr) {
  char *end = strchr(++ptr, ']');
  if (end == nullptr) {
    zq_message_local(ERROR_LEVEL,
                     "Wrong group definition in config file %s at line %d!",
                     f.name, f.line);
    return -1;
  }
  end = trim_end(ptr, end);
  strmake(f.group, ptr, static_cast<size_t>(end - ptr));
  f.found_group = true;
  return f.func(f.func_ctx, f.group, nullptr) != 0 ? -1 : 0;
}

int handle_option_line(OptionFile &f, char *ptr) {
  if (!f.found_group) {
    zq_message_local(ERROR_LEVEL,
                     "Found option without preceding group in config file "
                     "%s at line %d!",
                     f.name, f.line);
    return -1;
  }
  char *end = remove_end_comment(ptr);
  char *value = strchr(ptr, '=');
  const char *name_end = trim_end(ptr, value != nullptr ? value : end);

  char option[ZQ_OPTION_LINE_SIZE + 4];
  char *out = option;
  *out++ = '-';
  *out++ = '-';
  memcpy(out, ptr, static_cast<size_t>(name_end - ptr));
  out += name_end - ptr;
  if (value != nullptr) {
    value = skip_space(value + 1);
    char *value_end = trim_end(value, end);
    if (value_end - value >= 2 && (*value == '\'' || *value == '"') &&
        value_end[-1] == *value) {
      value++;
      value_end--;
    }
    *out++ = '=';
    out = unescape_value(out, value, value_end);
  }
  *out = '\0';
  return f.func(f.func_ctx, f.group, option) != 0 ? -1 : 0;
}

int handle_line(OptionFile &f, char *ptr) {
  ptr = skip_space(ptr);
  switch (*ptr) {
    case '\0':
    case '#':
    case ';':
      return 0;
    case '!':
      return handle_directive(f, ptr);
    case '[':
      return handle_group(f, ptr);
    default:
      return handle_option_line(f, ptr);
  }
}

int read_lines(OptionFile &f, FILE *file) {
  char buffer[ZQ_OPTION_LINE_SIZE];
  size_t length;
  while (vexdb_file_getline(buffer, sizeof(buffer), file, f.is_login_file,
                            &length)) {
    f.line++;
    if (memchr(buffer, '\0', length) != nullptr) {
      zq_message_local(ERROR_LEVEL,
                       "Found a NUL byte in config file %s at line %d!",
                       f.name, f.line);
      return -1;
    }
    if (!f.is_login_file && length == sizeof(buffer) - 2 &&
        buffer[length - 1] != '\n' && line_continues(file)) {
      zq_message_local(ERROR_LEVEL,
                       "Line too long in config file %s at line %d!", f.name,
                       f.line);
      return -1;
    }
    if (handle_line(f, buffer) != 0) return -1;
  }
  return 0;
}

}  // namespace

bool vexdb_file_getline(char *buffer, int size, FILE *file,
                        bool is_login_file, size_t *length) {
  if (is_login_file)
    return read_login_file_line(buffer, static_cast<size_t>(size), file, length);
  const size_t max_length = static_cast<size_t>(size) - 2;
  size_t n = 0;
  int c;
  while (n < max_length && (c = getc(file)) != EOF) {
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  *length = n;
  return n > 0;
}

int search_default_file_with_ext(Process_option_func func, void *func_ctx,
                                 const char *dir, const char *ext,
                                 const char *config_file, int recursion_level,
                                 bool is_login_file) {
  const size_t dir_length = dir != nullptr ? strlen(dir) : 0;
  if (dir_length + strlen(config_file) > max_path_sum) return 0;

  char name[FN_REFLEN + 10];
  char *end = name;
  if (dir != nullptr) {
    end = convert_dirname(name, dir, nullptr);
    if (dir[0] == '~') *end++ = '.';
  }
  strxmov(end, config_file, ext, nullptr);
  fn_format(name, name, "", "", FN_UNPACK);

  const int permissions = check_file_permissions(name, is_login_file);
  if (permissions != 2) return permissions;
  FILE *file = zq_fopen(name, O_RDONLY, 0);
  if (file == nullptr) return 1;

  OptionFile f{func, func_ctx, name, 0, recursion_level, is_login_file, false, {}};
  const int result = read_lines(f, file);
  zq_fclose(file, 0);
  return result;
}
