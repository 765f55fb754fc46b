/*
  The statement scanner of vexdbload: cuts a script into the statements a
  server is sent, one at a time, reading the script through a reader in
  pieces so that memory holds the statement being cut and no more.

  Statements end at the delimiter (";" until a DELIMITER line names
  another), except inside quoted strings ('...' and "..." with backslash
  escapes and doubled quotes), backquoted names (doubled backquotes),
  comments ("-- " and "#" to the end of the line, "/" "*" ... "*" "/") and
  versioned comments ("/" "*" "!" ... "*" "/", which are statement text and
  are sent as they are).  Comments and white space between statements are
  not sent; a DELIMITER line is only one at the start of a statement.
  Multi-byte text is walked a character at a time in the script's
  character set, so that no trail byte of a multi-byte character is taken
  for a quote or an escape (a backslash itself hides the one byte after
  it, so an escaped lead byte stands alone); the set follows the script's own SET NAMES and
  character_set_client statements (see load_charset_follow.h).
*/
#ifndef LOAD_SCANNER_INCLUDED
#define LOAD_SCANNER_INCLUDED

#include <sys/types.h>

#include <cstddef>

#include "zq_charset.h"

// Where the scanner takes the script's bytes from: read fills at most
// `size` bytes at `to` and returns how many, 0 at the end, -1 on a failure
// (the reader keeps its own account of why).
struct LOAD_READER {
  ssize_t (*read)(void *context, char *to, size_t size);
  void *context;
};

// A statement as it is sent: its text without the delimiter and the white
// space around it, and the line of the script it starts on (from 1).  The
// text stays valid until the next call of load_scanner_next.
struct LOAD_STATEMENT {
  const char *text;
  size_t length;
  unsigned long line;
};

enum load_scan_result {
  LOAD_SCAN_STATEMENT,   // *statement holds the next statement
  LOAD_SCAN_END,         // the script ended after its last statement
  LOAD_SCAN_UNFINISHED,  // the script ends inside a statement (see load_scanner_failure)
  LOAD_SCAN_READ_ERROR,  // the reader failed
  LOAD_SCAN_NO_MEMORY    // a statement does not fit into memory
};

struct LOAD_SCANNER;

// A scanner reading through `reader`, starting in the character set `cs`
// (which is not released).  Null when there is no memory for it.
LOAD_SCANNER *load_scanner_open(LOAD_READER reader, const CHARSET_INFO *cs);

// Cuts the next statement.  After anything but LOAD_SCAN_STATEMENT every
// further call returns the same.
load_scan_result load_scanner_next(LOAD_SCANNER *scanner, LOAD_STATEMENT *statement);

// After LOAD_SCAN_UNFINISHED: what the script ends inside ("string",
// "quoted name", "comment", "versioned comment" or "statement") and the
// line where that began.
const char *load_scanner_failure(const LOAD_SCANNER *scanner, unsigned long *line);

// The character set the next statement is scanned in.
const CHARSET_INFO *load_scanner_charset(const LOAD_SCANNER *scanner);

// Bytes of the script taken up by the statements returned so far (with
// the comments and white space before them).
unsigned long long load_scanner_offset(const LOAD_SCANNER *scanner);

void load_scanner_close(LOAD_SCANNER *scanner);

#endif  // LOAD_SCANNER_INCLUDED
