/*
  The statement scanner.  The buffer holds the script from the start of
  the statement being cut to the last byte read; it is moved down before
  each statement and grown only when one statement does not fit, so its
  size follows the largest statement of the script.  The cut itself is one
  pass over the bytes with a small look-ahead (the delimiter, "-- ", a
  multi-byte character), asking the reader for more whenever the
  look-ahead runs past what was read.
*/
#include "load_scanner.h"

#include <cstring>

#include "load_charset_follow.h"
#include "zq_sys.h"

namespace {

constexpr size_t READ_SIZE = 64 * 1024;
// Longest delimiter a DELIMITER line may set.
constexpr size_t DELIMITER_LEN = 16;
// A statement larger than this is refused: no packet could carry it.
constexpr size_t LARGEST_STATEMENT = size_t{2} * 1024 * 1024 * 1024;
constexpr PSI_memory_key LOAD_MEMORY_KEY = 0;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

struct LOAD_SCANNER {
  LOAD_READER reader;
  LOAD_CHARSET_FOLLOW follow;
  char *buffer;
  size_t size, fill;  // bytes allocated, bytes read
  size_t pos;         // next byte to look at
  bool at_end;        // the reader has nothing more
  load_scan_result failed;  // LOAD_SCAN_STATEMENT while none
  unsigned long line;       // line of buffer[pos]
  unsigned long long consumed;  // script bytes before buffer[0]
  char delimiter[DELIMITER_LEN + 1];
  size_t delimiter_length;
  const char *unfinished;
  unsigned long unfinished_line;

  // Makes at least `count` bytes from pos available unless the script
  // ends first.  False after a failure of the reader or of memory.
  bool need(size_t count) {
    while (fill - pos < count && !at_end) {
      if (fill == size) {
        if (size >= LARGEST_STATEMENT) return fail(LOAD_SCAN_NO_MEMORY);
        size_t grown = size * 2;
        char *bigger = static_cast<char *>(zq_realloc(LOAD_MEMORY_KEY, buffer, grown, 0));
        if (!bigger) return fail(LOAD_SCAN_NO_MEMORY);
        buffer = bigger;
        size = grown;
      }
      ssize_t got = reader.read(reader.context, buffer + fill, size - fill);
      if (got < 0) return fail(LOAD_SCAN_READ_ERROR);
      if (got == 0) at_end = true;
      fill += static_cast<size_t>(got);
    }
    return true;
  }
  bool fail(load_scan_result result) {
    failed = result;
    return false;
  }
  bool more() const { return pos < fill; }
  void step() {
    if (buffer[pos] == '\n') line++;
    pos++;
  }
  // The length of the multi-byte character at pos, or 0 for a single byte.
  // REQUIRES: need(4) was asked.
  size_t multibyte_length() const {
    const CHARSET_INFO *cs = follow.client;
    if (static_cast<unsigned char>(buffer[pos]) < 0x80 || !use_mb(cs)) return 0;
    uint length = zq_ismbchar(cs, buffer + pos, buffer + fill);
    return length > 1 ? length : 0;
  }
  // Steps over one character: a whole multi-byte character, or one byte.
  bool step_character() {
    if (!need(4)) return false;
    size_t length = multibyte_length();
    if (length)
      pos += length;
    else
      step();
    return true;
  }
  bool unfinished_in(const char *what, unsigned long where) {
    unfinished = what;
    unfinished_line = where;
    return fail(LOAD_SCAN_UNFINISHED);
  }
  // Skips to the end of the line (its newline included).
  bool skip_line() {
    for (;;) {
      if (!need(1)) return false;
      if (!more()) return true;
      bool newline = buffer[pos] == '\n';
      if (!step_character()) return false;
      if (newline) return true;
    }
  }
  // After "/*" (pos past it): skips to the end of the comment.
  bool skip_comment(unsigned long opened) {
    for (;;) {
      if (!need(2)) return false;
      if (!more()) return unfinished_in("comment", opened);
      if (buffer[pos] == '*' && pos + 1 < fill && buffer[pos + 1] == '/') {
        pos += 2;
        return true;
      }
      if (!step_character()) return false;
    }
  }
  // At an opening quote: skips to after the closing one.  A doubled quote
  // stays inside; in a string a backslash hides the character after it.
  bool skip_quoted() {
    char quote = buffer[pos];
    unsigned long opened = line;
    pos++;
    for (;;) {
      if (!need(2)) return false;
      if (!more()) return unfinished_in(quote == '`' ? "quoted name" : "string", opened);
      char c = buffer[pos];
      if (c == '\\' && quote != '`') {
        // The backslash hides one byte, never a whole character: a lone
        // lead byte is escaped so that it does not pair with the byte
        // after it.
        step();
        if (!need(1)) return false;
        if (!more()) return unfinished_in("string", opened);
        step();
        continue;
      }
      if (c == quote) {
        if (pos + 1 < fill && buffer[pos + 1] == quote) {
          pos += 2;
          continue;
        }
        pos++;
        return true;
      }
      if (!step_character()) return false;
    }
  }
  // "-- " opens a comment when the second dash is followed by white space,
  // a control character or the end.  REQUIRES: need(3) was asked.
  bool at_dash_comment() const {
    if (buffer[pos] != '-' || pos + 1 >= fill || buffer[pos + 1] != '-') return false;
    return pos + 2 >= fill || static_cast<unsigned char>(buffer[pos + 2]) <= ' ';
  }
  bool at_delimiter() const {
    return fill - pos >= delimiter_length &&
           !memcmp(buffer + pos, delimiter, delimiter_length);
  }
  // At the start of a statement: a DELIMITER line?  Takes it when it is
  // one (and sets the delimiter it names).  REQUIRES: need(10) was asked.
  bool take_delimiter_line(bool *taken) {
    static const char KEYWORD[] = "delimiter";
    constexpr size_t KEYWORD_LEN = sizeof(KEYWORD) - 1;
    *taken = false;
    if (fill - pos < KEYWORD_LEN) return true;
    for (size_t i = 0; i < KEYWORD_LEN; i++)
      if (lower(buffer[pos + i]) != KEYWORD[i]) return true;
    if (fill - pos > KEYWORD_LEN) {
      char after = buffer[pos + KEYWORD_LEN];
      if (after != ' ' && after != '\t' && after != '\n' && after != '\r') return true;
    }
    *taken = true;
    pos += KEYWORD_LEN;
    while (true) {
      if (!need(1)) return false;
      if (!more() || (buffer[pos] != ' ' && buffer[pos] != '\t')) break;
      pos++;
    }
    char named[DELIMITER_LEN + 1];
    size_t length = 0;
    for (;;) {
      if (!need(1)) return false;
      if (!more() || is_blank(buffer[pos])) break;
      if (length < DELIMITER_LEN) named[length++] = buffer[pos];
      pos++;
    }
    if (length) {
      memcpy(delimiter, named, length);
      delimiter_length = length;
    }
    return skip_line();
  }
  // Moves the statement about to be cut to the start of the buffer.
  void compact() {
    if (pos == 0) return;
    consumed += pos;
    memmove(buffer, buffer + pos, fill - pos);
    fill -= pos;
    pos = 0;
  }
  // Skips white space, comments and DELIMITER lines before a statement.
  // False after a failure; *any false at the end of the script.
  bool skip_to_statement(bool *any) {
    *any = false;
    for (;;) {
      compact();
      if (!need(DELIMITER_LEN > 10 ? DELIMITER_LEN : 10)) return false;
      if (!more()) return true;
      char c = buffer[pos];
      if (is_blank(c)) {
        step();
      } else if (c == '#' || at_dash_comment()) {
        if (!skip_line()) return false;
      } else if (c == '/' && pos + 1 < fill && buffer[pos + 1] == '*' &&
                 !(pos + 2 < fill && buffer[pos + 2] == '!')) {
        unsigned long opened = line;
        pos += 2;
        if (!skip_comment(opened)) return false;
      } else {
        bool taken;
        if (!take_delimiter_line(&taken)) return false;
        if (!taken) {
          *any = true;
          return true;
        }
      }
    }
  }
  load_scan_result next(LOAD_STATEMENT *statement) {
    // An empty statement (a delimiter alone) is not sent.
    load_scan_result result;
    do result = cut(statement);
    while (result == LOAD_SCAN_STATEMENT && statement->length == 0);
    return result;
  }
  load_scan_result cut(LOAD_STATEMENT *statement) {
    if (failed != LOAD_SCAN_STATEMENT) return failed;
    bool any;
    if (!skip_to_statement(&any)) return failed;
    if (!any) return failed = LOAD_SCAN_END;
    size_t start = pos;
    unsigned long first_line = line;
    unsigned versioned = 0;
    unsigned long versioned_line = 0;
    for (;;) {
      if (!need(delimiter_length > 4 ? delimiter_length : 4)) return failed;
      if (!more()) {
        if (versioned) unfinished_in("versioned comment", versioned_line);
        else unfinished_in("statement", first_line);
        return failed;
      }
      char c = buffer[pos];
      if (!versioned && at_delimiter()) break;
      if (c == '\'' || c == '"' || c == '`') {
        if (!skip_quoted()) return failed;
      } else if (c == '#' || at_dash_comment()) {
        if (!skip_line()) return failed;
      } else if (c == '/' && pos + 1 < fill && buffer[pos + 1] == '*') {
        if (pos + 2 < fill && buffer[pos + 2] == '!') {
          if (!versioned) versioned_line = line;
          versioned++;
          pos += 3;
        } else {
          unsigned long opened = line;
          pos += 2;
          if (!skip_comment(opened)) return failed;
        }
      } else if (c == '*' && versioned && pos + 1 < fill && buffer[pos + 1] == '/') {
        versioned--;
        pos += 2;
      } else if (!step_character()) {
        return failed;
      }
    }
    size_t end = pos;
    while (end > start && is_blank(buffer[end - 1])) end--;
    pos += delimiter_length;
    statement->text = buffer + start;
    statement->length = end - start;
    statement->line = first_line;
    follow_charset(statement->text, statement->length);
    return LOAD_SCAN_STATEMENT;
  }
  void follow_charset(const char *text, size_t length) { load_charset_follow(&follow, text, length); }
};

LOAD_SCANNER *load_scanner_open(LOAD_READER reader, const CHARSET_INFO *cs) {
  auto *scanner =
      static_cast<LOAD_SCANNER *>(zq_malloc(LOAD_MEMORY_KEY, sizeof(LOAD_SCANNER), ZQ_ZERO_FILL));
  if (!scanner) return nullptr;
  scanner->buffer = static_cast<char *>(zq_malloc(LOAD_MEMORY_KEY, READ_SIZE, 0));
  if (!scanner->buffer) {
    zq_free(scanner);
    return nullptr;
  }
  scanner->reader = reader;
  load_charset_follow_init(&scanner->follow, cs);
  scanner->size = READ_SIZE;
  scanner->failed = LOAD_SCAN_STATEMENT;
  scanner->line = 1;
  scanner->delimiter[0] = ';';
  scanner->delimiter_length = 1;
  return scanner;
}

load_scan_result load_scanner_next(LOAD_SCANNER *scanner, LOAD_STATEMENT *statement) {
  return scanner->next(statement);
}

const char *load_scanner_failure(const LOAD_SCANNER *scanner, unsigned long *line) {
  *line = scanner->unfinished_line;
  return scanner->unfinished;
}

const CHARSET_INFO *load_scanner_charset(const LOAD_SCANNER *scanner) {
  return scanner->follow.client;
}

unsigned long long load_scanner_offset(const LOAD_SCANNER *scanner) {
  return scanner->consumed + scanner->pos;
}

void load_scanner_close(LOAD_SCANNER *scanner) {
  if (!scanner) return;
  zq_free(scanner->buffer);
  zq_free(scanner);
}
