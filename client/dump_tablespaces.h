/*
  Tablespaces of vexdbdump: the pieces of the tablespace step that can be
  checked without a server.  The steps themselves are declared in
  dump_steps.h.
*/
#ifndef DUMP_TABLESPACES_INCLUDED
#define DUMP_TABLESPACES_INCLUDED

#include <cstddef>

// Finds the undo buffer size in an EXTRA value of INFORMATION_SCHEMA.FILES
// ("CLUSTER_NODE=1;UNDO_BUFFER_SIZE=8388608;..."): the text after
// "UNDO_BUFFER_SIZE=" up to the next ";" or the end.  Returns false when
// extra is null or has no such entry or an empty one; otherwise sets *size
// and *length.
bool find_undo_buffer_size(const char *extra, const char **size, size_t *length);

// Dumps the logfile groups and tablespaces whose rows pass `filter` (a
// condition text appended to the queries, null for all).  0 on success, 1
// when a query failed (reported).
int dump_tablespaces(const char *filter);

#endif  // DUMP_TABLESPACES_INCLUDED
