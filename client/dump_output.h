/*
  Output stream and SQL text helpers of vexdbdump.

  Every byte of the dump goes through a stdio stream: md_result_file, or in
  tab mode one ".sql" file per table.  These helpers fix the shape of that
  output where it does not depend on the object being dumped: header and
  footer, comments, identifier and LIKE quoting, string literals, names
  inside comment lines, hexadecimal values, the write check, the per-table
  files of tab mode and the session's result character set.  The other
  steps of the dump call them and never quote or escape on their own.
*/
#ifndef DUMP_OUTPUT_INCLUDED
#define DUMP_OUTPUT_INCLUDED

#include <cstddef>
#include <cstdio>

#include "vexdb.h"

// Called after each block of output: when the stream's error indicator is
// set (or errno is EIO), ends the process through die with status 5 and
// "Got errno %d on write".
void check_io(FILE *file);

// The dump header (XML prolog in XML mode; nothing with --compact).
// db_name may be null.  Ends with check_io.
void write_header(FILE *file, const char *db_name);

// The dump footer (closing element in XML mode; nothing with --compact).
// Ends with check_io.
void write_footer(FILE *file);

// Formats into a 2048-byte buffer (longer text is cut) and writes it when
// comments are on or is_error is true; in XML mode as an XML comment.
// Ends with check_io.
void print_comment(FILE *file, bool is_error, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Size of a buffer that quote_name may fill for a name of `length` bytes.
constexpr size_t quote_name_buffer_size(size_t length) { return length * 2 + 3; }

// While set, quote_name quotes with backticks whatever the compatible modes
// ask (the triggers are written so).  Per thread: a worker of --parallel
// writing triggers does not change the quoting of another.
extern thread_local bool backtick_quotes_only;

// Returns `name` itself when it may go unquoted (force false, --quote-names
// off, only letters, digits, "_" and "$"); otherwise `buffer` holding the
// name between quote characters (double quotes under an ANSI-quote mode
// unless backtick_quotes_only, else backticks) with every quote character
// inside doubled.  REQUIRES: buffer holds quote_name_buffer_size(strlen(name))
// bytes.
// The name is read character by character in the connection's set
// (charset_info): a quote byte that is the second byte of a character is
// part of it and is not doubled.
const char *quote_name(const char *name, char *buffer, bool force);
// The same for a name in the character set `cs`.
const char *quote_name_in(const CHARSET_INFO *cs, const char *name, char *buffer, bool force);

// Size of a buffer that quote_for_like may fill for a name of `length` bytes.
constexpr size_t quote_for_like_buffer_size(size_t length) { return length * 4 + 3; }

// Returns `buffer` holding `name` as a single-quoted LIKE pattern that
// matches the name literally ("\" becomes "\\\\"; "'", "_", "%" get a
// backslash).  The name is read character by character in the connection's
// set (charset_info): a multi-byte character is copied whole, and a byte
// that would begin one without its character gets a backslash.
// REQUIRES: buffer holds quote_for_like_buffer_size bytes.
char *quote_for_like(const char *name, char *buffer);

// Returns the text to print for `name` inside a "-- " comment line: every
// newline is followed by "-- ".  A null name gives "".  The result is a
// static buffer of the calling thread, overwritten by its next call, unless
// *freemem is set: then it is a heap buffer the caller frees with zq_free.
char *fix_identifier_with_newline(const char *name, bool *freemem);

// Writes `text` (length bytes) as a single-quoted string literal, escaped
// for the connection character set.  Ends with check_io.
void unescape(FILE *file, const char *text, size_t length);

// Writes " <prefix><value>" for the first column of `row` named `name`
// whose value is present, non-empty and not "0" (through unescape when
// string_value is true); writes nothing when there is none.
void print_value(FILE *file, VEXDB_RES *result, VEXDB_ROW row, const char *prefix, const char *name,
                 bool string_value);

// Writes each byte as two upper-case hexadecimal digits (the caller writes
// any "0x").  Ends with check_io.
void print_blob_as_hex(FILE *file, const char *bytes, size_t length);

// Builds into `to` (FN_REFLEN bytes) the name of a tab-mode file of table
// `table` in directory `dir` (ending in "/") with `extension`.  The table
// name is encoded so that it is always one plain file name inside `dir`:
// every byte other than an ASCII letter or digit, "_", "$", or a byte of 128
// or above, is written as "@" and four lower-case hex digits of its value
// (so "/" is "@002f", "." is "@002e", "@" is "@0040").  The encoding is
// reversible.  Returns false when the result would not fit a file name.
bool tab_file_name(char *to, const char *table, const char *dir, const char *extension);

// Opens the ".sql" file of a table or view in the --tab directory with the
// open flags given (O_WRONLY|O_CREAT|O_TRUNC or O_WRONLY|O_APPEND).
// Returns the stream, or null after the failure has been reported and
// status 2 recorded (through maybe_exit: the run ends unless --force).
FILE *open_sql_file_for_table(const char *table, int flags);

// Sets the session's result character set.  Returns 0 on success or when
// the server cannot switch it; non-zero when the statement failed, after
// reporting it through maybe_die with status 2.
int switch_character_set_results(VEXDB *connection, const char *charset_name);
// Size of the statement of switch_character_set_results.
constexpr size_t CHARSET_STATEMENT_SIZE = 1536;
// Writes that statement for charset_name into query (size bytes); returns
// its length.
size_t character_set_results_statement(char *query, size_t size, const char *charset_name);

// Finds `token` in `text` without regard to letter case (latin1).  Returns
// the position just after its first occurrence, or null.
const char *zq_case_str(const char *text, size_t length, const char *token, size_t token_length);

#endif  // DUMP_OUTPUT_INCLUDED
