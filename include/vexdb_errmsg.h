/*
  Client error numbers, messages and SQLSTATE texts of the VexDB client
  library.

  Every failure the library detects by itself (as opposed to an error packet
  sent by the server) is recorded on the connection handle with one of the
  numbers below, its message from client_errors[] and the SQLSTATE
  unknown_sqlstate.  Messages that contain printf-style placeholders are
  filled in by set_vexdb_extended_error(); set_vexdb_error() stores them as
  they stand.  The numbers are part of the wire-visible interface: programs
  compare vexdb_errno() against them, so they never change.
*/
#ifndef VEXDB_ERRMSG_INCLUDED
#define VEXDB_ERRMSG_INCLUDED

struct VEXDB;

// SQLSTATE of "no error", of every client-side error, and of a failure that
// happened before any handle existed.
extern const char *not_error_sqlstate;     // "00000"
extern const char *unknown_sqlstate;       // "HY000"
extern const char *cant_connect_sqlstate;  // "08001"

// client_errors[nr - CR_ERROR_FIRST] is the message of client error nr, for
// nr in [CR_ERROR_FIRST, CR_ERROR_LAST].
extern const char *client_errors[];

// Registers the client message range with the runtime's numbered-message
// layer, so that its error reporting can print client errors by number.
// Called once by library initialisation.
void init_client_errs(void);

// Unregisters the range registered by init_client_errs().
void finish_client_errs(void);

// Returns the message of client error nr; numbers outside the client range
// give the message of CR_UNKNOWN_ERROR.  Never null.
const char *get_client_errmsg(int nr);

// Records client error errcode on the handle: its number, its message as it
// stands in client_errors[] (a number outside the table gives the message of
// CR_UNKNOWN_ERROR) and the given SQLSTATE.  Without a handle the number and
// message go to vexdb_server_last_errno / vexdb_server_last_error.
void set_vexdb_error(VEXDB *handle, int errcode, const char *sqlstate);

// Records client error errcode with a message formatted from format and the
// arguments (at most 511 characters).  Requires a handle.
void set_vexdb_extended_error(VEXDB *handle, int errcode,
                              const char *sqlstate, const char *format, ...);

#define CR_ERROR_FIRST 2000
#define CR_UNKNOWN_ERROR 2000
#define CR_SOCKET_CREATE_ERROR 2001
#define CR_CONNECTION_ERROR 2002
#define CR_CONN_HOST_ERROR 2003
#define CR_IPSOCK_ERROR 2004
#define CR_UNKNOWN_HOST 2005
#define CR_SERVER_GONE_ERROR 2006
#define CR_VERSION_ERROR 2007
#define CR_OUT_OF_MEMORY 2008
#define CR_WRONG_HOST_INFO 2009
#define CR_LOCALHOST_CONNECTION 2010
#define CR_TCP_CONNECTION 2011
#define CR_SERVER_HANDSHAKE_ERR 2012
#define CR_SERVER_LOST 2013
#define CR_COMMANDS_OUT_OF_SYNC 2014
#define CR_NAMEDPIPE_CONNECTION 2015
#define CR_NAMEDPIPEWAIT_ERROR 2016
#define CR_NAMEDPIPEOPEN_ERROR 2017
#define CR_NAMEDPIPESETSTATE_ERROR 2018
#define CR_CANT_READ_CHARSET 2019
#define CR_NET_PACKET_TOO_LARGE 2020
#define CR_EMBEDDED_CONNECTION 2021
#define CR_PROBE_SLAVE_STATUS 2022
#define CR_PROBE_SLAVE_HOSTS 2023
#define CR_PROBE_SLAVE_CONNECT 2024
#define CR_PROBE_MASTER_CONNECT 2025
#define CR_SSL_CONNECTION_ERROR 2026
#define CR_MALFORMED_PACKET 2027
#define CR_UNUSED_2028 2028
#define CR_NULL_POINTER 2029
#define CR_NO_PREPARE_STMT 2030
#define CR_PARAMS_NOT_BOUND 2031
#define CR_DATA_TRUNCATED 2032
#define CR_NO_PARAMETERS_EXISTS 2033
#define CR_INVALID_PARAMETER_NO 2034
#define CR_INVALID_BUFFER_USE 2035
#define CR_UNSUPPORTED_PARAM_TYPE 2036
#define CR_SHARED_MEMORY_CONNECTION 2037
#define CR_SHARED_MEMORY_CONNECT_REQUEST_ERROR 2038
#define CR_SHARED_MEMORY_CONNECT_ANSWER_ERROR 2039
#define CR_SHARED_MEMORY_CONNECT_FILE_MAP_ERROR 2040
#define CR_SHARED_MEMORY_CONNECT_MAP_ERROR 2041
#define CR_SHARED_MEMORY_FILE_MAP_ERROR 2042
#define CR_SHARED_MEMORY_MAP_ERROR 2043
#define CR_SHARED_MEMORY_EVENT_ERROR 2044
#define CR_SHARED_MEMORY_CONNECT_ABANDONED_ERROR 2045
#define CR_SHARED_MEMORY_CONNECT_SET_ERROR 2046
#define CR_CONN_UNKNOW_PROTOCOL 2047
#define CR_INVALID_CONN_HANDLE 2048
#define CR_SECURE_AUTH 2049
#define CR_FETCH_CANCELED 2050
#define CR_NO_DATA 2051
#define CR_NO_STMT_METADATA 2052
#define CR_NO_RESULT_SET 2053
#define CR_NOT_IMPLEMENTED 2054
#define CR_SERVER_LOST_EXTENDED 2055
#define CR_STMT_CLOSED 2056
#define CR_NEW_STMT_METADATA 2057
#define CR_ALREADY_CONNECTED 2058
#define CR_AUTH_PLUGIN_CANNOT_LOAD 2059
#define CR_DUPLICATE_CONNECTION_ATTR 2060
#define CR_AUTH_PLUGIN_ERR 2061
#define CR_INSECURE_API_ERR 2062
#define CR_ERROR_LAST 2062

#endif  // VEXDB_ERRMSG_INCLUDED
