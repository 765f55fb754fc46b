/*
  The client error table: one message per client error number, in number
  order, and its registration with the runtime's numbered-message layer.

  The texts are part of the library's visible behaviour (programs print them
  and tests compare them), so they stand here exactly as programs see them.
*/
#include "vexdb_errmsg.h"

#include "zq_sys.h"

// Turns a client error number into its message text by position: the number minus CR_ERROR_FIRST
// is the row in the table. Code that records an error on a handle calls get_client_errmsg()
// directly, while init_client_errs() hands the same function to the message layer for the whole
// number range until finish_client_errs() withdraws it. The SQLSTATE texts are the companions of
// those messages; net_clear_error() copies the first one into a handle to mean "no error".
const char *not_error_sqlstate = "00000";
const char *unknown_sqlstate = "HY000";
// vexdb_sqlstate() answers with this state when it is called without a handle.
const char *cant_connect_sqlstate = "08001";

// The position is the key, so a row put in the middle shifts the number of each row after it.
// Example: with a first number of 2000, error 2027 reads row 27, "Malformed packet".
// set_vexdb_error() copies a text as it stands, placeholders included; set_vexdb_extended_error()
// formats it, so its arguments must match the placeholders in order and type. Neighbouring
// literals without a comma form one row.
const char *client_errors[] = {
    "Unknown VexDB error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local VexDB server through socket '%-.100s' (%d)",
    "Can't connect to VexDB server on '%-.100s' (%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown VexDB server host '%-.100s' (%d)",
    "VexDB server has gone away",
    "Protocol mismatch; server version = %d, client version = %d",
    "VexDB client ran out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.100s via TCP/IP",
    "Error in server handshake",
    "Lost connection to VexDB server during query",
    "Commands out of sync; you can't run this command now",
    "Named pipe: %-.32s",
    "Can't wait for named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't open named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't set state of named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't initialize character set %-.32s (path: %-.100s)",
    "Got packet bigger than 'max_allowed_packet' bytes",
    "Embedded server",
    "Error on SHOW SLAVE STATUS:",
    "Error on SHOW SLAVE HOSTS:",
    "Error connecting to slave:",
    "Error connecting to master:",
    "SSL connection error: %-.100s",
    "Malformed packet",
    // 2028 is not used by this library; a stray report of it reads like an
    // unknown error rather than an empty line.
    "Unknown VexDB error",
    "Invalid use of null pointer",
    "Statement not prepared",
    "No data supplied for parameters in prepared statement",
    "Data truncated",
    "No parameters exist in the statement",
    "Invalid parameter number",
    "Can't send long data for non-string/non-binary data types (parameter: "
    "%d)",
    "Using unsupported buffer type: %d  (parameter: %d)",
    "Shared memory: %-.100s",
    "Can't open shared memory; client could not create request event (%lu)",
    "Can't open shared memory; no answer event received from server (%lu)",
    "Can't open shared memory; server could not allocate file mapping (%lu)",
    "Can't open shared memory; server could not get pointer to file mapping "
    "(%lu)",
    "Can't open shared memory; client could not allocate file mapping (%lu)",
    "Can't open shared memory; client could not get pointer to file mapping "
    "(%lu)",
    "Can't open shared memory; client could not create %s event (%lu)",
    "Can't open shared memory; no answer from server (%lu)",
    "Can't open shared memory; cannot send request event to server (%lu)",
    "Wrong or unknown protocol",
    "Invalid connection handle",
    "Connection using old (pre-4.1.1) authentication protocol refused (client "
    "option 'secure_auth' enabled)",
    "Row retrieval was canceled by vexdb_stmt_close() call",
    "Attempt to read column without prior row fetch",
    "Prepared statement contains no metadata",
    "Attempt to read a row while there is no result set associated with the "
    "statement",
    "This feature is not implemented yet",
    "Lost connection to VexDB server at '%s', system error: %d",
    "Statement closed indirectly because of a preceding %s() call",
    "The number of columns in the result set differs from the number of bound "
    "buffers. You must reset the statement, rebind the result set columns, and "
    "execute the statement again",
    "This handle is already connected. Use a separate handle for each "
    "connection.",
    "Authentication plugin '%s' cannot be loaded: %s",
    "There is an attribute with the same name already",
    "Authentication plugin '%s' reported error: %s",
    "Insecure API function call: '%s' Use instead: '%s'",
};

// This catches a missing or surplus row, including one lost to a forgotten comma, but not two rows
// in the wrong order.
static_assert(sizeof(client_errors) / sizeof(client_errors[0]) ==
                  CR_ERROR_LAST - CR_ERROR_FIRST + 1,
              "one message per client error number");

// The range check comes before the subtraction, so a number just below CR_ERROR_FIRST cannot
// become index -1. The result points at a constant text that callers must neither change nor free.
const char *get_client_errmsg(int nr) {
  if (nr < CR_ERROR_FIRST || nr > CR_ERROR_LAST) nr = CR_UNKNOWN_ERROR;
  return client_errors[nr - CR_ERROR_FIRST];
}

// Registers the lookup function rather than the table, so the clamping in get_client_errmsg()
// applies to the message layer too.
void init_client_errs(void) {
  zq_error_register(get_client_errmsg, CR_ERROR_FIRST, CR_ERROR_LAST);
}

// The range must be the same pair of numbers that init_client_errs() registered.
void finish_client_errs(void) {
  zq_error_unregister(CR_ERROR_FIRST, CR_ERROR_LAST);
}
