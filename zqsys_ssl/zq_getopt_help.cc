/*
  Help output of the option engine: the option list with wrapped comments,
  and the table of variables with their current values.

  Names are printed with '_' as '-', the form users type.  The help layout
  has a 22-column name column and comment lines of at most 57 characters.
*/
#include <cinttypes>
#include <cstring>

#include "zq_getopt_internal.h"

namespace {

constexpr uint name_space = 22;
constexpr uint comment_space = 57;
// This is a minimum: zq_print_variables_ex widens the column when a name needs more room.
constexpr uint variables_name_space = 34;
constexpr uint variables_rule_width = 74;

// Prints the option's name with '_' as '-'; returns its length.
uint print_name(const zq_option *optp, FILE *file) {
  // Each '_' becomes exactly one '-', so the returned length equals strlen of the name and callers
  // can use it for column arithmetic.
  const char *s = optp->name;
  for (; *s != '\0'; s++) fputc(*s == '_' ? '-' : *s, file);
  return static_cast<uint>(s - optp->name);
}

// Chooses the placeholder in the help line: true gives "=name", false gives "=#". zq_print_help
// deals with NO_ARG and VAR_BOOL options before asking.
bool takes_name_value(ulonglong type) {
  switch (type) {
    case VAR_STR:
    case VAR_PASSWORD:
    case VAR_STR_ALLOC:
    case VAR_ENUM:
    case VAR_SET:
    case VAR_FLAGSET:
      return true;
    default:
      return false;
  }
}

// Prints nothing when the column is already at or past width, so callers must break the line
// themselves first.
void pad_to(uint *col, uint width) {
  for (; *col < width; (*col)++) putchar(' ');
}

// Writes the comment wrapped at the last space of each 58-character window;
// a window without a space is cut at 57 characters.
void print_comment(const char *comment) {
  const char *end = comment + strlen(comment);
  while (static_cast<size_t>(end - comment) > comment_space) {
    // Starts on the 58th character, so a space right after 57 full characters still counts as a
    // break.
    const char *line_end = comment + comment_space;
    while (line_end > comment && *line_end != ' ') line_end--;
    // A space found only as the first character counts as none. Breaking there would print an
    // empty line.
    const bool at_space = line_end > comment;
    if (!at_space) line_end = comment + comment_space;
    fwrite(comment, 1, static_cast<size_t>(line_end - comment), stdout);
    printf("\n%*s", static_cast<int>(name_space), "");
    // Skips the space that the line break replaces; after a hard cut there is nothing to skip.
    // Either way at least one character is consumed, so the loop ends.
    comment = at_space ? line_end + 1 : line_end;
  }
  fputs(comment, stdout);
}

// Prints the names of the set bits, lowest first: 5 (binary 101) gives the names 0 and 2 joined by
// a comma. Bits with no name in the typelib are left out, and an empty set gives an empty line.
void print_set(FILE *file, const TYPELIB *typelib, ulonglong set) {
  const char *separator = "";
  for (uint nr = 0; set != 0 && nr < typelib->count && nr < 64; nr++) {
    const ulonglong bit = 1ULL << nr;
    if (!(set & bit)) continue;
    fprintf(file, "%s%s", separator, get_type(typelib, nr));
    separator = ",";
    // Clearing the printed bit lets the loop stop after the highest set bit.
    set &= ~bit;
  }
  fputc('\n', file);
}

void print_flagset(FILE *file, const TYPELIB *typelib, ulonglong set) {
  // Stops after the highest set bit, so 5 prints on, off, on for flags 0 to 2 and nothing for
  // later flags. Testing nr < 64 first matters, as shifting a 64-bit value by 64 is undefined.
  for (uint nr = 0; nr < 64 && (set >> nr) != 0; nr++)
    fprintf(file, "%s%s=%s", nr != 0 ? "," : "", get_type(typelib, nr),
            (set >> nr) & 1 ? "on" : "off");
  fputc('\n', file);
}

// Here value is the address of the option's variable and must not be null. The type alone decides
// how many bytes are read, so the variable has to have the width used in its case.
void print_value(FILE *file, const zq_option *optp, const void *value) {
  switch (optp->var_type & VAR_TYPE_MASK) {
    case VAR_SET:
      print_set(file, optp->typelib, *static_cast<const ulonglong *>(value));
      break;
    case VAR_FLAGSET:
      print_flagset(file, optp->typelib,
                    *static_cast<const ulonglong *>(value));
      break;
    case VAR_ENUM: {
      const ulonglong nr = *static_cast<const ulonglong *>(value);
      // The range is tested before narrowing to uint; otherwise 4294967296 would become 0 and show
      // the first name.
      fprintf(file, "%s\n",
              nr <= UINT32_MAX ? get_type(optp->typelib, static_cast<uint>(nr))
                               : "?");
      break;
    }
    case VAR_STR:
    case VAR_PASSWORD:
    case VAR_STR_ALLOC: {
      const char *text = *static_cast<char *const *>(value);
      fprintf(file, "%s\n", text != nullptr ? text : "(No default value)");
      break;
    }
    case VAR_BOOL:
      fprintf(file, "%s\n", *static_cast<const bool *>(value) ? "TRUE" : "FALSE");
      break;
    case VAR_INT:
      fprintf(file, "%" PRId32 "\n", *static_cast<const int32 *>(value));
      break;
    case VAR_UINT:
      fprintf(file, "%" PRIu32 "\n", *static_cast<const uint32 *>(value));
      break;
    case VAR_LONG:
    case VAR_LL:
      fprintf(file, "%" PRId64 "\n", *static_cast<const int64 *>(value));
      break;
    case VAR_ULONG:
    case VAR_ULL:
      fprintf(file, "%" PRIu64 "\n", *static_cast<const uint64 *>(value));
      break;
    case VAR_DOUBLE:
      fprintf(file, "%g\n", *static_cast<const double *>(value));
      break;
    case VAR_NO_ARG:
      fputs("(No default value)\n", file);
      break;
    default:
      fputs("(Disabled)\n", file);
      break;
  }
}

}  // namespace

void zq_print_help(const zq_option *options) {
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    const bool has_comment = optp->comment != nullptr && *optp->comment;
    const ulonglong type = optp->var_type & VAR_TYPE_MASK;
    uint col;
    if (optp->id > 0 && optp->id < 256) {
      // Both endings are two characters wide, so col is 6 with or without a long name.
      printf("  -%c%s", optp->id, *optp->name != '\0' ? ", " : "  ");
      col = 6;
    } else {
      printf("  ");
      col = 2;
    }
    if (*optp->name != '\0') {
      printf("--");
      col += 2 + print_name(optp, stdout);
      const bool optional = optp->arg_type == OPT_ARG;
      if (optp->arg_type == NO_ARG || type == VAR_BOOL) {
        putchar(' ');
        col++;
      } else if (takes_name_value(type)) {
        // The additions to col below count the text printed here, including the trailing space:
        // "=name " is 6, "[=name] " is 8.
        printf("%s=name%s ", optional ? "[" : "", optional ? "]" : "");
        col += optional ? 8 : 6;
      } else {
        printf("%s=#%s ", optional ? "[" : "", optional ? "]" : "");
        col += optional ? 5 : 3;
      }
      // A name part of exactly 22 columns still shares its line with the comment. Without a short
      // letter, a 12-character name taking "=name" ends at 2 + 2 + 12 + 6 = 22 and fits; 13
      // characters push the comment to the next line.
      if (col > name_space && has_comment) {
        putchar('\n');
        col = 0;
      }
    }
    pad_to(&col, name_space);
    if (has_comment) print_comment(optp->comment);
    putchar('\n');
    // The hint works because the argument walk cuts "skip" off an unknown name and passes the
    // option a disabled value.
    if (type == VAR_BOOL && optp->def_value != 0) {
      printf("%*s(Defaults to on; use --skip-", static_cast<int>(name_space), "");
      print_name(optp, stdout);
      printf(" to disable.)\n");
    }
  }
}

void zq_print_variables(const zq_option *options) {
  zq_print_variables_ex(options, stdout);
}

void zq_print_variables_ex(const zq_option *options, FILE *file) {
  uint width = variables_name_space;
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    const auto length = static_cast<uint>(strlen(optp->name));
    // The extra column keeps at least one space between the longest name and its value.
    if (length + 1 > width) width = length + 1;
  }
  fprintf(file, "\nVariables (--variable-name=value)\n");
  fprintf(file, "%-*s%s", static_cast<int>(width),
          "and boolean options {FALSE|TRUE}", "Value (after reading options)\n");
  // Leaves a gap in the rule at the last column of the name part: with width 34, 33 dashes, a
  // space, then 40 dashes.
  for (uint i = 1; i <= variables_rule_width; i++)
    fputc(i == width ? ' ' : '-', file);
  fputc('\n', file);
  for (const zq_option *optp = options; optp->name != nullptr; optp++) {
    int error = 0;
    // No key is given, so a VAR_ASK_ADDR option is looked up with an empty one. Options that yield
    // no variable get no row.
    const void *value = getopt_variable(optp, "", 0, &error);
    if (value == nullptr) continue;
    for (uint length = print_name(optp, file); length < width; length++)
      fputc(' ', file);
    print_value(file, optp, value);
  }
}
