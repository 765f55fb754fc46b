/*
  Pieces of the character-set registry shared by its sources in zqsys/ and
  by nothing else: the list of compiled collations, the lookups that run
  inside the one-time initialisation (and so must not trigger it), and the
  small XML scanner of definition files.
*/
#ifndef ZQSYS_CHARSET_PRIV_INCLUDED
#define ZQSYS_CHARSET_PRIV_INCLUDED

#include <cstddef>

#include "zq_charset.h"

/* Every compiled collation (zqsys/charset_list.cc). */
extern CHARSET_INFO *const zq_compiled_charsets[];
extern const size_t zq_compiled_charsets_count;

/* The registry's own add_collation, the loader default.  A loaded
   collation already handed out (CS_STATE_READY) is left as it is.  A
   record without a collation name but with a set name carries the byte
   tables of a set element: every loaded collation of that set takes them.
   A definition of another set at the number of a compiled collation not
   yet handed out takes the slot over; the compiled record is unchanged.
   Returns 0, or 1 when memory ran out. */
int zq_add_collation(CHARSET_INFO *cs);

/* Whether two set or collation names are the same name: latin1
   case-insensitive, as every lookup by name compares them. */
inline bool zq_charset_same_name(const char *a, const char *b) {
  return zq_strcasecmp(&zq_charset_latin1, a, b) == 0;
}

/* Number of the first registered collation with this name (latin1
   case-insensitive), 0 when none; no initialisation. */
uint zq_find_collation_number(const char *name);

/* Writes the character-set directory followed by file into buf
   (FN_REFLEN + 32 bytes). */
void zq_charset_path(char *buf, const char *file);

/* ---- XML scanner ------------------------------------------------------- */

/* Callbacks of the scanner: every one receives the full path of the
   element or attribute ("charsets/charset/name"); 0 to go on, non-zero to
   stop (the callback then leaves its message in the scanner's error). */
struct ZQ_XML_PARSER {
  char error[ZQ_CHARSET_ERROR_SIZE];
  const char *beg;  /* the text */
  const char *cur;  /* scan position */
  const char *end;
  char attr[256];   /* current path */
  size_t attr_len;
  void *user_data;
  int (*enter)(ZQ_XML_PARSER *st, const char *path, size_t len);
  int (*value)(ZQ_XML_PARSER *st, const char *path, size_t len,
               const char *text, size_t text_len);
  int (*leave)(ZQ_XML_PARSER *st, const char *path, size_t len);
};

/* Scans [buf, buf + len); false on success, else st->error holds the
   message and st->cur the position of the fault. */
zq_bool zq_xml_parse(ZQ_XML_PARSER *st, const char *buf, size_t len);

#endif  // ZQSYS_CHARSET_PRIV_INCLUDED
