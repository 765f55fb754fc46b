/*
  What the public interface (libvexdb/) needs of the protocol core
  (sql-common/) to hand out a connection handle, and nothing more.
*/
#ifndef VEXDB_HANDLE_INCLUDED
#define VEXDB_HANDLE_INCLUDED

struct VEXDB;

// REQUIRES: the library is initialised (vexdb_server_init).
// Returns handle, zero-filled, or a new zero-filled heap handle marked
// free_me when handle is null, with the defaults of a new handle: latin1,
// "00000", local files allowed, VEXDB_OPT_GUESS_CONNECTION, data truncation
// reported, TLS PREFERRED, both extensions made.  Returns null, with 2008
// recorded without a handle, when memory runs out (nothing is kept).
VEXDB *cli_make_handle(VEXDB *handle);

#endif  // VEXDB_HANDLE_INCLUDED
