/*
  Typed values of the option engine: defaults, conversion of argument texts
  to the variable's type, and clamping to an option's bounds.

  Integers accept the suffixes k, m and g (powers of 1024); every integer
  and double is clamped to the option's minimum, maximum and type range and
  rounded down to its block size, with a warning when a value given by the
  user had to be changed.  Enumerations, sets and flag sets are looked up in
  the option's TYPELIB.
*/
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zq_alloc.h"
#include "zq_charset.h"
#include "zq_error.h"
#include "zq_getopt_internal.h"
#include "zq_strings.h"

namespace {

// Longest double text the decimal reader is given.
constexpr size_t max_double_text = 1000;

ulonglong option_type(const zq_option *optp) {
  return optp->var_type & VAR_TYPE_MASK;
}

bool is_numeric_or_enum(ulonglong type) {
  switch (type) {
    case VAR_INT:
    case VAR_UINT:
    case VAR_LONG:
    case VAR_ULONG:
    case VAR_LL:
    case VAR_ULL:
    case VAR_DOUBLE:
    case VAR_ENUM:
      return true;
    default:
      return false;
  }
}

bool latin1_equal_nocase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    if (zq_toupper(&zq_charset_latin1, static_cast<uchar>(*a)) !=
        zq_toupper(&zq_charset_latin1, static_cast<uchar>(*b)))
      return false;
  }
  return *a == *b;
}

// The power-of-1024 shift of a suffix character, or -1 when it is none.
int suffix_shift(char c) {
  switch (c) {
    case '\0': return 0;
    case 'k': case 'K': return 10;
    case 'm': case 'M': return 20;
    case 'g': case 'G': return 30;
    default: return -1;
  }
}

bool bad_suffix(const char *end, const zq_option *optp, const char *arg,
                int *shift) {
  *shift = suffix_shift(*end);
  if (*shift >= 0) return false;
  zq_getopt_error_reporter(ERROR_LEVEL,
                           "Unknown suffix '%c' used for variable '%s' "
                           "(value '%s')",
                           *end, optp->name, arg);
  return true;
}

// A number beyond its type, before or after its suffix: the value is
// refused rather than wrapped.
void report_out_of_range(const char *format, const char *arg, int *err) {
  zq_getopt_error_reporter(ERROR_LEVEL, format, arg);
  *err = 1;
}

longlong getopt_ll(const char *arg, const zq_option *optp, int *err) {
  char *end;
  errno = 0;
  const longlong num = strtoll(arg, &end, 10);
  const bool out_of_range = errno == ERANGE;
  int shift = 0;
  if (!out_of_range && bad_suffix(end, optp, arg, &shift)) {
    *err = 1;
    return 0;
  }
  if (out_of_range || num > (LLONG_MAX >> shift) || num < (LLONG_MIN >> shift)) {
    report_out_of_range("Incorrect integer value: '%s'", arg, err);
    return 0;
  }
  return getopt_ll_limit_value(num * (longlong{1} << shift), optp, nullptr);
}

bool is_negative_num(const char *arg) {
  while (zq_isspace(&zq_charset_latin1, static_cast<uchar>(*arg))) arg++;
  return *arg == '-';
}

ulonglong getopt_ull(const char *arg, const zq_option *optp, int *err) {
  ulonglong num;
  if (is_negative_num(arg)) {
    num = static_cast<ulonglong>(optp->min_value);
    char buf[22];
    zq_getopt_error_reporter(WARNING_LEVEL, "option '%s': value %s adjusted to %s",
                             optp->name, arg, ullstr(num, buf));
  } else {
    char *end;
    errno = 0;
    num = strtoull(arg, &end, 10);
    const bool out_of_range = errno == ERANGE;
    int shift = 0;
    if (!out_of_range && bad_suffix(end, optp, arg, &shift)) {
      *err = 1;
      return 0;
    }
    if (out_of_range || num > (ULLONG_MAX >> shift)) {
      report_out_of_range("Incorrect unsigned integer value: '%s'", arg, err);
      return 0;
    }
    num <<= shift;
  }
  return getopt_ull_limit_value(num, optp, nullptr);
}

// Reads a double; false when the text is not one number or out of range.
bool getopt_double(const char *arg, double *result) {
  const size_t length = strnlen(arg, max_double_text + 1);
  const char *end = arg + (length > max_double_text ? max_double_text : length);
  int error = 0;
  *result = zq_strtod(arg, &end, &error);
  return error == 0 && end == arg + length && end != arg;
}

int set_enum(const zq_option *opts, ulonglong *value, const char *argument) {
  const int pos = find_type(argument, opts->typelib, 0);
  if (pos > 0) {
    *value = static_cast<ulonglong>(pos - 1);
    return 0;
  }
  if (pos < 0) return ZQ_GETOPT_AMBIGUOUS_VALUE;
  char *end;
  errno = 0;
  const ulonglong number = strtoull(argument, &end, 10);
  if (*end != '\0' || errno == ERANGE || number >= opts->typelib->count)
    return ZQ_GETOPT_INVALID_VALUE;
  *value = number;
  return 0;
}

int set_set(const zq_option *opts, ulonglong *value, const char *argument) {
  int error_position = 0;
  const ulonglong set = find_typeset(argument, opts->typelib, &error_position);
  if (error_position == 0) {
    *value = set;
    return 0;
  }
  char *end;
  errno = 0;
  const ulonglong number = strtoull(argument, &end, 10);
  const uint count = opts->typelib->count;
  if (*end != '\0' || errno == ERANGE || (count < 64 && (number >> count) != 0))
    return ZQ_GETOPT_INVALID_VALUE;
  *value = number;
  return 0;
}

int set_flagset(const zq_option *opts, ulonglong *value,
                const char *argument) {
  char *error = nullptr;
  uint error_length = 0;
  *value = find_set_from_flags(opts->typelib, opts->typelib->count, *value,
                               static_cast<ulonglong>(opts->def_value),
                               argument, static_cast<uint>(strlen(argument)),
                               &error, &error_length);
  return error != nullptr ? ZQ_GETOPT_INVALID_VALUE : 0;
}

int set_string_copy(char **value, const char *argument) {
  zq_free(*value);
  *value = zq_strdup(0, argument, ZQ_REPORT_ERROR);
  return *value == nullptr ? ZQ_GETOPT_OUT_OF_MEMORY : 0;
}

// Stores a converted value; returns 0 or a result code of the conversion.
int store_value(const zq_option *opts, void *value, char *argument) {
  int err = 0;
  switch (option_type(opts)) {
    case VAR_BOOL: {
      bool invalid = false;
      *static_cast<bool *>(value) = get_bool_argument(argument, &invalid);
      if (invalid)
        zq_getopt_error_reporter(WARNING_LEVEL,
                                 "option '%s': boolean value '%s' wasn't "
                                 "recognized. Set to OFF.",
                                 opts->name, argument);
      return 0;
    }
    case VAR_INT:
      *static_cast<int32 *>(value) =
          static_cast<int32>(getopt_ll(argument, opts, &err));
      break;
    case VAR_UINT:
      *static_cast<uint32 *>(value) =
          static_cast<uint32>(getopt_ull(argument, opts, &err));
      break;
    case VAR_LONG:
    case VAR_LL:
      *static_cast<int64 *>(value) = getopt_ll(argument, opts, &err);
      break;
    case VAR_ULONG:
    case VAR_ULL:
      *static_cast<uint64 *>(value) = getopt_ull(argument, opts, &err);
      break;
    case VAR_STR:
    case VAR_PASSWORD:
      if (argument != enabled_zq_option)
        *static_cast<char **>(value) = argument;
      return 0;
    case VAR_STR_ALLOC:
      if (argument == enabled_zq_option) return 0;
      return set_string_copy(static_cast<char **>(value), argument);
    case VAR_ENUM:
      return set_enum(opts, static_cast<ulonglong *>(value), argument);
    case VAR_SET:
      return set_set(opts, static_cast<ulonglong *>(value), argument);
    case VAR_DOUBLE: {
      double number;
      if (!getopt_double(argument, &number)) {
        zq_getopt_error_reporter(ERROR_LEVEL,
                                 "Invalid decimal value for option '%s'\n",
                                 opts->name);
        *static_cast<double *>(value) = 0.0;
        return ZQ_GETOPT_INVALID_NUMBER;
      }
      *static_cast<double *>(value) =
          getopt_double_limit_value(number, opts, nullptr);
      return 0;
    }
    case VAR_FLAGSET:
      return set_flagset(opts, static_cast<ulonglong *>(value), argument);
    default:
      return 0;
  }
  return err != 0 ? ZQ_GETOPT_INVALID_NUMBER : 0;
}

void init_one_value(const zq_option *option, void *variable,
                    longlong value) {
  switch (option_type(option)) {
    case VAR_BOOL:
      *static_cast<bool *>(variable) = value != 0;
      break;
    case VAR_INT:
      *static_cast<int32 *>(variable) = static_cast<int32>(
          getopt_ll_limit_value(static_cast<int32>(value), option, nullptr));
      break;
    case VAR_UINT:
      *static_cast<uint32 *>(variable) =
          static_cast<uint32>(getopt_ull_limit_value(
              static_cast<uint32>(value), option, nullptr));
      break;
    case VAR_LONG:
    case VAR_LL:
      *static_cast<int64 *>(variable) =
          getopt_ll_limit_value(value, option, nullptr);
      break;
    case VAR_ULONG:
    case VAR_ULL:
      *static_cast<uint64 *>(variable) = getopt_ull_limit_value(
          static_cast<ulonglong>(value), option, nullptr);
      break;
    case VAR_ENUM:
    case VAR_SET:
    case VAR_FLAGSET:
      *static_cast<ulonglong *>(variable) = static_cast<ulonglong>(value);
      break;
    case VAR_STR:
    case VAR_PASSWORD:
      if (value != 0)
        *static_cast<char **>(variable) =
            reinterpret_cast<char *>(static_cast<intptr_t>(value));
      break;
    case VAR_STR_ALLOC:
      if (value != 0)
        set_string_copy(static_cast<char **>(variable),
                        reinterpret_cast<const char *>(
                            static_cast<intptr_t>(value)));
      break;
    case VAR_DOUBLE:
      *static_cast<double *>(variable) =
          getopt_ulonglong2double(static_cast<ulonglong>(value));
      break;
    default:
      break;
  }
}

}  // namespace

void *getopt_variable(const zq_option *optp, const char *key,
                      size_t key_length, int *error) {
  if (!(optp->var_type & VAR_ASK_ADDR)) return optp->value;
  if (getopt_get_addr == nullptr) return nullptr;
  return getopt_get_addr(key, key_length, optp, error);
}

void init_variables(const zq_option *options) {
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    if (optp->u_max_value != nullptr)
      init_one_value(optp, optp->u_max_value,
                     static_cast<longlong>(optp->max_value));
    int error = 0;
    void *variable = getopt_variable(optp, "", 0, &error);
    if (variable != nullptr) init_one_value(optp, variable, optp->def_value);
  }
}

int setval(const zq_option *opts, void *value, char *argument,
           bool set_maximum_value) {
  if (argument == nullptr) argument = enabled_zq_option;

  if (*argument == '\0' && is_numeric_or_enum(option_type(opts))) {
    if (strcmp(opts->name, "port") != 0) {
      zq_getopt_error_reporter(ERROR_LEVEL, "%s: Empty value for '%s' specified",
                               zq_progname, opts->name);
      return ZQ_GETOPT_ARGUMENT_REQUIRED;
    }
    zq_getopt_error_reporter(WARNING_LEVEL,
                             "%s: Empty value for '%s' specified. Will throw "
                             "an error in future versions",
                             zq_progname, opts->name);
  }
  if (value == nullptr) return 0;
  if (set_maximum_value && (value = opts->u_max_value) == nullptr) {
    zq_getopt_error_reporter(ERROR_LEVEL,
                             "%s: Maximum value of '%s' cannot be set",
                             zq_progname, opts->name);
    return ZQ_GETOPT_NO_MAXIMUM_VARIABLE;
  }
  const int res = store_value(opts, value, argument);
  if (res != 0)
    zq_getopt_error_reporter(ERROR_LEVEL,
                             "%s: Error while setting value '%s' to '%s'",
                             zq_progname, argument, opts->name);
  return res;
}

bool get_bool_argument(const char *argument, bool *error) {
  for (const char *word : {"true", "on", "1"})
    if (latin1_equal_nocase(argument, word)) return true;
  for (const char *word : {"false", "off", "0"})
    if (latin1_equal_nocase(argument, word)) return false;
  *error = true;
  return false;
}

bool getopt_compare_strings(const char *s, const char *t, size_t length) {
  for (const char *end = s + length; s != end; s++, t++) {
    const char a = (*s == '-') ? '_' : *s;
    const char b = (*t == '-') ? '_' : *t;
    if (a != b) return true;
  }
  return false;
}

ulonglong max_of_int_range(ulonglong var_type) {
  switch (var_type) {
    case VAR_INT: return INT32_MAX;
    case VAR_UINT: return UINT32_MAX;
    case VAR_LONG:
    case VAR_LL: return INT64_MAX;
    case VAR_ULONG:
    case VAR_ULL: return UINT64_MAX;
    default: return 0;
  }
}

longlong getopt_ll_limit_value(longlong num, const zq_option *optp,
                               bool *fix) {
  const longlong old = num;
  bool adjusted = false;
  const ulonglong max_of_type = max_of_int_range(option_type(optp));
  if (num > 0 && optp->max_value != 0 &&
      static_cast<ulonglong>(num) > optp->max_value) {
    num = static_cast<longlong>(optp->max_value);
    adjusted = true;
  }
  if (num > 0 && static_cast<ulonglong>(num) > max_of_type) {
    num = static_cast<longlong>(max_of_type);
    adjusted = true;
  }
  const longlong block_size = optp->block_size > 0 ? optp->block_size : 1;
  num = (num / block_size) * block_size;
  if (num < optp->min_value) {
    num = optp->min_value;
    if (old < optp->min_value) adjusted = true;
  }
  if (fix != nullptr) {
    *fix = old != num;
  } else if (adjusted) {
    char buf1[22], buf2[22];
    zq_getopt_error_reporter(WARNING_LEVEL,
                             "option '%s': signed value %s adjusted to %s",
                             optp->name, llstr(old, buf1), llstr(num, buf2));
  }
  return num;
}

ulonglong getopt_ull_limit_value(ulonglong num, const zq_option *optp,
                                 bool *fix) {
  const ulonglong old = num;
  bool adjusted = false;
  const ulonglong max_of_type = max_of_int_range(option_type(optp));
  if (optp->max_value != 0 && num > optp->max_value) {
    num = optp->max_value;
    adjusted = true;
  }
  if (num > max_of_type) {
    num = max_of_type;
    adjusted = true;
  }
  if (optp->block_size > 1) {
    const auto block_size = static_cast<ulonglong>(optp->block_size);
    num = (num / block_size) * block_size;
  }
  const auto min_value = static_cast<ulonglong>(optp->min_value);
  if (num < min_value) {
    num = min_value;
    if (old < min_value) adjusted = true;
  }
  if (fix != nullptr) {
    *fix = old != num;
  } else if (adjusted) {
    char buf1[22], buf2[22];
    zq_getopt_error_reporter(WARNING_LEVEL,
                             "option '%s': unsigned value %s adjusted to %s",
                             optp->name, ullstr(old, buf1), ullstr(num, buf2));
  }
  return num;
}

double getopt_double_limit_value(double num, const zq_option *optp,
                                 bool *fix) {
  const double old = num;
  bool adjusted = false;
  const double max = getopt_ulonglong2double(optp->max_value);
  const double min =
      getopt_ulonglong2double(static_cast<ulonglong>(optp->min_value));
  if (optp->max_value != 0 && num > max) {
    num = max;
    adjusted = true;
  }
  if (num < min) {
    num = min;
    adjusted = true;
  }
  if (fix != nullptr)
    *fix = adjusted;
  else if (adjusted)
    zq_getopt_error_reporter(WARNING_LEVEL,
                             "option '%s': value %g adjusted to %g",
                             optp->name, old, num);
  return num;
}

ulonglong getopt_double2ulonglong(double v) {
  ulonglong bits;
  memcpy(&bits, &v, sizeof(bits));
  return bits;
}

double getopt_ulonglong2double(ulonglong v) {
  double value;
  memcpy(&value, &v, sizeof(value));
  return value;
}
