/*
  Statements sent ahead of the replies they do not depend on.

  Most statements of a table do not need the reply of the one before them
  to be written: their text is known from the options and the names alone.
  The per-table code announces such a group with send_ahead(); the group
  goes out at once (one write on a plain connection), and every statement
  the dump then runs through dump_query()/dump_real_query() takes the
  reply of the next announced statement when it is that statement, instead
  of sending it again.  On the successful path the server so sees the same
  statements in the same order, and the dump reads the same replies, only
  without a wait between them.

  A statement that differs from the next announced one (the path turned
  after a failure), or any other command (through the wrappers below),
  first reads and drops the replies of the announced statements left:
  those statements ran on the server all the same.  That is why only
  harmless statements are announced: reads, and session settings that the
  path after a failure sets again.  Nothing they return is used.

  One group per thread at a time: each connection of the dump belongs to
  one thread (the main one, or a worker of --parallel).
*/
#ifndef DUMP_AHEAD_INCLUDED
#define DUMP_AHEAD_INCLUDED

#include <cstddef>

#include "vexdb.h"

// Most statements of one group.
constexpr unsigned AHEAD_STATEMENTS = 8;

// Sends `count` statements ahead, in order; what is left of an earlier
// group is dropped first.  A statement that could not be sent runs the
// usual way when its turn comes (and fails there as it would have).
// REQUIRES: count <= AHEAD_STATEMENTS; every statement harmless (above).
void send_ahead(VEXDB *connection, const char *const *statements, unsigned count);

// vexdb_real_query() and vexdb_query() of the dump: the reply of the next
// statement sent ahead when it is this one, else (after dropping what was
// sent ahead) the statement sent and its first reply read.  0 on success.
int dump_real_query(VEXDB *connection, const char *query, unsigned long length);
int dump_query(VEXDB *connection, const char *query);

// Reads and drops the replies of the statements sent ahead and not taken.
// Returns true when the connection was lost on the way (its error is then
// recorded, as the next command's own read would have found it).
bool drop_ahead(VEXDB *connection);

// The other commands of the dump, each after drop_ahead(): with their
// library calls' results, or the lost connection's error.
int dump_select_db(VEXDB *connection, const char *database);
int dump_refresh(VEXDB *connection, unsigned int options);
VEXDB_RES *dump_list_tables(VEXDB *connection);

#endif  // DUMP_AHEAD_INCLUDED
