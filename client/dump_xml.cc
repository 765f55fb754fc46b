/*
  XML output of vexdbdump: the writers that turn comments (and, with the
  XML dump, structure and rows) into elements of the one XML document.
*/
#include "dump_xml.h"

void print_xml_comment(FILE *file, size_t length, const char *text) {
  fputs("<!-- ", file);
  for (const char *end = text + length; text < end; text++) {
    if (*text == '-' && text + 1 < end && text[1] == '-') continue;
    fputc(*text, file);
  }
  fputs(" -->\n", file);
}
