/*
  The character-set registry (zqsys/charset*.cc): every collation by number,
  the lookups by number, collation name and character-set name, the
  character-set directory, and the collations added from XML definition
  files there.  The records themselves and their operations are the
  strings/ library's (zq_ctype.h).

  The registry initialises a record lazily on its first lookup; it owns the
  table and the lock that guards the one-time set-up.
*/
#ifndef ZQ_CHARSET_INCLUDED
#define ZQ_CHARSET_INCLUDED

#include "zq_ctype.h"

/* Fills a loader with the runtime defaults: the process-lifetime arena and
   the instrumented heap, both reporting failures; a reporter that discards
   warnings; and the registry's own add_collation. */
void zq_charset_loader_init_zqsys(ZQ_CHARSET_LOADER *loader);

/* ---------------------------------------------------------------------
   Registry (zqsys/charset*.cc).  Every lookup runs the one-time
   initialisation first.  flags is the zqf word; only ZQ_REPORT_ERROR (16)
   matters: a failed lookup then reports message 22 or 28 naming the
   "Index.xml" path of the character-set directory.
   --------------------------------------------------------------------- */

/* All collations by number (null = none). */
extern CHARSET_INFO *all_charsets[ZQ_ALL_CHARSETS_SIZE];
/* latin1_swedish_ci unless the program changes it. */
extern CHARSET_INFO *default_charset_info;
/* Character-set directory given on the command line, or null. */
extern char *charsets_dir;

/* The collation numbered cs_number, initialised, or null.  The number of
   default_charset_info is answered without initialising anything. */
const CHARSET_INFO *get_charset(uint cs_number, zqf flags);
/* By collation name (case-insensitive; "utf8mb3_" aliases "utf8_"). */
const CHARSET_INFO *get_charset_by_name(const char *cs_name, zqf flags);
const CHARSET_INFO *zq_collation_get_by_name(ZQ_CHARSET_LOADER *loader,
                                             const char *name, zqf flags);
/* By set name (case-insensitive; "utf8mb3" aliases "utf8"): the first
   collation whose state shares a bit with cs_flags (CS_STATE_PRIMARY,
   CS_STATE_BINSORT). */
const CHARSET_INFO *get_charset_by_csname(const char *cs_name, uint cs_flags,
                                          zqf flags);
const CHARSET_INFO *zq_charset_get_by_name(ZQ_CHARSET_LOADER *loader,
                                           const char *name, uint cs_flags,
                                           zqf flags);
/* Numbers only (0 when unknown); the collation is not initialised. */
uint get_charset_number(const char *charset_name, uint cs_flags);
uint get_collation_number(const char *name);
/* The collation's name, or "?". */
const char *get_charset_name(uint charset_number);
/* True when both are the same record or belong to the same set. */
bool zq_charset_same(const CHARSET_INFO *cs1, const CHARSET_INFO *cs2);
/* Look up without reporting; *cs = the result or the default; true when
   the default was used. */
bool resolve_charset(const char *cs_name, const CHARSET_INFO *default_cs,
                     const CHARSET_INFO **cs);
bool resolve_collation(const char *cl_name, const CHARSET_INFO *default_cl,
                       const CHARSET_INFO **cl);
/* Writes the character-set directory, ending with "/", into buf (FN_REFLEN
   bytes); returns buf. */
char *get_charsets_dir(char *buf);
/* Marks the registry uninitialised (called by zq_end). */
void free_charsets();

/* Reads a definition file and hands its collations to the loader; false on
   success.  A missing or oversized file gives true (reported only through
   the file functions when flags asks); malformed text prints one
   "Error while parsing" message. */
zq_bool zq_read_charset_file(ZQ_CHARSET_LOADER *loader, const char *filename,
                             zqf flags);
/* Parses definition text; false on success, else the message is in
   loader->error. */
zq_bool zq_parse_charset_xml(ZQ_CHARSET_LOADER *loader, const char *buf,
                             size_t len);

#endif  // ZQ_CHARSET_INCLUDED
