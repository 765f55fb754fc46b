/*
  Row elements of XML mode, rendered at a cursor.
*/
#include "dump_row_xml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_xml.h"

XmlFieldTags::XmlFieldTags(const VEXDB_FIELD *fields, unsigned columns) {
  FILE *tags = open_memstream(&text_, &size_);
  bounds_ = static_cast<long *>(malloc(sizeof(long) * (columns * KINDS + 1)));
  if (!tags || !bounds_) die_out_of_memory();
  size_t count = 0;
  for (unsigned i = 0; i < columns; i++) {
    const char *name = fields[i].name;
    bounds_[count++] = ftell(tags);
    print_xml_tag(tags, "\t\t", "", "field", "name=", name, nullptr);
    bounds_[count++] = ftell(tags);
    print_xml_tag(tags, "\t\t", "", "field", "name=", name, "xsi:type=", "xs:hexBinary", nullptr);
    bounds_[count++] = ftell(tags);
    print_xml_null_tag(tags, "\t\t", "name=", name, "\n");
  }
  bounds_[count++] = ftell(tags);
  // A memory stream that could not grow has lost bytes.
  bool short_of_memory = ferror(tags) != 0;
  if (fclose(tags) || short_of_memory) die_out_of_memory();
  for (size_t k = 0; k + 1 < count; k++)
    longest_ = std::max(longest_, static_cast<size_t>(bounds_[k + 1] - bounds_[k]));
}

XmlFieldTags::~XmlFieldTags() {
  free(text_);
  free(bounds_);
}

char *XmlFieldTags::put(char *to, unsigned column, kind tag) const {
  size_t k = column * KINDS + tag;
  size_t length = static_cast<size_t>(bounds_[k + 1] - bounds_[k]);
  memcpy(to, text_ + bounds_[k], length);
  return to + length;
}

namespace {

char *put_text(char *to, const char *text, size_t length) {
  memcpy(to, text, length);
  return to + length;
}

}  // namespace

size_t xml_row_room(const ROW_LAYOUT *layout, const XmlFieldTags &tags,
                    const unsigned long *lengths) {
  size_t room = 32;
  for (unsigned i = 0; i < layout->columns; i++)
    room += tags.longest() + xml_value_room(lengths[i]) + 16;
  return room;
}

char *put_xml_row(char *to, const ROW_LAYOUT *layout, const XmlFieldTags &tags, bool utf8,
                  VEXDB_ROW row, const unsigned long *lengths) {
  to = put_text(to, "\t<row>\n", 7);
  for (unsigned i = 0; i < layout->columns; i++) {
    dump_value_class value_class = layout->classes[i];
    if (value_class == VALUE_SKIPPED) continue;
    if (!row[i]) {
      to = tags.put(to, i, XmlFieldTags::NIL);
      continue;
    }
    const char *value = row[i];
    const size_t length = lengths[i];
    bool number = value_class == VALUE_NUMBER || value_class == VALUE_OLD_DECIMAL;
    // A number is quoted like any text, so that a value the server sent
    // in a numeric column can never break the document.
    if (number && zq_isalpha(charset_info, static_cast<uchar>(value[0]))) {
      to = put_text(tags.put(to, i, XmlFieldTags::PLAIN), "NULL", 4);
    } else if (number) {
      // A number with bytes XML cannot hold keeps its element, with a
      // replacement in place of each such byte.
      char *start = tags.put(to, i, XmlFieldTags::PLAIN);
      to = put_xml_value(start, value, length, utf8);
      if (!to) to = put_xml_replaced(start, value, length, utf8);
    } else {
      // A value that XML cannot carry as text is written in hexadecimal.
      char *text = nullptr;
      if (!length || !(value_class == VALUE_BINARY && layout->hex_blob))
        text = put_xml_value(tags.put(to, i, XmlFieldTags::PLAIN), value, length, utf8);
      if (text) {
        to = text;
      } else {
        to = tags.put(to, i, XmlFieldTags::HEX);
        to += zq_hex_upper(to, value, length);
      }
    }
    to = put_text(to, "</field>\n", 9);
  }
  return put_text(to, "\t</row>\n", 8);
}
