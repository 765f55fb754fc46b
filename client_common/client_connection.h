/*
  The connection of a client program (vexdbdump, vexdbload): the settings
  of its connection options, shared by every program so that each reads
  the same options the same way, and the routine that opens a connection
  with them.

  The settings are plain globals named after their options; the option
  tables of the programs point at them (client_options.h has the rows), and
  they are written only while the options are handled, before any second
  thread exists.
*/
#ifndef CLIENT_CONNECTION_INCLUDED
#define CLIENT_CONNECTION_INCLUDED

#include "vexdb.h"

// Values of --ssl-mode (index into its names, counted from 1).
enum client_ssl_mode {
  CLIENT_SSL_MODE_DISABLED = 1,
  CLIENT_SSL_MODE_PREFERRED = 2,
  CLIENT_SSL_MODE_REQUIRED = 3,
  CLIENT_SSL_MODE_VERIFY_CA = 4,
  CLIENT_SSL_MODE_VERIFY_IDENTITY = 5
};

// The connection character set a program starts with ("utf8").  Options
// may replace default_charset; it still points here while none did.
extern const char client_default_charset_name[5];

extern char *current_host;   // --host, heap copy
extern char *current_user;   // --user
extern char *opt_password;   // --password, heap copy taken out of the vector
extern bool tty_password;    // ask for the password on the terminal
extern uint opt_vexdb_port;  // --port
extern char *opt_vexdb_unix_port;  // --socket
extern uint opt_protocol;    // --protocol, 0 while not given
extern char *opt_bind_addr;  // --bind-address
extern bool opt_compress;    // --compress
extern char *default_charset;  // --default-character-set
extern bool opt_secure_auth;
extern uint opt_ssl_mode;
extern bool ssl_mode_set_explicitly;
extern bool opt_use_ssl_arg, opt_ssl_verify_server_cert_arg;
extern char *opt_ssl_ca, *opt_ssl_capath, *opt_ssl_cert, *opt_ssl_cipher, *opt_ssl_key;
extern char *opt_ssl_crl, *opt_ssl_crlpath, *opt_tls_version;
extern char *opt_server_public_key;
extern bool opt_get_server_public_key;
extern char *opt_plugin_dir, *opt_default_auth;
extern bool opt_enable_cleartext_plugin, using_opt_enable_cleartext_plugin;

// Initialises `record` and sets every connection option on it (TLS,
// compression, protocol, bind address, character set, plugins, public key,
// the connection attribute program_name = `program`), then connects to
// `host` as `user` with the port and socket of the options, and switches
// reconnection off; `database` (null: none) is the connection's default
// database.  Returns the connection, or null with the failure left on the
// handle (vexdb_errno, vexdb_error, vexdb_sqlstate) for the caller to
// report; the handle must still be closed.
VEXDB *open_client_connection(VEXDB *record, const char *program, const char *host,
                              const char *user, const char *password,
                              const char *database = nullptr);

#endif  // CLIENT_CONNECTION_INCLUDED
