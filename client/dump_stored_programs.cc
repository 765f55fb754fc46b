/*
  Stored programs of vexdbdump: each table's triggers and each database's
  events and routines, written under the settings they were created with.

  Not built yet: these steps write nothing and report success.
*/
#include "dump_steps.h"

int dump_triggers_for_table(const char *, const char *) { return 0; }

int dump_events_for_db(const char *) { return 0; }

int dump_routines_for_db(const char *) { return 0; }
