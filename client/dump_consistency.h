/*
  Statement writers shared by the replication and tablespace steps of
  vexdbdump, and the small decisions of the consistency steps that can be
  checked without a server.

  The replication coordinates, GTID sets and tablespace definitions are
  copied from server replies into the dump.  Whatever the server sent, it
  must not be able to add a statement of its own to the script: string
  values become escaped literals, identifiers are quoted, and a value that
  stands for a number or a keyword is written bare only when it is one plain
  token.
*/
#ifndef DUMP_CONSISTENCY_INCLUDED
#define DUMP_CONSISTENCY_INCLUDED

#include <cstddef>

#include "dump_text.h"
#include "vexdb.h"

// Writes a finished statement text (one or more lines) to md_result_file.
// In an SQL dump it is written as it is; in XML mode, where a bare
// statement has no place, it goes into an XML comment (without the
// newlines at its start and end), so the document stays well-formed.  Ends
// with check_io.
void write_dump_statement(const QueryText &statement);

// Appends a server value that stands for a number or a keyword (a log
// position, a port, a size, an engine name): as it is when its `length`
// bytes are one or more ASCII letters and digits, otherwise as an escaped
// string literal.  A null value appends NULL.
void append_server_token(QueryText &statement, const char *value, size_t length);

// Appends the value as an escaped string literal; a null value is the
// empty literal.
void append_value_literal(QueryText &statement, const char *value, size_t length);

// Appends `length` bytes of `text` escaped for the inside of a
// single-quoted literal (the quotes are not added), in the connection
// character set.  Newlines stay newlines, so a value of several lines keeps
// its lines.  REQUIRES: vexdb is connected.
void append_escaped_lines(QueryText &statement, const char *text, size_t length);

// True when the value of gtid_mode means that the server has GTIDs: any
// value but exactly "OFF" (the permissive modes count as on).  A missing
// value counts as off.
bool gtid_mode_is_on(const char *value);

// True when the dump leaves out part of the server: --databases given,
// --all-databases not given, or not all of triggers, routines and events
// dumped.
bool is_partial_dump();

#endif  // DUMP_CONSISTENCY_INCLUDED
