/*
  Selection of what vexdbdump dumps: every database, the tables of one
  database, or named tables, in the per-database order of definitions,
  rows, triggers, events and routines.

  Dumping table structure and rows is not built yet: these steps select
  nothing and report success, so a run writes header and footer only.
*/
#include "dump_steps.h"

int dump_all_databases() { return 0; }

int dump_all_tables_in_db(const char *) { return 0; }

int dump_selected_tables(const char *, char **, int) { return 0; }
