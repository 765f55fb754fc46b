/*
  The option-file loader: search order, special leading arguments, and the
  assembly of the argument vector handed to the option engine.

  Every standard option file is read in a fixed order and the options of
  the wanted groups are collected as "--name=value" texts in one arena; the
  login-path file is read last.  The returned vector lives in that arena,
  with a copy of the arena's header stored just before its first entry, so
  free_defaults can release everything from the vector alone.
*/
#include "zq_default.h"

#include <cstdlib>
#include <cstring>

#include "zq_alloc.h"
#include "zq_containers.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_getopt.h"
#include "zq_option_file.h"
#include "zq_strings.h"
#include "zq_typelib.h"

namespace {

// The compiled-in configuration directory.
constexpr const char *default_sysconfdir = "/usr/local/vexdb/etc";
// Six search directories and the null end.
constexpr size_t default_dirs_size = 7;
constexpr uint initial_args_room = 100;
constexpr size_t defaults_root_block = 512;

const char *f_extensions[] = {".cnf", nullptr};
const char *no_extensions[] = {"", nullptr};

char defaults_file_buffer[FN_REFLEN];
char extra_file_buffer[FN_REFLEN];

const char fatal_message[] =
    "Fatal error in defaults handling. Program aborted!";

[[noreturn]] void fatal_defaults_error() {
  zq_message_local(ERROR_LEVEL, fatal_message);
  exit(1);
}

bool add_directory(MEM_ROOT *alloc, const char *dir, const char **dirs) {
  char buffer[FN_REFLEN];
  normalize_dirname(buffer, dir);
  char *copy = strdup_root(alloc, buffer);
  return copy == nullptr ||
         array_append_string_unique(copy, dirs, default_dirs_size);
}

// The search directories in reading order (a later duplicate wins), or
// null when the arena cannot hold them.
const char **init_default_directories(MEM_ROOT *alloc) {
  auto **dirs = static_cast<const char **>(
      alloc_root(alloc, default_dirs_size * sizeof(char *)));
  if (dirs == nullptr) return nullptr;
  memset(dirs, 0, default_dirs_size * sizeof(char *));
  const char *vexdb_home = getenv("VEXDB_HOME");
  bool failed = add_directory(alloc, "/etc/", dirs) ||
                add_directory(alloc, "/etc/vexdb/", dirs) ||
                add_directory(alloc, default_sysconfdir, dirs) ||
                (vexdb_home != nullptr && add_directory(alloc, vexdb_home, dirs)) ||
                add_directory(alloc, "", dirs) ||
                add_directory(alloc, "~/", dirs);
  return failed ? nullptr : dirs;
}

// The extensions tried for a base name: none when it already has one.
const char **extensions_for(const char *conf_file) {
  return *fn_ext(conf_file) != '\0' ? no_extensions : f_extensions;
}

// Makes a --defaults-file / --defaults-extra-file name absolute.
int fn_expand(const char *filename, char *result_buf) {
  char dir[FN_REFLEN];
  if (zq_getwd(dir, sizeof(dir), 0) != 0) return 3;
  if (fn_format(result_buf, filename, dir, "",
                FN_UNPACK | FN_SAFE_PATH | FN_RELATIVE_PATH) == nullptr)
    return 2;
  return 0;
}

bool has_prefix(const char *text, const char *prefix, const char **rest) {
  const size_t length = strlen(prefix);
  if (strncmp(text, prefix, length) != 0) return false;
  *rest = text + length;
  return true;
}

/*
  Grows the wanted groups: every group followed by the suffix, or (for the
  login-path file) the login path and the login path with the suffix.
  Returns true when out of memory.
*/
bool add_group(handle_option_ctx *ctx, const char *name, const char *suffix) {
  TYPELIB *group = ctx->group;
  if (group->count + 1 >= ctx->group_room) return true;
  char *text = static_cast<char *>(
      alloc_root(ctx->alloc, strlen(name) + strlen(suffix) + 1));
  if (text == nullptr) return true;
  strxmov(text, name, suffix, nullptr);
  group->type_names[group->count++] = text;
  group->type_names[group->count] = nullptr;
  return false;
}

bool add_suffixed_groups(handle_option_ctx *ctx, const char *suffix) {
  const uint count = ctx->group->count;
  for (uint i = 0; i < count; i++)
    if (add_group(ctx, ctx->group->type_names[i], suffix)) return true;
  return false;
}

// Reads conf_file with each extension that applies; -1 for a fatal error.
int search_default_file(Process_option_func func, void *func_ctx,
                        const char *dir, const char *conf_file,
                        bool is_login_file) {
  for (const char **ext = extensions_for(conf_file); *ext != nullptr; ext++) {
    const int error = search_default_file_with_ext(
        func, func_ctx, dir, *ext, conf_file, 0, is_login_file);
    if (error < 0) return error;
  }
  return 0;
}

// Reads a file that must exist; -1 for a fatal error.
int read_required_file(Process_option_func func, void *func_ctx,
                       const char *file_name, bool is_login_file) {
  const int error = search_default_file_with_ext(func, func_ctx, "", "",
                                                 file_name, 0, is_login_file);
  if (error > 0)
    zq_message_local(ERROR_LEVEL, "Could not open required defaults file: %s",
                     file_name);
  return error != 0 ? -1 : 0;
}

int read_option_files(const char *conf_file, Process_option_func func,
                      void *func_ctx, const char **dirs, bool is_login_file,
                      bool found_no_defaults) {
  if (dirname_length(conf_file) != 0)
    return search_default_file(func, func_ctx, nullptr, conf_file,
                               is_login_file);
  if (zq_defaults_file != nullptr)
    return read_required_file(func, func_ctx, zq_defaults_file, is_login_file);
  if (found_no_defaults) return 0;
  for (const char **dir = dirs; *dir != nullptr; dir++) {
    int error = 0;
    if (**dir != '\0')
      error = search_default_file(func, func_ctx, *dir, conf_file,
                                  is_login_file);
    else if (zq_defaults_extra_file != nullptr)
      error = read_required_file(func, func_ctx, zq_defaults_extra_file,
                                 is_login_file);
    if (error < 0) return error;
  }
  return 0;
}

// Writes each file name that a search for conf_file would try.
void print_search_files(const char *conf_file, const char **dirs) {
  for (const char **dir = dirs; *dir != nullptr; dir++) {
    for (const char **ext = extensions_for(conf_file); *ext != nullptr; ext++) {
      if (**dir != '\0') {
        printf("%s%s%s%s ", *dir, **dir == '~' ? "." : "", conf_file, *ext);
      } else if (zq_defaults_extra_file != nullptr) {
        printf("%s ", zq_defaults_extra_file);
      }
    }
  }
}

}  // namespace

const char *zq_defaults_file = nullptr;
const char *zq_defaults_extra_file = nullptr;
const char *zq_defaults_group_suffix = nullptr;
const char *zq_login_path = nullptr;
bool zq_defaults_read_login_file = true;
bool defaults_already_read = false;
const char **default_directories = nullptr;

int handle_default_option(void *in_ctx, const char *group_name,
                          const char *option) {
  auto *ctx = static_cast<handle_option_ctx *>(in_ctx);
  if (option == nullptr) return 0;
  if (find_type(group_name, ctx->group, MATCH_FULL_ONLY) <= 0) return 0;
  char *copy = strdup_root(ctx->alloc, option);
  if (copy == nullptr) return 1;
  if (ctx->m_args_count == ctx->m_args_room) {
    const uint room = ctx->m_args_room * 2;
    auto **args = static_cast<char **>(alloc_root(ctx->alloc, room * sizeof(char *)));
    if (args == nullptr) return 1;
    memcpy(args, ctx->m_args, ctx->m_args_count * sizeof(char *));
    ctx->m_args = args;
    ctx->m_args_room = room;
  }
  ctx->m_args[ctx->m_args_count++] = copy;
  return 0;
}

int get_defaults_options(int argc, char **argv, char **defaults,
                         char **extra_defaults, char **group_suffix,
                         char **login_path, bool found_no_defaults) {
  bool seen_defaults = false, seen_extra = false, seen_suffix = false,
       seen_login = false;
  int i = 1;
  for (; i < argc; i++) {
    const char *arg = argv[i];
    const char *rest;
    if (i == 1 && has_prefix(arg, "--no-defaults", &rest)) continue;
    if (!found_no_defaults && !seen_defaults &&
        has_prefix(arg, "--defaults-file=", &rest)) {
      *defaults = const_cast<char *>(rest);
      seen_defaults = true;
    } else if (!found_no_defaults && !seen_extra &&
               has_prefix(arg, "--defaults-extra-file=", &rest)) {
      *extra_defaults = const_cast<char *>(rest);
      seen_extra = true;
    } else if (!seen_suffix &&
               has_prefix(arg, "--defaults-group-suffix=", &rest)) {
      *group_suffix = const_cast<char *>(rest);
      seen_suffix = true;
    } else if (!seen_login && has_prefix(arg, "--login-path=", &rest)) {
      *login_path = const_cast<char *>(rest);
      seen_login = true;
    } else {
      break;
    }
  }
  return i - 1;
}

int zq_search_option_files(const char *conf_file, int *argc, char ***argv,
                           uint *args_used, Process_option_func func,
                           void *func_ctx, const char **dirs,
                           bool is_login_file, bool found_no_defaults) {
  const bool collecting = func == handle_default_option;
  auto *ctx = static_cast<handle_option_ctx *>(func_ctx);
  if (is_login_file) {
    if (zq_login_path != nullptr && collecting) {
      if (add_group(ctx, zq_login_path, "") ||
          (zq_defaults_group_suffix != nullptr &&
           add_group(ctx, zq_login_path, zq_defaults_group_suffix)))
        return 1;
    }
  } else {
    char *forced_default_file = nullptr;
    char *forced_extra_defaults = nullptr;
    char *suffix = nullptr;
    char *login_path = nullptr;
    *args_used += static_cast<uint>(get_defaults_options(
        *argc - static_cast<int>(*args_used), *argv + *args_used,
        &forced_default_file, &forced_extra_defaults, &suffix, &login_path,
        found_no_defaults));
    zq_defaults_group_suffix = suffix != nullptr ? suffix : getenv("VEXDB_GROUP_SUFFIX");
    zq_login_path = login_path;
    if (!defaults_already_read) {
      defaults_already_read = true;
      if (forced_extra_defaults != nullptr) {
        if (int error = fn_expand(forced_extra_defaults, extra_file_buffer))
          return error;
        zq_defaults_extra_file = extra_file_buffer;
      }
      if (forced_default_file != nullptr) {
        if (int error = fn_expand(forced_default_file, defaults_file_buffer))
          return error;
        zq_defaults_file = defaults_file_buffer;
      }
    }
    if (zq_defaults_group_suffix != nullptr && collecting &&
        add_suffixed_groups(ctx, zq_defaults_group_suffix))
      return 1;
  }
  if (read_option_files(conf_file, func, func_ctx, dirs, is_login_file,
                        found_no_defaults) < 0) {
    zq_message_local(ERROR_LEVEL, fatal_message);
    return 1;
  }
  return 0;
}

int zq_load_defaults(const char *conf_file, const char **groups, int *argc,
                     char ***argv, const char ***dirs) {
  MEM_ROOT alloc;
  init_alloc_root(0, &alloc, defaults_root_block, 0);
  const char **search_dirs = init_default_directories(&alloc);
  if (search_dirs == nullptr) fatal_defaults_error();

  const bool found_no_defaults =
      *argc >= 2 && strcmp((*argv)[1], "--no-defaults") == 0;

  uint group_count = 0;
  while (groups[group_count] != nullptr) group_count++;
  // Room for the groups, their suffixed copies, the login path with and
  // without the suffix, and the null end.
  const uint group_room = group_count * 2 + 3;
  TYPELIB group{group_count, "defaults",
                static_cast<const char **>(alloc_root(&alloc, group_room * sizeof(char *))),
                nullptr};
  auto **args = static_cast<char **>(alloc_root(&alloc, initial_args_room * sizeof(char *)));
  if (group.type_names == nullptr || args == nullptr) fatal_defaults_error();
  memcpy(group.type_names, groups, (group_count + 1) * sizeof(char *));
  handle_option_ctx ctx{&alloc, args, 0, initial_args_room, &group,
                        group_room};

  uint args_used = 0;
  int error = zq_search_option_files(conf_file, argc, argv, &args_used,
                                     handle_default_option, &ctx, search_dirs,
                                     false, found_no_defaults);
  char login_file[FN_REFLEN];
  if (error == 0 && zq_defaults_read_login_file &&
      zq_default_get_login_file(login_file, sizeof(login_file)))
    error = zq_search_option_files(login_file, argc, argv, &args_used,
                                   handle_default_option, &ctx, search_dirs,
                                   true, found_no_defaults);
  if (error != 0) {
    free_root(&alloc, 0);
    return error;
  }

  int rest_argc = *argc - 1 - static_cast<int>(args_used);
  char **rest_argv = *argv + 1 + args_used;
  const bool print = rest_argc >= 1 && strcmp(rest_argv[0], "--print-defaults") == 0;
  if (print) {
    rest_argc--;
    rest_argv++;
  }
  const size_t separator = zq_getopt_use_args_separator ? 1 : 0;
  const size_t slots = 1 + ctx.m_args_count + separator + rest_argc + 1;
  auto *block = static_cast<char *>(
      alloc_root(&alloc, sizeof(MEM_ROOT) + slots * sizeof(char *)));
  if (block == nullptr) fatal_defaults_error();
  auto **res = reinterpret_cast<char **>(block + sizeof(MEM_ROOT));

  size_t n = 0;
  res[n++] = (*argv)[0];
  for (uint i = 0; i < ctx.m_args_count; i++) res[n++] = ctx.m_args[i];
  if (separator != 0) res[n++] = zq_args_separator;
  for (int i = 0; i < rest_argc; i++) res[n++] = rest_argv[i];
  res[n] = nullptr;
  // The header copy is taken last, so it describes every block in use.
  memcpy(block, &alloc, sizeof(MEM_ROOT));

  *argc = static_cast<int>(n);
  *argv = res;
  if (dirs != nullptr) *dirs = search_dirs;
  if (found_no_defaults || !print) return 0;

  printf("%s would have been started with the following arguments:\n", res[0]);
  for (size_t i = 1; i < n; i++) {
    if (zq_getopt_is_args_separator(res[i])) continue;
    if (strncmp(res[i], "--password", 10) == 0)
      printf("--password=***** ");
    else
      printf("%s ", res[i]);
  }
  putchar('\n');
  exit(0);
}

int load_defaults(const char *conf_file, const char **groups, int *argc,
                  char ***argv) {
  return zq_load_defaults(conf_file, groups, argc, argv, &default_directories);
}

void free_defaults(char **argv) {
  if (argv == nullptr) return;
  MEM_ROOT alloc;
  memcpy(&alloc, reinterpret_cast<char *>(argv) - sizeof(MEM_ROOT),
         sizeof(MEM_ROOT));
  free_root(&alloc, 0);
}

void zq_print_default_files(const char *conf_file) {
  puts("\nDefault options are read from the following files in the given "
       "order:");
  if (dirname_length(conf_file) != 0) {
    fputs(conf_file, stdout);
  } else {
    MEM_ROOT alloc;
    init_alloc_root(0, &alloc, defaults_root_block, 0);
    const char **dirs = init_default_directories(&alloc);
    if (dirs == nullptr)
      fputs("Internal error initializing default directories list", stdout);
    else
      print_search_files(conf_file, dirs);
    free_root(&alloc, 0);
  }
  puts("");
}

void print_defaults(const char *conf_file, const char **groups) {
  zq_print_default_files(conf_file);
  fputs("The following groups are read:", stdout);
  for (const char **group = groups; *group != nullptr; group++)
    printf(" %s", *group);
  if (zq_defaults_group_suffix != nullptr)
    for (const char **group = groups; *group != nullptr; group++)
      printf(" %s%s", *group, zq_defaults_group_suffix);
  puts("\nThe following options may be given as the first argument:\n"
       "--print-defaults        Print the program argument list and exit.\n"
       "--no-defaults           Don't read default options from any option "
       "file,\n"
       "                        except for login file.\n"
       "--defaults-file=#       Only read default options from the given "
       "file #.\n"
       "--defaults-extra-file=# Read this file after the global files are "
       "read.\n"
       "--defaults-group-suffix=#\n"
       "                        Also read groups with concat(group, suffix)\n"
       "--login-path=#          Read this path from the login file.");
}
