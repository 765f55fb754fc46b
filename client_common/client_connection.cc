/*
  Definitions of the connection settings declared in client_connection.h,
  and the opening of a connection with them.  The start values match the
  option tables' defaults; the option engine sets them again from the table
  before it parses.
*/
#include "client_connection.h"

#include <cstdio>

const char client_default_charset_name[5] = "utf8";

char *current_host = nullptr;
char *current_user = nullptr;
char *opt_password = nullptr;
bool tty_password = false;
uint opt_vexdb_port = 0;
char *opt_vexdb_unix_port = nullptr;
uint opt_protocol = 0;
char *opt_bind_addr = nullptr;
bool opt_compress = false;
char *default_charset = const_cast<char *>(client_default_charset_name);
bool opt_secure_auth = true;
uint opt_ssl_mode = CLIENT_SSL_MODE_PREFERRED;
bool ssl_mode_set_explicitly = false;
bool opt_use_ssl_arg = true, opt_ssl_verify_server_cert_arg = false;
char *opt_ssl_ca = nullptr, *opt_ssl_capath = nullptr, *opt_ssl_cert = nullptr,
     *opt_ssl_cipher = nullptr, *opt_ssl_key = nullptr;
char *opt_ssl_crl = nullptr, *opt_ssl_crlpath = nullptr, *opt_tls_version = nullptr;
char *opt_server_public_key = nullptr;
bool opt_get_server_public_key = false;
char *opt_plugin_dir = nullptr, *opt_default_auth = nullptr;
bool opt_enable_cleartext_plugin = false, using_opt_enable_cleartext_plugin = false;

namespace {

// TLS settings of the connection.  The CA file and directory are only
// passed on when the mode verifies the server, so a lower mode never pays
// for a verification it does not do.
void set_tls_options(VEXDB *connection) {
  bool verifies = opt_ssl_mode >= CLIENT_SSL_MODE_VERIFY_CA;
  if (ssl_mode_set_explicitly && !verifies && (opt_ssl_ca || opt_ssl_capath))
    fputs(
        "WARNING: no verification of server certificate will be done. Use "
        "--ssl-mode=VERIFY_CA or VERIFY_IDENTITY.\n",
        stderr);
  vexdb_ssl_set(connection, opt_ssl_key, opt_ssl_cert, verifies ? opt_ssl_ca : nullptr,
                verifies ? opt_ssl_capath : nullptr, opt_ssl_cipher);
  vexdb_options(connection, VEXDB_OPT_SSL_CRL, opt_ssl_crl);
  vexdb_options(connection, VEXDB_OPT_SSL_CRLPATH, opt_ssl_crlpath);
  vexdb_options(connection, VEXDB_OPT_TLS_VERSION, opt_tls_version);
  vexdb_options(connection, VEXDB_OPT_SSL_MODE, &opt_ssl_mode);
}

bool non_empty(const char *text) { return text && *text; }

}  // namespace

VEXDB *open_client_connection(VEXDB *record, const char *program, const char *host,
                              const char *user, const char *password, const char *database) {
  VEXDB *connection = vexdb_init(record);
  if (opt_compress) vexdb_options(connection, VEXDB_OPT_COMPRESS, nullptr);
  set_tls_options(connection);
  if (opt_protocol) vexdb_options(connection, VEXDB_OPT_PROTOCOL, &opt_protocol);
  if (opt_bind_addr) vexdb_options(connection, VEXDB_OPT_BIND, opt_bind_addr);
  vexdb_options(connection, VEXDB_SET_CHARSET_NAME, default_charset);
  if (non_empty(opt_plugin_dir)) vexdb_options(connection, VEXDB_PLUGIN_DIR, opt_plugin_dir);
  if (non_empty(opt_default_auth)) vexdb_options(connection, VEXDB_DEFAULT_AUTH, opt_default_auth);
  if (using_opt_enable_cleartext_plugin) {
    zq_bool enable = opt_enable_cleartext_plugin;
    vexdb_options(connection, VEXDB_ENABLE_CLEARTEXT_PLUGIN, &enable);
  }
  vexdb_options(connection, VEXDB_OPT_CONNECT_ATTR_RESET, nullptr);
  vexdb_options4(connection, VEXDB_OPT_CONNECT_ATTR_ADD, "program_name", program);
  if (non_empty(opt_server_public_key))
    vexdb_options(connection, VEXDB_SERVER_PUBLIC_KEY, opt_server_public_key);
  zq_bool get_key = opt_get_server_public_key;
  vexdb_options(connection, VEXDB_OPT_GET_SERVER_PUBLIC_KEY, &get_key);

  if (!vexdb_real_connect(connection, host, user, password, database, opt_vexdb_port,
                          opt_vexdb_unix_port, 0))
    return nullptr;
  zq_bool reconnect = false;
  vexdb_options(connection, VEXDB_OPT_RECONNECT, &reconnect);
  return connection;
}
