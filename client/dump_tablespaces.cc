/*
  Tablespaces of vexdbdump: CREATE TABLESPACE and ALTER TABLESPACE
  statements read from the server's catalogue, for all tablespaces or those
  used by the dumped databases or tables.

  Not built yet: these steps write nothing and report success.
*/
#include "dump_steps.h"

int dump_all_tablespaces() { return 0; }

int dump_tablespaces_for_tables(const char *, char **, int) { return 0; }

int dump_tablespaces_for_databases(char **) { return 0; }
