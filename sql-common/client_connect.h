/*
  Pieces of the connect path shared by its source files: the parameters
  settled at the start of a connect, the opened transport, the parsed
  greeting and the TLS step.
*/
#ifndef VEXDB_CLIENT_CONNECT_INCLUDED
#define VEXDB_CLIENT_CONNECT_INCLUDED

#include "client_priv.h"

// Longest host_info text (the TCP form cuts the host to 100 characters).
constexpr size_t HOST_INFO_SIZE = 388;

// What one connect call works with, after arguments, options and
// environment have been merged.  The texts are not owned.
struct CONNECT_PARAMS {
  const char *host;
  const char *user;
  const char *passwd;
  const char *db;
  const char *unix_socket;  // path used for a local connection, else null
  unsigned int port;
  char host_info[HOST_INFO_SIZE];
};

// The server greeting, pointing into the receive buffer.
struct GREETING {
  char *server_version;
  char *challenge;  // both parts, contiguous
  unsigned int challenge_length;
  const char *plugin_name;
};

// Connect time-out in milliseconds for the transport (negative = none).
int connect_timeout_milliseconds(unsigned int seconds);

// Opens the local-socket or TCP transport into handle->net.vio and fills
// host, unix_socket, port and host_info of params.  False on failure (error
// recorded; a transport that was created stays in net.vio for end_server).
bool open_transport(VEXDB *handle, CONNECT_PARAMS *params);

// Parses the greeting of length bytes at net.read_pos into the handle
// (protocol version, thread id, capabilities, language, status) and
// greeting.  False with 2007 or 2027 recorded on failure.
bool parse_greeting(VEXDB *handle, unsigned long length, GREETING *greeting);

// Sends the TLS request and runs the TLS handshake (with the identity check
// when client_flag asks for it).  False with the error recorded.
bool negotiate_tls(VEXDB *handle, const char *host);

#endif  // VEXDB_CLIENT_CONNECT_INCLUDED
