/*
  Entry and connection of vexdbdump: the run sequence that main calls, the
  one connection to the server, and the final flush of the output.
*/
#ifndef VEXDBDUMP_INCLUDED
#define VEXDBDUMP_INCLUDED

#include <cstdio>

#include "vexdb.h"

// Runs the whole dump for the given command line; returns the exit status
// (the first recorded failure, or 0).  Fatal failures end the process.
int vexdbdump_main(int argc, char **argv);

// Opens a connection in `record` with the connection options (host,
// credentials, TLS, character set, protocol, plugins) and switches its
// reconnection off.  Returns the connection, or null after the failure has
// been reported.
VEXDB *open_dump_connection(VEXDB *record, const char *host, const char *user,
                            const char *password);

// Sets the session's SQL mode (the --compatible modes) and, with --tz-utc,
// its time zone.  Returns 0, or 1 after the failure has been reported.
int set_session_modes(VEXDB *connection);

// Opens vexdb_connection with the connection options and points vexdb at
// it; sets the session's SQL mode and time zone.  Returns 0, or 1 after
// the failure has been reported.
int connect_to_db(const char *host, const char *user, const char *password);

// Closes the connection (with a --verbose line naming the host).
void dbDisconnect(const char *host);

// Flushes the stream and forces it to stable storage; a stream that cannot
// be synced by its nature (pipe, terminal, read-only file system) passes.
// Returns 0 on success.
int flush_and_sync_result_file(FILE *file);

#endif  // VEXDBDUMP_INCLUDED
