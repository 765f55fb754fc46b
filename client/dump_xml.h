/*
  XML output of vexdbdump: the writers that turn comments, structure rows,
  and table rows into elements of the one XML document.  Every writer ends
  with check_io.  A byte that no XML document may hold (a C0 control other
  than tab, newline and carriage return, and with a UTF-8 connection
  character set a byte outside a well-formed character) is written as
  U+FFFD, or "?" outside UTF-8, so the document stays well-formed.
*/
#ifndef DUMP_XML_INCLUDED
#define DUMP_XML_INCLUDED

#include <cstddef>
#include <cstdio>

#include "vexdb.h"

// True when the text (length bytes) holds only characters an XML document
// may hold, so the writers below would write it unchanged but for the
// entities.  The row path writes a value for which it is false in
// hexadecimal instead.
bool xml_text_is_clean(const char *text, size_t length);

// The most bytes put_xml_value writes for `length` bytes of text.
constexpr size_t xml_value_room(size_t length) { return length * 6; }

// Whether the document's text is UTF-8: the connection character set is
// one of the UTF-8 sets.  The row path asks once per table.
bool document_is_utf8();

// The row path's writer of a value: checks and escapes in one pass,
// writing at `to` what print_quoted_xml would write for it.  Returns the
// end of what was written, or null when the text is not clean (see
// xml_text_is_clean; the bytes at `to` are then scratch).  REQUIRES: `to`
// has xml_value_room(length) bytes; utf8 is document_is_utf8().
char *put_xml_value(char *to, const char *text, size_t length, bool utf8);

// The row path's writer of text that is not clean: writes at `to` what
// print_quoted_xml (attribute_name false) writes for it, a replacement in
// place of each byte XML cannot hold.  REQUIRES: `to` has
// xml_value_room(length) bytes.  Returns the end of what was written.
char *put_xml_replaced(char *to, const char *text, size_t length, bool utf8);

// Writes the text (length bytes) with "&", "<", ">" and the double quote as
// entities and the carriage return as "&#13;" (a reader would make a bare
// one a newline); with attribute_name, a space is written as "_".
// Apostrophes, tab and newline are written unchanged.
void print_quoted_xml(FILE *file, const char *text, size_t length, bool attribute_name);

// Writes line_start, "<", the tag, then for each pair of attribute name
// (callers include the "=", as in "name=") and value " name\"value\"" with
// the value quoted; the list of pairs ends with a null name; then ">" and
// line_end.
void print_xml_tag(FILE *file, const char *line_start, const char *line_end, const char *tag, ...);

// Writes line_start "<field " name "\"value\" xsi:nil=\"true\" />" line_end.
void print_xml_null_tag(FILE *file, const char *line_start, const char *attribute_name,
                        const char *value, const char *line_end);

// One result row as the element "\t\t<row_name .../>": each present column
// becomes an attribute named after the column (spaces as "_"); the column
// named statement_column (if given) becomes CDATA content instead, and a
// null or empty statement leaves the element empty (" />").
void print_xml_row(FILE *file, const char *row_name, VEXDB_RES *result, VEXDB_ROW *row,
                   const char *statement_column);

// Writes the text (length bytes) as a CDATA section, "]]>" split so that it
// cannot end the section.
void print_xml_cdata(FILE *file, const char *text, size_t length);

// Writes "<!-- ", the text (length bytes) with every "-" that is followed
// by another "-" left out, so that no "--" can end the comment early, then
// " -->\n".
void print_xml_comment(FILE *file, size_t length, const char *text);

// Writes a statement text (length bytes) as an XML comment without the
// newlines at its start and end: in XML mode a bare statement would be
// text of the enclosing element.
void print_xml_statement(FILE *file, const char *text, size_t length);

// Writes a statement line of the dump made from `format` with one "%s"
// filled by `name`: outside XML mode as it is; in XML mode through
// print_xml_statement (cut at 2047 bytes).  Used for the SQL lines that
// options given after --xml switch back on and for the lines written
// whether comments are on or not.
void print_statement_line(FILE *file, const char *format, const char *name);

#endif  // DUMP_XML_INCLUDED
