/*
  The text work of the view pass of vexdbdump: a view's CREATE text split
  into version comments, so that servers that do not know the ALGORITHM,
  DEFINER/SQL SECURITY or CHECK OPTION clauses skip them.  The steps
  themselves (get_view_structure, dump_all_views_in_db) are declared in
  dump_steps.h.
*/
#ifndef DUMP_VIEWS_INCLUDED
#define DUMP_VIEWS_INCLUDED

#include <cstddef>

#include "zq_sys.h"

// Replaces the first occurrence of `search` (search_length bytes) in str by
// `replacement`.  Returns 1, leaving str unchanged, when search does not
// occur; 0 otherwise.  Memory failures end the run through die.
int replace(DYNAMIC_STRING *str, const char *search, size_t search_length,
            const char *replacement, size_t replacement_length);

// Rewrites a view's CREATE text, meant to stand inside "/*!50001 ... */",
// with the view's metadata from the information schema:
// - unless check_option is "NONE" (or null), the last "WITH <check_option>
//   CHECK OPTION" (the clause that ends the text) begins a version comment
//   of its own for 50002;
// - the first "DEFINER=<user>@<host> SQL SECURITY <security_type>", with
//   user and host quoted as the dump quotes names, is put in a version
//   comment of its own for 50013, and what follows it in one for 50001.
// A clause written differently from those texts stays as it is.
void cover_view_clauses(DYNAMIC_STRING *text, const char *check_option, const char *definer,
                        const char *security_type);

#endif  // DUMP_VIEWS_INCLUDED
