/*
  The settings written around each stored program and view of vexdbdump:
  database collation, character sets, SQL mode and time zone, each saved,
  switched and restored by statements of the dump; the version-comment
  split of a DEFINER clause; the definer's user and host; the terminator of
  a DELIMITER block; where an object's definitions go in tab mode.
*/
#include "dump_stored_programs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_text.h"
#include "zq_charset.h"

namespace {

int write_alter_database(FILE *file, const char *database, const char *delimiter,
                         const char *collation) {
  const CHARSET_INFO *cs = get_charset_by_name(collation, 0);
  if (!cs) return 1;
  QuotedName name(database, false);
  fprintf(file, "ALTER DATABASE %s CHARACTER SET %s COLLATE %s %s\n", name.text(), cs->csname,
          cs->name, delimiter);
  check_io(file);
  return 0;
}

bool is_plain_word(const char *text) {
  if (!*text) return false;
  for (; *text; text++) {
    char c = *text;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// Writes the value of a SET as a quoted string literal (null as empty).
void write_setting_text(FILE *file, const char *text) {
  if (!text) text = "";
  unescape(file, text, strlen(text));
}

// Writes the statement that saves a setting, then the one that sets it to
// `value` as a string literal, each ended by the delimiter.
void save_and_set(FILE *file, const char *delimiter, const char *save, const char *set,
                  const char *value) {
  fprintf(file, "%s %s\n%s", save, delimiter, set);
  write_setting_text(file, value);
  fprintf(file, " */ %s\n", delimiter);
  check_io(file);
}

// The first position at or after `from` (before `end`) where `token`
// starts outside quoted names and strings, or null.
const char *find_unquoted(const char *from, const char *end, const char *token,
                          size_t token_length) {
  for (const char *p = from; p < end; p++) {
    char c = *p;
    if (c == '`' || c == '\'' || c == '"') {
      // Skip to the closing quote; a doubled quote stays inside, and a
      // backslash hides the next character of a string.
      for (p++; p < end; p++) {
        if (c != '`' && *p == '\\') {
          p++;
          continue;
        }
        if (*p != c) continue;
        if (p + 1 < end && p[1] == c) {
          p++;
          continue;
        }
        break;
      }
      continue;
    }
    if (static_cast<size_t>(end - p) >= token_length &&
        zq_case_str(p, token_length, token, token_length))
      return p;
  }
  return nullptr;
}

}  // namespace

int switch_db_collation(FILE *file, const char *database, const char *delimiter,
                        const char *current, const char *required, bool *altered) {
  *altered = false;
  if (!required || (current && !strcmp(current, required))) return 0;
  if (write_alter_database(file, database, delimiter, required)) return 1;
  *altered = true;
  return 0;
}

int restore_db_collation(FILE *file, const char *database, const char *delimiter,
                         const char *collation) {
  return write_alter_database(file, database, delimiter, collation);
}

void write_bare_word(FILE *file, const char *name) {
  if (name && is_plain_word(name))
    fputs(name, file);
  else
    write_setting_text(file, name);
}

void switch_cs_variables(FILE *file, const char *delimiter, const char *client_charset,
                         const char *results_charset, const char *connection_collation) {
  fprintf(file,
          "/*!50003 SET @saved_cs_client      = @@character_set_client */ %s\n"
          "/*!50003 SET @saved_cs_results     = @@character_set_results */ %s\n"
          "/*!50003 SET @saved_col_connection = @@collation_connection */ %s\n",
          delimiter, delimiter, delimiter);
  fputs("/*!50003 SET character_set_client  = ", file);
  write_bare_word(file, client_charset);
  fprintf(file, " */ %s\n/*!50003 SET character_set_results = ", delimiter);
  write_bare_word(file, results_charset);
  fprintf(file, " */ %s\n/*!50003 SET collation_connection  = ", delimiter);
  write_bare_word(file, connection_collation);
  fprintf(file, " */ %s\n", delimiter);
  check_io(file);
}

void restore_cs_variables(FILE *file, const char *delimiter) {
  fprintf(file,
          "/*!50003 SET character_set_client  = @saved_cs_client */ %s\n"
          "/*!50003 SET character_set_results = @saved_cs_results */ %s\n"
          "/*!50003 SET collation_connection  = @saved_col_connection */ %s\n",
          delimiter, delimiter, delimiter);
  check_io(file);
}

void remove_sql_mode(char *modes, const char *mode, size_t mode_length) {
  size_t length = strlen(modes);
  for (size_t start = 0; start <= length;) {
    size_t end = start;
    while (end < length && modes[end] != ',') end++;
    if (end - start == mode_length && !memcmp(modes + start, mode, mode_length)) {
      if (end < length) {
        // Not the last element: it goes with the comma after it.
        memmove(modes + start, modes + end + 1, length - end);
      } else {
        // The last element goes with the comma before it, if any.
        modes[start ? start - 1 : 0] = '\0';
      }
      return;
    }
    start = end + 1;
  }
}

void switch_sql_mode(FILE *file, const char *delimiter, const char *modes) {
  save_and_set(file, delimiter, "/*!50003 SET @saved_sql_mode       = @@sql_mode */",
               "/*!50003 SET sql_mode              = ", modes);
}

void restore_sql_mode(FILE *file, const char *delimiter) {
  fprintf(file, "/*!50003 SET sql_mode              = @saved_sql_mode */ %s\n", delimiter);
  check_io(file);
}

void switch_time_zone(FILE *file, const char *delimiter, const char *zone) {
  save_and_set(file, delimiter, "/*!50003 SET @saved_time_zone      = @@time_zone */",
               "/*!50003 SET time_zone             = ", zone);
}

void restore_time_zone(FILE *file, const char *delimiter) {
  fprintf(file, "/*!50003 SET time_zone             = @saved_time_zone */ %s\n", delimiter);
  check_io(file);
}

char *cover_definer_clause(const char *statement, size_t length, const char *definer_version,
                           const char *statement_version, const char *keyword,
                           size_t keyword_length, size_t *covered_length) {
  static const char DEFINER[] = " DEFINER";
  static const char OPEN[] = "*/ /*!";
  const char *end = statement + length;
  const char *definer = find_unquoted(statement, end, DEFINER, sizeof(DEFINER) - 1);
  const char *rest = find_unquoted(statement, end, keyword, keyword_length);
  if (!definer || !rest || rest < definer) return nullptr;

  size_t definer_version_length = strlen(definer_version);
  size_t statement_version_length = strlen(statement_version);
  size_t size =
      length + 2 * (sizeof(OPEN) - 1) + definer_version_length + statement_version_length + 1;
  char *text = static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, size, ZQ_REPORT_ERROR));
  if (!text) die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate a query string.");
  char *to = text;
  auto put = [&to](const char *from, size_t bytes) {
    memcpy(to, from, bytes);
    to += bytes;
  };
  put(statement, definer - statement);
  put(OPEN, sizeof(OPEN) - 1);
  put(definer_version, definer_version_length);
  put(definer, rest - definer);
  put(OPEN, sizeof(OPEN) - 1);
  put(statement_version, statement_version_length);
  put(rest, end - rest);
  *to = '\0';
  *covered_length = to - text;
  return text;
}

void parse_user(const char *definer, size_t length, char *user, size_t *user_length, char *host,
                size_t *host_length) {
  const char *at = nullptr;
  for (const char *p = definer; p < definer + length; p++)
    if (*p == '@') at = p;
  if (!at) {
    *user_length = *host_length = 0;
  } else {
    *user_length = std::min(static_cast<size_t>(at - definer), DEFINER_USER_LEN);
    *host_length = std::min(static_cast<size_t>(definer + length - at - 1), DEFINER_HOST_LEN);
    memcpy(user, definer, *user_length);
    memcpy(host, at + 1, *host_length);
  }
  user[*user_length] = '\0';
  host[*host_length] = '\0';
}

bool holds_comment_end(const char *text, size_t length) {
  return std::string_view(text, length).find("*/") != std::string_view::npos;
}

namespace {

// True when the text ends inside a "-- " or "#" comment, read as a
// line-oriented client reads it: outside quoted names and strings and
// outside "/* */" comments, "#" and "--" followed by white space or the end
// begin a comment that only the end of the line ends.
bool ends_in_line_comment(const char *text, size_t length) {
  std::string_view body(text, length);
  for (size_t i = 0; i < length; i++) {
    char c = body[i];
    if (c == '`' || c == '\'' || c == '"') {
      for (i++; i < length && body[i] != c; i++)
        if (c != '`' && body[i] == '\\') i++;
    } else if (body.compare(i, 2, "/*") == 0) {
      size_t close = body.find("*/", i + 2);
      if (close == std::string_view::npos) return false;
      i = close + 1;
    } else if (c == '#' || (body.compare(i, 2, "--") == 0 &&
                            (i + 2 == length || std::string_view(" \t\r\n").find(body[i + 2]) !=
                                                    std::string_view::npos))) {
      size_t newline = body.find('\n', i);
      if (newline == std::string_view::npos) return true;
      i = newline;
    }
  }
  return false;
}

}  // namespace

std::string after_body(const char *text, size_t length, const char *suffix) {
  if (!ends_in_line_comment(text, length)) return suffix;
  while (*suffix == ' ') suffix++;
  return std::string("\n") + suffix;
}

std::string choose_delimiter(const char *text, size_t length) {
  std::string delimiter = ";;";
  std::string_view body(text, length);
  while (body.find(delimiter) != std::string_view::npos) delimiter += ';';
  return delimiter;
}

BinaryResults::~BinaryResults() {
  if (active_) switch_character_set_results(vexdb, default_charset);
}

int BinaryResults::begin() {
  if (switch_character_set_results(vexdb, "binary")) return 1;
  active_ = true;
  return 0;
}

int BinaryResults::end() {
  active_ = false;
  return switch_character_set_results(vexdb, default_charset);
}

ObjectOutput::ObjectOutput(const char *name, int flags)
    : own_(path != nullptr), file_(own_ ? open_sql_file_for_table(name, flags) : md_result_file) {}

ObjectOutput::~ObjectOutput() {
  if (own_ && file_) zq_fclose(file_, ZQ_REPORT_ERROR);
}
