/*
  The argument walk of the option engine.

  zq_handle_options reads an argument vector once, left to right.  Options
  are removed as they are handled; everything else (non-options, and under
  zq_getopt_skip_unknown the unknown options) is packed to the front of the
  vector in its original order.  Arguments before the loader's separator
  object come from option files: there a required value must be given with
  '=', while on the command line it may also be the next argument.
*/
#include <cstring>
#include <initializer_list>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_getopt_internal.h"

namespace {

char enabled_text[] = "1";
char disabled_text[] = "0";
char separator_text[] = "----args-separator----";

// Longest key before a '.' in a structured option name.
constexpr size_t max_key_length = 511;

/*
  The state of one walk: the vector being read and the slot where the next
  kept argument goes.  `pos` is the argument being handled; an option that
  takes the following argument as its value advances it.
*/
struct Walk {
  char **pos;
  char **end;
  char **out;
  bool is_cmdline_arg;
  const zq_option *options;
  zq_get_one_option get_one_option;
  bool ignore_unknown_option;

  void keep(char *arg) { *out++ = arg; }
  bool has_next() const { return pos + 1 < end; }
};

const zq_option *findopt(const char *name, size_t length,
                         const zq_option *options) {
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    if (strlen(optp->name) == length &&
        !getopt_compare_strings(optp->name, name, length))
      return optp;
  }
  return nullptr;
}

/*
  Splits "key.name..." into the key (copied to key, at most 511 bytes) and
  the name after the dot.  The dot counts only when it comes before any '='
  and any space, and not as the first character.  Returns the name.
*/
const char *check_struct_option(const char *s, char *key,
                                size_t *key_length) {
  const char *dot = s[0] != '\0' ? strchr(s + 1, '.') : nullptr;
  const char *equals = strchr(s, '=');
  const char *space = strchr(s, ' ');
  *key_length = 0;
  key[0] = '\0';
  if (dot == nullptr || (equals != nullptr && dot > equals) ||
      (space != nullptr && dot > space))
    return s;
  size_t length = static_cast<size_t>(dot - s);
  if (length > max_key_length) length = max_key_length;
  memcpy(key, s, length);
  key[length] = '\0';
  *key_length = length;
  return dot + 1;
}

/*
  Looks a long option name up, cutting special prefixes off while it is
  unknown.  *prefix receives the prefix cut last (-1 for none) and *loose
  whether "loose" was among them; *name and *length the name found.
*/
const zq_option *find_with_prefixes(const char **name, size_t *length,
                                    const zq_option *options, int *prefix,
                                    bool *loose) {
  *prefix = -1;
  *loose = false;
  const zq_option *optp = findopt(*name, *length, options);
  bool cut = true;
  while (optp == nullptr && cut) {
    cut = false;
    for (int i = 0; special_opt_prefix[i] != nullptr; i++) {
      const size_t plen = special_opt_prefix_lengths[i];
      const char *s = *name;
      if (*length > plen && !getopt_compare_strings(special_opt_prefix[i], s, plen) &&
          (s[plen] == '-' || s[plen] == '_')) {
        *name += plen + 1;
        *length -= plen + 1;
        *prefix = i;
        if (i == OPT_LOOSE) *loose = true;
        optp = findopt(*name, *length, options);
        cut = true;
        break;
      }
    }
  }
  return optp;
}

// The value a switching prefix implies, given the value typed after '='.
char *prefixed_value(int prefix, char *value) {
  const bool zero = value != nullptr && strcmp(value, "0") == 0;
  switch (prefix) {
    case OPT_SKIP:
    case OPT_DISABLE:
      return zero ? enabled_zq_option : disabled_zq_option;
    case OPT_ENABLE:
      return zero ? disabled_zq_option : enabled_zq_option;
    default:
      return value;
  }
}

int unknown_long_option(Walk &w, char *arg, bool has_value, bool loose) {
  if (zq_getopt_skip_unknown) {
    w.keep(*w.pos);
    return 0;
  }
  const bool skip = loose || (w.ignore_unknown_option && !has_value);
  const loglevel level = loose ? WARNING_LEVEL : ERROR_LEVEL;
  if (zq_getopt_print_errors) {
    // The message routine puts the program name in front of these two.
    if (has_value)
      zq_getopt_error_reporter(level, "unknown variable '%s'", arg);
    else
      zq_getopt_error_reporter(level, "unknown option '--%s'", arg);
  }
  if (skip) return 0;
  return has_value ? ZQ_GETOPT_UNKNOWN_VARIABLE : ZQ_GETOPT_UNKNOWN_OPTION;
}

// A boolean given as a NO_ARG option: "--x" or "--x=word".
int handle_bool_switch(Walk &w, const zq_option *optp, void *value,
                       char *optend) {
  bool on = true;
  if (optend != nullptr) {
    bool invalid = false;
    on = get_bool_argument(optend, &invalid);
    if (invalid) {
      zq_getopt_error_reporter(WARNING_LEVEL,
                               "%s: ignoring option '--%s' due to invalid "
                               "value '%s'",
                               zq_progname, optp->name, optend);
      return 0;
    }
  }
  if (value != nullptr) *static_cast<bool *>(value) = on;
  if (w.get_one_option != nullptr &&
      w.get_one_option(optp->id, optp,
                       on ? enabled_zq_option : disabled_zq_option))
    return ZQ_GETOPT_INVALID_VALUE;
  return 0;
}

int handle_long_option(Walk &w) {
  char *arg = *w.pos + 2;
  char key[max_key_length + 1];
  size_t key_length;
  const char *name = check_struct_option(arg, key, &key_length);
  char *equals = strchr(const_cast<char *>(name), '=');
  size_t length = equals != nullptr ? static_cast<size_t>(equals - name)
                                    : strlen(name);
  char *optend = equals != nullptr ? equals + 1 : nullptr;

  int prefix;
  bool loose;
  const zq_option *optp =
      find_with_prefixes(&name, &length, w.options, &prefix, &loose);
  if (optp == nullptr)
    return unknown_long_option(w, arg, optend != nullptr, loose);

  optend = prefixed_value(prefix, optend);
  const bool set_maximum_value = prefix == OPT_MAXIMUM;
  const ulonglong type = optp->var_type & VAR_TYPE_MASK;

  if (type == VAR_DISABLED) {
    if (zq_getopt_print_errors)
      zq_message_local(loose ? WARNING_LEVEL : ERROR_LEVEL,
                       "%s: Option '%s' used, but is disabled", zq_progname,
                       optp->name);
    return loose ? 0 : ZQ_GETOPT_OPTION_DISABLED;
  }

  int error = 0;
  void *value = getopt_variable(optp, key, key_length, &error);
  if (error != 0) return error;

  if (optp->arg_type == NO_ARG) {
    if (optend != nullptr && type != VAR_BOOL) {
      if (zq_getopt_print_errors)
        zq_getopt_error_reporter(ERROR_LEVEL,
                                 "%s: option '--%s' cannot take an argument",
                                 zq_progname, optp->name);
      return ZQ_GETOPT_NO_ARGUMENT_ALLOWED;
    }
    if (type == VAR_BOOL) return handle_bool_switch(w, optp, value, optend);
  } else if (optend == nullptr && optp->arg_type == REQUIRED_ARG) {
    if (!w.is_cmdline_arg || !w.has_next()) {
      if (zq_getopt_print_errors)
        zq_getopt_error_reporter(ERROR_LEVEL,
                                 "%s: option '--%s' requires an argument",
                                 zq_progname, optp->name);
      return ZQ_GETOPT_ARGUMENT_REQUIRED;
    }
    optend = *++w.pos;
  }

  if (optp->var_type == VAR_PASSWORD && w.is_cmdline_arg && optend != nullptr)
    print_cmdline_password_warning();
  if (int res = setval(optp, value, optend, set_maximum_value)) return res;
  if (w.get_one_option != nullptr && w.get_one_option(optp->id, optp, optend))
    return ZQ_GETOPT_CALLBACK_FAILED;
  return 0;
}

/*
  A group of short options "-XYZ": each character is an option; one that
  takes a value takes the rest of the argument, or the next argument.
*/
int handle_short_options(Walk &w) {
  char *arg = *w.pos;
  char *argument = nullptr;
  for (char *optend = arg + 1; *optend != '\0'; optend++) {
    const int c = static_cast<uchar>(*optend);
    bool found = false;
    bool end_of_arg = false;
    for (const zq_option *optp = w.options; optp->name != nullptr; optp++) {
      if (optp->id != c) continue;
      found = true;
      const ulonglong type = optp->var_type & VAR_TYPE_MASK;
      if (type == VAR_DISABLED) {
        if (zq_getopt_print_errors)
          zq_message_local(ERROR_LEVEL, "%s: Option '-%c' used, but is disabled",
                           zq_progname, c);
        return ZQ_GETOPT_OPTION_DISABLED;
      }
      bool scan_on = false;
      if (type == VAR_BOOL && optp->arg_type == NO_ARG) {
        if (optp->value != nullptr) *static_cast<bool *>(optp->value) = true;
        if (w.get_one_option != nullptr &&
            w.get_one_option(optp->id, optp, argument))
          return ZQ_GETOPT_CALLBACK_FAILED;
        continue;
      }
      if (optp->arg_type == OPT_ARG || optp->arg_type == REQUIRED_ARG) {
        if (optend[1] != '\0') {
          argument = optend + 1;
          end_of_arg = true;
          if (optp->var_type == VAR_PASSWORD && w.is_cmdline_arg)
            print_cmdline_password_warning();
        } else if (optp->arg_type == OPT_ARG) {
          argument = nullptr;
          scan_on = true;
        } else if (!w.has_next()) {
          if (zq_getopt_print_errors)
            zq_getopt_error_reporter(ERROR_LEVEL,
                                     "%s: option '-%c' requires an argument",
                                     zq_progname, c);
          return ZQ_GETOPT_ARGUMENT_REQUIRED;
        } else {
          argument = *++w.pos;
          end_of_arg = true;
        }
      }
      if (int res = setval(optp, optp->value, argument, false)) return res;
      if (w.get_one_option != nullptr &&
          w.get_one_option(optp->id, optp, argument))
        return ZQ_GETOPT_CALLBACK_FAILED;
      if (!scan_on) break;
    }
    if (!found) {
      if (zq_getopt_skip_unknown) {
        // Keep the rest of the argument as an option of its own.
        optend[-1] = '-';
        w.keep(optend - 1);
        return 0;
      }
      if (zq_getopt_print_errors)
        zq_getopt_error_reporter(ERROR_LEVEL, "%s: unknown option '-%c'",
                                 zq_progname, c);
      return ZQ_GETOPT_UNKNOWN_OPTION;
    }
    if (end_of_arg) break;
  }
  return 0;
}

bool in_command_list(const char *arg, const char **command_list) {
  if (command_list == nullptr) return false;
  for (const char **word = command_list; *word != nullptr; word++)
    if (strcmp(*word, arg) == 0) return true;
  return false;
}

}  // namespace

char *const enabled_zq_option = enabled_text;
char *const disabled_zq_option = disabled_text;
char *const zq_args_separator = separator_text;

const char *special_opt_prefix[] = {"skip", "disable", "enable", "maximum",
                                    "loose", nullptr};
const size_t special_opt_prefix_lengths[] = {4, 7, 6, 7, 5, 0};

bool zq_getopt_print_errors = true;
bool zq_getopt_skip_unknown = false;
bool zq_getopt_use_args_separator = false;
zq_error_reporter zq_getopt_error_reporter = zq_message_local;
zq_getopt_value getopt_get_addr = nullptr;

bool zq_getopt_is_args_separator(const char *arg) {
  return arg == zq_args_separator;
}

void zq_getopt_register_get_addr(zq_getopt_value func_addr) {
  getopt_get_addr = func_addr;
}

int handle_options(int *argc, char ***argv, const zq_option *longopts,
                   zq_get_one_option get_one_option) {
  return zq_handle_options(argc, argv, longopts, get_one_option, nullptr,
                           false);
}

int zq_handle_options(int *argc, char ***argv, const zq_option *longopts,
                      zq_get_one_option get_one_option,
                      const char **command_list, bool ignore_unknown_option) {
  init_variables(longopts);
  if (*argc <= 1) {
    // Only the program name (or nothing): an empty, ended vector.
    if (*argc == 1) (*argv)++;
    *argc = 0;
    (*argv)[0] = nullptr;
    return 0;
  }
  (*argc)--;
  (*argv)++;

  Walk w{*argv, *argv + *argc, *argv, true, longopts, get_one_option,
         ignore_unknown_option};
  for (char **p = w.pos; p != w.end; p++)
    if (zq_getopt_is_args_separator(*p)) w.is_cmdline_arg = false;

  bool end_of_options = false;
  for (; w.pos < w.end; w.pos++) {
    char *arg = *w.pos;
    if (!w.is_cmdline_arg && zq_getopt_is_args_separator(arg)) {
      w.is_cmdline_arg = true;
      if (zq_getopt_skip_unknown) w.keep(arg);
      continue;
    }
    if (arg[0] != '-' || arg[1] == '\0' || end_of_options) {
      if (in_command_list(arg, command_list)) {
        while (w.pos < w.end) w.keep(*w.pos++);
        break;
      }
      w.keep(arg);
      continue;
    }
    if (arg[1] == '-' && arg[2] == '\0') {
      end_of_options = true;
      continue;
    }
    const int res = arg[1] == '-' ? handle_long_option(w) : handle_short_options(w);
    if (res != 0) return res;
  }
  *w.out = nullptr;
  *argc = static_cast<int>(w.out - *argv);
  return 0;
}

void zq_cleanup_options(const zq_option *options) {
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    if ((optp->var_type & VAR_TYPE_MASK) != VAR_STR_ALLOC) continue;
    int error = 0;
    for (void *variable :
         {getopt_variable(optp, "", 0, &error), optp->u_max_value}) {
      if (variable == nullptr) continue;
      char **text = static_cast<char **>(variable);
      zq_free(*text);
      *text = nullptr;
    }
  }
}

void print_cmdline_password_warning() {
  static bool password_warning_announced = false;
  if (password_warning_announced) return;
  zq_message_local(WARNING_LEVEL,
                   "Using a password on the command line interface can be "
                   "insecure.");
  password_warning_announced = true;
}
