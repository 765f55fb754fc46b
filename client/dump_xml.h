/*
  XML output of vexdbdump.  The XML writers of the dump live here; the run
  sequence and the comment writer need only the comment form so far.
*/
#ifndef DUMP_XML_INCLUDED
#define DUMP_XML_INCLUDED

#include <cstddef>
#include <cstdio>

// Writes "<!-- ", the text (length bytes) with every "-" that is followed
// by another "-" left out, so that no "--" can end the comment early, then
// " -->\n".
void print_xml_comment(FILE *file, size_t length, const char *text);

#endif  // DUMP_XML_INCLUDED
