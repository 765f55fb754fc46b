/*
  The view pass of vexdbdump: after the tables of every dumped database,
  each view's placeholder is replaced by the view itself.

  Not built yet: the table pass writes the placeholders, and these steps
  write nothing more and report success.
*/
#include "dump_steps.h"

int get_view_structure(const char *, const char *) { return 0; }

int dump_all_views_in_db(const char *) { return 0; }
