/*
  XML output of vexdbdump: the writers that turn comments, structure rows
  and table rows into elements of the one XML document.
*/
#include "dump_xml.h"

#include <cstdarg>
#include <cstring>

#include "dump_output.h"

void print_quoted_xml(FILE *file, const char *text, size_t length, bool attribute_name) {
  const char *end = text + length;
  const char *plain = text;
  for (; text < end; text++) {
    const char *entity;
    switch (*text) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case ' ':
        if (!attribute_name) continue;
        entity = "_";
        break;
      default:
        continue;
    }
    fwrite(plain, 1, text - plain, file);
    fputs(entity, file);
    plain = text + 1;
  }
  fwrite(plain, 1, end - plain, file);
  check_io(file);
}

void print_xml_tag(FILE *file, const char *line_start, const char *line_end, const char *tag, ...) {
  fputs(line_start, file);
  fputc('<', file);
  fputs(tag, file);
  va_list args;
  va_start(args, tag);
  while (const char *attribute = va_arg(args, const char *)) {
    const char *value = va_arg(args, const char *);
    fputc(' ', file);
    fputs(attribute, file);
    fputc('"', file);
    print_quoted_xml(file, value, strlen(value), false);
    fputc('"', file);
  }
  va_end(args);
  fputc('>', file);
  fputs(line_end, file);
  check_io(file);
}

void print_xml_null_tag(FILE *file, const char *line_start, const char *attribute_name,
                        const char *value, const char *line_end) {
  fputs(line_start, file);
  fputs("<field ", file);
  fputs(attribute_name, file);
  fputc('"', file);
  print_quoted_xml(file, value, strlen(value), false);
  fputs("\" xsi:nil=\"true\" />", file);
  fputs(line_end, file);
  check_io(file);
}

void print_xml_row(FILE *file, const char *row_name, VEXDB_RES *result, VEXDB_ROW *row,
                   const char *statement_column) {
  const unsigned long *lengths = vexdb_fetch_lengths(result);
  const char *statement = nullptr;
  size_t statement_length = 0;
  fprintf(file, "\t\t<%s", row_name);
  vexdb_field_seek(result, 0);
  for (unsigned i = 0; const VEXDB_FIELD *field = vexdb_fetch_field(result); i++) {
    const char *value = (*row)[i];
    if (!value) continue;
    if (statement_column && !strcmp(field->name, statement_column)) {
      statement = value;
      statement_length = lengths[i];
      continue;
    }
    fputc(' ', file);
    print_quoted_xml(file, field->name, field->name_length, true);
    fputs("=\"", file);
    print_quoted_xml(file, value, lengths[i], false);
    fputc('"', file);
  }
  if (statement_length) {
    fputs(">\n", file);
    print_xml_cdata(file, statement, statement_length);
    fprintf(file, "\t\t</%s>\n", row_name);
  } else {
    fputs(" />\n", file);
  }
  check_io(file);
}

void print_xml_cdata(FILE *file, const char *text, size_t length) {
  static const char END[] = "]]>";
  fputs("<![CDATA[\n", file);
  const char *end = text + length;
  const char *plain = text;
  for (const char *p = text; p + 3 <= end; p++) {
    if (memcmp(p, END, 3)) continue;
    fwrite(plain, 1, p - plain, file);
    fputs("]]]]><![CDATA[>", file);
    plain = p + 3;
    p += 2;
  }
  fwrite(plain, 1, end - plain, file);
  fputs("\n]]>\n", file);
  check_io(file);
}

void print_xml_comment(FILE *file, size_t length, const char *text) {
  fputs("<!-- ", file);
  for (const char *end = text + length; text < end; text++) {
    if (*text == '-' && text + 1 < end && text[1] == '-') continue;
    fputc(*text, file);
  }
  fputs(" -->\n", file);
}
