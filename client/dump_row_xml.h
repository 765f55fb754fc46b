/*
  The row path of XML mode: a table row as a row element with one field
  element per data column, rendered at a cursor like the SQL row texts of
  dump_row_text.h, so that a row costs no stdio call and the rows of a
  table can be rendered on several threads.
*/
#ifndef DUMP_ROW_XML_INCLUDED
#define DUMP_ROW_XML_INCLUDED

#include <cstddef>

#include "dump_row_text.h"
#include "vexdb.h"

// The start tags of a table's field elements, made once per table so
// that a row costs no quoting of column names: for each column the plain
// start tag, the start tag of a value in hexadecimal, and the whole
// element of a null value.  The XML writers themselves write them into a
// memory stream, so the bytes are theirs exactly.  Read-only once made.
class XmlFieldTags {
 public:
  enum kind { PLAIN, HEX, NIL, KINDS };

  XmlFieldTags(const VEXDB_FIELD *fields, unsigned columns);
  ~XmlFieldTags();
  XmlFieldTags(const XmlFieldTags &) = delete;
  XmlFieldTags &operator=(const XmlFieldTags &) = delete;

  // Writes the tag of `column` at `to`; returns the end.
  char *put(char *to, unsigned column, kind tag) const;
  // The longest of the tags.
  size_t longest() const { return longest_; }

 private:
  char *text_ = nullptr;
  size_t size_ = 0;
  size_t longest_ = 0;
  long *bounds_ = nullptr;  // where each tag starts in text_, and the end
};

// The most bytes put_xml_row writes for this row.
size_t xml_row_room(const ROW_LAYOUT *layout, const XmlFieldTags &tags,
                    const unsigned long *lengths);

// Writes one row element at `to`; utf8 is document_is_utf8().  REQUIRES:
// `to` has xml_row_room bytes.  Returns the end of what was written.
char *put_xml_row(char *to, const ROW_LAYOUT *layout, const XmlFieldTags &tags, bool utf8,
                  VEXDB_ROW row, const unsigned long *lengths);

#endif  // DUMP_ROW_XML_INCLUDED
