/*
  Output stream and SQL text helpers of vexdbdump: header and footer,
  comments, quoting, string literals, names inside comment lines, hex
  output, the write check, tab-mode files and the result character set.
*/
#include "dump_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_result_file.h"
#include "dump_xml.h"
#include "zq_printf.h"

namespace {

// Size of the buffer print_comment formats into.
constexpr size_t COMMENT_BUFFER_SIZE = 2048;

// Room of the static buffer of fix_identifier_with_newline (without the
// terminator), and the step its heap buffer grows by.
constexpr size_t NEWLINE_FIX_STATIC_LEN = 192;
constexpr size_t NEWLINE_FIX_HEAP_STEP = 2048;


// The namespace name of the W3C XML Schema instance standard.
constexpr const char *XML_SCHEMA_INSTANCE = "http://www.w3.org/2001/XMLSchema-instance";

bool tab_mode() { return path != nullptr; }

}  // namespace

void check_io(FILE *file) {
  if (ferror(file) || errno == EIO || result_file_failed(file))
    die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
}

void print_comment(FILE *file, bool is_error, const char *format, ...) {
  if (!is_error && !opt_comments) return;
  char comment[COMMENT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  size_t length = zq_vsnprintf(comment, sizeof(comment), format, args);
  va_end(args);
  if (opt_xml)
    print_xml_comment(file, length, comment);
  else
    fwrite(comment, 1, length, file);
  check_io(file);
}

void write_header(FILE *file, const char *db_name) {
  if (opt_xml) {
    fputs("<?xml version=\"1.0\"?>\n", file);
    fputs("<vexdbdump ", file);
    fprintf(file, "xmlns:xsi=\"%s\"", XML_SCHEMA_INSTANCE);
    fputs(">\n", file);
    check_io(file);
    return;
  }
  if (opt_compact) return;

  bool freemem = false;
  char *shown_name = fix_identifier_with_newline(db_name, &freemem);
  print_comment(file, false, "-- VexDB dump %s  Distrib %s, for %s (%s)\n--\n", DUMP_VERSION,
                DUMP_DISTRIB_VERSION, DUMP_SYSTEM_TYPE, DUMP_MACHINE_TYPE);
  print_comment(file, false, "-- Host: %s    Database: %s\n",
                current_host ? current_host : "localhost", shown_name);
  if (freemem) zq_free(shown_name);
  print_comment(file, false, "-- ------------------------------------------------------\n");
  print_comment(file, false, "-- Server version\t%s\n", vexdb_get_server_info(&vexdb_connection));

  if (opt_set_charset)
    fprintf(file,
            "\n/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;"
            "\n/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;"
            "\n/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;"
            "\n/*!40101 SET NAMES %s */;\n",
            default_charset);
  if (opt_tz_utc) {
    fputs("/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n", file);
    fputs("/*!40103 SET TIME_ZONE='+00:00' */;\n", file);
  }
  if (!tab_mode())
    fputs(
        "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
        "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n",
        file);
  fprintf(file,
          "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='%s%s%s' */;\n"
          "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n",
          tab_mode() ? "" : "NO_AUTO_VALUE_ON_ZERO", compatible_mode_normal_str[0] ? "," : "",
          compatible_mode_normal_str);
  check_io(file);
}

void write_footer(FILE *file) {
  if (opt_xml) {
    fputs("</vexdbdump>\n", file);
    check_io(file);
    return;
  }
  if (opt_compact) return;

  if (opt_tz_utc) fputs("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n", file);
  fputs("\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n", file);
  if (!tab_mode())
    fputs(
        "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
        "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n",
        file);
  if (opt_set_charset)
    fputs(
        "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
        "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
        "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n",
        file);
  fputs("/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n", file);
  fputs("\n", file);
  if (opt_dump_date) {
    char time_str[GETDATE_BUFFER_SIZE];
    get_date(time_str, GETDATE_DATE_TIME, 0);
    print_comment(file, false, "-- Dump completed on %s\n", time_str);
  } else {
    print_comment(file, false, "-- Dump completed\n");
  }
  check_io(file);
}

namespace {

// True when the name must be quoted even with --quote-names off.
bool has_special_chars(const char *name) {
  for (const uchar *p = reinterpret_cast<const uchar *>(name); *p; p++)
    if (!zq_isalnum(charset_info, *p) && *p != '_' && *p != '$') return true;
  return false;
}

// Copies the multi-byte character of `cs` that starts at *from, if one
// does, to *to and moves both past it; false when none starts there.
bool copy_multi_byte_character(const CHARSET_INFO *cs, const char **from, const char *end,
                               char **to) {
  if (!use_mb(cs) || static_cast<uchar>(**from) < 0x80) return false;
  uint length = zq_ismbchar(cs, *from, end);
  if (!length) return false;
  memcpy(*to, *from, length);
  *to += length;
  *from += length;
  return true;
}

}  // namespace

thread_local bool backtick_quotes_only = false;

const char *quote_name(const char *name, char *buffer, bool force) {
  return quote_name_in(charset_info, name, buffer, force);
}

const char *quote_name_in(const CHARSET_INFO *cs, const char *name, char *buffer, bool force) {
  if (!force && !opt_quoted && !has_special_chars(name)) return name;
  const char quote =
      (opt_compatible_mode & COMPAT_ANSI_QUOTES) && !backtick_quotes_only ? '"' : '`';
  // Read character by character: in big5, gbk, gb18030, sjis and cp932 a
  // backtick can be the second byte of a character, which stays as it is.
  const char *end = name + strlen(name);
  char *to = buffer;
  *to++ = quote;
  while (name < end) {
    if (copy_multi_byte_character(cs, &name, end, &to)) continue;
    if (*name == quote) *to++ = quote;
    *to++ = *name++;
  }
  *to++ = quote;
  *to = '\0';
  return buffer;
}

char *quote_for_like(const char *name, char *buffer) {
  // The pattern is read in the connection's character set: a multi-byte
  // character is copied whole (its second byte may equal a backslash, "_"
  // or a quote), and a byte that would begin one without its character
  // gets a backslash, so that on the server's side it cannot swallow the
  // escape or the quote after it.
  const bool mb = use_mb(charset_info);
  const char *end = name + strlen(name);
  char *to = buffer;
  *to++ = '\'';
  while (name < end) {
    if (copy_multi_byte_character(charset_info, &name, end, &to)) continue;
    if (mb && static_cast<uchar>(*name) >= 0x80) {
      if (zq_mbcharlen(charset_info, static_cast<uchar>(*name)) != 1) *to++ = '\\';
    } else if (*name == '\\') {
      *to++ = '\\';
      *to++ = '\\';
      *to++ = '\\';
    } else if (*name == '\'' || *name == '_' || *name == '%') {
      *to++ = '\\';
    }
    *to++ = *name++;
  }
  *to++ = '\'';
  *to = '\0';
  return buffer;
}

char *fix_identifier_with_newline(const char *name, bool *freemem) {
  static thread_local char static_buffer[NEWLINE_FIX_STATIC_LEN + 1];
  char *buffer = static_buffer;
  size_t capacity = NEWLINE_FIX_STATIC_LEN;
  size_t used = 0;
  *freemem = false;
  if (name) {
    for (const char *p = name; *p; p++) {
      size_t needed = used + (*p == '\n' ? 4 : 1);
      if (needed > capacity) {
        size_t grown_capacity =
            needed / NEWLINE_FIX_HEAP_STEP * NEWLINE_FIX_HEAP_STEP + NEWLINE_FIX_HEAP_STEP;
        char *grown = static_cast<char *>(
            *freemem ? zq_realloc(DUMP_MEMORY_KEY, buffer, grown_capacity + 1, ZQ_REPORT_ERROR)
                     : zq_malloc(DUMP_MEMORY_KEY, grown_capacity + 1, ZQ_REPORT_ERROR));
        if (!grown) die(DUMP_EXIT_USAGE, "Couldn't allocate memory");
        if (!*freemem) memcpy(grown, static_buffer, used);
        buffer = grown;
        capacity = grown_capacity;
        *freemem = true;
      }
      buffer[used++] = *p;
      if (*p == '\n') {
        memcpy(buffer + used, "-- ", 3);
        used += 3;
      }
    }
  }
  buffer[used] = '\0';
  return buffer;
}

void unescape(FILE *file, const char *text, size_t length) {
  char *escaped_text =
      static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, length * 2 + 1, ZQ_REPORT_ERROR));
  if (!escaped_text) die_out_of_memory();
  unsigned long escaped_length =
      vexdb_real_escape_string_quote(vexdb, escaped_text, text, length, '\'');
  fputc('\'', file);
  fwrite(escaped_text, 1, escaped_length, file);
  fputc('\'', file);
  check_io(file);
  zq_free(escaped_text);
}

void print_value(FILE *file, VEXDB_RES *result, VEXDB_ROW row, const char *prefix, const char *name,
                 bool string_value) {
  vexdb_field_seek(result, 0);
  for (VEXDB_FIELD *field; (field = vexdb_fetch_field(result)); row++) {
    if (strcmp(field->name, name)) continue;
    const char *value = row[0];
    if (!value || !value[0] || !strcmp(value, "0")) continue;
    fputc(' ', file);
    fputs(prefix, file);
    if (string_value)
      unescape(file, value, strlen(value));
    else
      fputs(value, file);
    check_io(file);
    return;
  }
}

void print_blob_as_hex(FILE *file, const char *bytes, size_t length) {
  constexpr size_t CHUNK = 1024;
  char hex[CHUNK * 2 + 1];
  for (size_t done = 0; done < length; done += CHUNK) {
    size_t part = length - done < CHUNK ? length - done : CHUNK;
    fwrite(hex, 1, vexdb_hex_string(hex, bytes + done, part), file);
  }
  check_io(file);
}

namespace {

// A table-name byte that may stand as it is in a tab-mode file name.
bool is_plain_file_name_byte(uchar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// Longest file name component.
constexpr size_t FILE_NAME_COMPONENT_LEN = 255;

}  // namespace

bool tab_file_name(char *to, const char *table, const char *dir, const char *extension) {
  static const char hex_digits[] = "0123456789abcdef";
  char encoded[FILE_NAME_COMPONENT_LEN + 1];
  size_t used = 0;
  for (const uchar *p = reinterpret_cast<const uchar *>(table); *p; p++) {
    size_t room = is_plain_file_name_byte(*p) ? 1 : 5;
    if (used + room + strlen(extension) > FILE_NAME_COMPONENT_LEN) return false;
    if (room == 1) {
      encoded[used++] = static_cast<char>(*p);
    } else {
      encoded[used++] = '@';
      encoded[used++] = '0';
      encoded[used++] = '0';
      encoded[used++] = hex_digits[*p >> 4];
      encoded[used++] = hex_digits[*p & 15];
    }
  }
  encoded[used] = '\0';
  return fn_format(to, encoded, dir, extension, FN_UNPACK | FN_SAFE_PATH) != nullptr;
}

FILE *open_sql_file_for_table(const char *table, int flags) {
  char directory[FN_REFLEN];
  char filename[FN_REFLEN];
  convert_dirname(directory, path, nullptr);
  if (!tab_file_name(filename, table, directory, ".sql")) {
    char reason[ZQ_ERRNO_TEXT_SIZE];
    zq_error(EE_CANT_CREATE_FILE, ZQ_REPORT_ERROR, table, ENAMETOOLONG,
             zq_strerror(reason, sizeof(reason), ENAMETOOLONG));
    // The object would be missing from the directory: the run ends here,
    // or under --force goes on without it.
    maybe_exit(DUMP_EXIT_SERVER_ERROR);
    return nullptr;
  }
  FILE *file = zq_fopen(filename, flags, ZQ_REPORT_ERROR);
  if (!file) maybe_exit(DUMP_EXIT_SERVER_ERROR);
  return file;
}

size_t character_set_results_statement(char *query, size_t size, const char *charset_name) {
  return zq_snprintf(query, size, "SET SESSION character_set_results = '%s'", charset_name);
}

int switch_character_set_results(VEXDB *connection, const char *charset_name) {
  if (!server_supports_switching_charsets) return 0;
  char query[CHARSET_STATEMENT_SIZE];
  size_t length = character_set_results_statement(query, sizeof(query), charset_name);
  if (!dump_real_query(connection, query, length)) return 0;
  // What is read next would arrive in the wrong character set: never a
  // silent skip.
  report_failed_statement(connection, query);
  return 1;
}

const char *zq_case_str(const char *text, size_t length, const char *token, size_t token_length) {
  // The first record describes the text before the match, the second the
  // match itself (absent for an empty token, which matches at the start).
  ZQ_MATCH match[2] = {};
  uint found = zq_charset_latin1.coll->instr(&zq_charset_latin1, text, length, token, token_length,
                                             match, 2);
  if (!found) return nullptr;
  return text + (found > 1 ? match[1].end : match[0].end);
}
