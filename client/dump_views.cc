/*
  The view pass of vexdbdump: after the tables of every dumped database,
  each view's placeholder table is replaced by the view itself.

  Not built yet; no view is ever met (seen_views stays false), so the run
  sequence does not call this pass.
*/
#include "dump_steps.h"

int dump_all_views_in_db(const char *) { return 0; }
