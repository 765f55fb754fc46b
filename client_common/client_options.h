/*
  The connection options of the client programs: one row of the option
  table per option (each program puts them into its own table, in the
  place of its --help order), and the extra work some of them do.  The
  rows point at the settings of client_connection.h.
*/
#ifndef CLIENT_OPTIONS_INCLUDED
#define CLIENT_OPTIONS_INCLUDED

#include "client_connection.h"
#include "zq_charset.h"
#include "zq_getopt.h"

// The extra work of an option beyond storing its value.  A row of an
// option table carries a pointer to its action in app_type (null: none),
// so an option with work of its own is still one row.  run receives the
// row and the text given (null when an optional value was left out) and
// ends the process with the option's refusal status when it refuses.
struct CLIENT_OPTION_ACTION {
  void (*run)(const zq_option *opt, char *argument);
};

// What a program releases before an option's refusal ends the process
// (null: nothing).
extern void (*client_release_resources)();

// Runs the row's action, if any; the per-option callback of the engine for
// a table whose actions are CLIENT_OPTION_ACTION records.  Returns false.
bool run_option_action(int optid, const zq_option *opt, char *argument);

extern const CLIENT_OPTION_ACTION client_on_password, client_on_protocol, client_on_secure_auth,
    client_on_ssl_mode, client_on_ssl, client_on_ssl_verify_server_cert, client_on_ssl_ca,
    client_on_enable_cleartext_plugin;

// Identifiers of the rows that have no one-letter form.
enum client_option_id {
  CLIENT_OPT_BIND_ADDRESS = 1024,
  CLIENT_OPT_CHARSETS_DIR,
  CLIENT_OPT_DEFAULT_CHARSET,
  CLIENT_OPT_MAX_ALLOWED_PACKET,
  CLIENT_OPT_PROTOCOL,
  CLIENT_OPT_SECURE_AUTH,
  CLIENT_OPT_SSL_MODE,
  CLIENT_OPT_SSL,
  CLIENT_OPT_SSL_VERIFY_SERVER_CERT,
  CLIENT_OPT_SSL_CA,
  CLIENT_OPT_SSL_CAPATH,
  CLIENT_OPT_SSL_CERT,
  CLIENT_OPT_SSL_CIPHER,
  CLIENT_OPT_SSL_KEY,
  CLIENT_OPT_SSL_CRL,
  CLIENT_OPT_SSL_CRLPATH,
  CLIENT_OPT_TLS_VERSION,
  CLIENT_OPT_SERVER_PUBLIC_KEY,
  CLIENT_OPT_GET_SERVER_PUBLIC_KEY,
  CLIENT_OPT_PLUGIN_DIR,
  CLIENT_OPT_DEFAULT_AUTH,
  CLIENT_OPT_ENABLE_CLEARTEXT_PLUGIN
};

// --max_allowed_packet: largest packet to send or receive.
extern ulong opt_max_allowed_packet;

namespace client_option_rows {

constexpr void *action_slot(const CLIENT_OPTION_ACTION *action) {
  return const_cast<CLIENT_OPTION_ACTION *>(action);
}
constexpr zq_option flag(const char *name, int id, const char *help, bool *var, bool on = false,
                         const CLIENT_OPTION_ACTION *action = nullptr) {
  return {name, id, help, var, nullptr, nullptr, VAR_BOOL, NO_ARG, on, 0, 0, 0, 0,
          action_slot(action)};
}
constexpr zq_option text(const char *name, int id, const char *help, char **var,
                         const CLIENT_OPTION_ACTION *action = nullptr) {
  return {name, id, help, var, nullptr, nullptr, VAR_STR, REQUIRED_ARG, 0, 0, 0, 0, 0,
          action_slot(action)};
}

}  // namespace client_option_rows

// The rows, by option name.
inline constexpr zq_option CLIENT_BIND_ADDRESS_OPTION = client_option_rows::text(
    "bind-address", 0, "Local address to bind the connection to.", &opt_bind_addr);
inline constexpr zq_option CLIENT_CHARSETS_DIR_OPTION =
    client_option_rows::text("character-sets-dir", CLIENT_OPT_CHARSETS_DIR,
                             "Directory of the character set files.", &charsets_dir);
inline constexpr zq_option CLIENT_COMPRESS_OPTION = client_option_rows::flag(
    "compress", 'C', "Compress the traffic between client and server.", &opt_compress);
inline constexpr zq_option CLIENT_DEFAULT_CHARSET_OPTION =
    client_option_rows::text("default-character-set", CLIENT_OPT_DEFAULT_CHARSET,
                             "Character set of the connection.", &default_charset);
inline constexpr zq_option CLIENT_HOST_OPTION = {
    "host", 'h', "Host of the server.", &current_host, nullptr, nullptr, VAR_STR_ALLOC,
    REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr};
inline constexpr zq_option CLIENT_MAX_ALLOWED_PACKET_OPTION = {
    "max_allowed_packet", CLIENT_OPT_MAX_ALLOWED_PACKET, "Largest packet to send or receive.",
    &opt_max_allowed_packet, nullptr, nullptr, VAR_ULONG, REQUIRED_ARG, 24 * 1024 * 1024, 4096,
    2147483648ULL, 0, 1024, nullptr};
inline constexpr zq_option CLIENT_PASSWORD_OPTION = {
    "password", 'p',
    "Password for the connection; without a value it is asked for on the terminal.", nullptr,
    nullptr, nullptr, VAR_PASSWORD, OPT_ARG, 0, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_password)};
inline constexpr zq_option CLIENT_PORT_OPTION = {
    "port", 'P', "TCP port of the server.", &opt_vexdb_port, nullptr, nullptr, VAR_UINT,
    REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr};
inline constexpr zq_option CLIENT_PROTOCOL_OPTION = {
    "protocol", CLIENT_OPT_PROTOCOL, "Connection protocol: tcp, socket, pipe or memory.", nullptr,
    nullptr, nullptr, VAR_STR, REQUIRED_ARG, 0, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_protocol)};
inline constexpr zq_option CLIENT_SOCKET_OPTION = client_option_rows::text(
    "socket", 'S', "Local socket file of the server.", &opt_vexdb_unix_port);
inline constexpr zq_option CLIENT_SECURE_AUTH_OPTION = client_option_rows::flag(
    "secure-auth", CLIENT_OPT_SECURE_AUTH,
    "Accepted for compatibility and deprecated; it cannot be switched off.", &opt_secure_auth,
    true, &client_on_secure_auth);
inline constexpr zq_option CLIENT_SSL_MODE_OPTION = {
    "ssl-mode", CLIENT_OPT_SSL_MODE,
    "TLS mode: DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY.", nullptr, nullptr,
    nullptr, VAR_STR, REQUIRED_ARG, 0, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_ssl_mode)};
inline constexpr zq_option CLIENT_SSL_OPTION = {
    "ssl", CLIENT_OPT_SSL,
    "Deprecated, use --ssl-mode: on asks for at least REQUIRED, off for DISABLED.",
    &opt_use_ssl_arg, nullptr, nullptr, VAR_BOOL, OPT_ARG, 1, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_ssl)};
inline constexpr zq_option CLIENT_SSL_VERIFY_SERVER_CERT_OPTION = {
    "ssl-verify-server-cert", CLIENT_OPT_SSL_VERIFY_SERVER_CERT,
    "Deprecated, use --ssl-mode=VERIFY_IDENTITY.", &opt_ssl_verify_server_cert_arg, nullptr,
    nullptr, VAR_BOOL, OPT_ARG, 0, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_ssl_verify_server_cert)};
inline constexpr zq_option CLIENT_SSL_CA_OPTION =
    client_option_rows::text("ssl-ca", CLIENT_OPT_SSL_CA,
                             "File of trusted certificate authorities (PEM).", &opt_ssl_ca,
                             &client_on_ssl_ca);
inline constexpr zq_option CLIENT_SSL_CAPATH_OPTION =
    client_option_rows::text("ssl-capath", CLIENT_OPT_SSL_CAPATH,
                             "Directory of trusted certificate authorities.", &opt_ssl_capath,
                             &client_on_ssl_ca);
inline constexpr zq_option CLIENT_SSL_CERT_OPTION = client_option_rows::text(
    "ssl-cert", CLIENT_OPT_SSL_CERT, "Client certificate (PEM).", &opt_ssl_cert);
inline constexpr zq_option CLIENT_SSL_CIPHER_OPTION = client_option_rows::text(
    "ssl-cipher", CLIENT_OPT_SSL_CIPHER, "Permitted TLS ciphers.", &opt_ssl_cipher);
inline constexpr zq_option CLIENT_SSL_KEY_OPTION = client_option_rows::text(
    "ssl-key", CLIENT_OPT_SSL_KEY, "Client private key (PEM).", &opt_ssl_key);
inline constexpr zq_option CLIENT_SSL_CRL_OPTION = client_option_rows::text(
    "ssl-crl", CLIENT_OPT_SSL_CRL, "Certificate revocation list file.", &opt_ssl_crl);
inline constexpr zq_option CLIENT_SSL_CRLPATH_OPTION =
    client_option_rows::text("ssl-crlpath", CLIENT_OPT_SSL_CRLPATH,
                             "Directory of certificate revocation lists.", &opt_ssl_crlpath);
inline constexpr zq_option CLIENT_TLS_VERSION_OPTION =
    client_option_rows::text("tls-version", CLIENT_OPT_TLS_VERSION,
                             "Permitted TLS versions: TLSv1, TLSv1.1, TLSv1.2.", &opt_tls_version);
inline constexpr zq_option CLIENT_SERVER_PUBLIC_KEY_OPTION =
    client_option_rows::text("server-public-key-path", CLIENT_OPT_SERVER_PUBLIC_KEY,
                             "File of the server's RSA public key (PEM).", &opt_server_public_key);
inline constexpr zq_option CLIENT_GET_SERVER_PUBLIC_KEY_OPTION = client_option_rows::flag(
    "get-server-public-key", 0, "Ask the server for its RSA public key.",
    &opt_get_server_public_key);
inline constexpr zq_option CLIENT_USER_OPTION =
    client_option_rows::text("user", 'u', "User name for the connection.", &current_user);
inline constexpr zq_option CLIENT_PLUGIN_DIR_OPTION = client_option_rows::text(
    "plugin_dir", CLIENT_OPT_PLUGIN_DIR, "Directory of client plugins.", &opt_plugin_dir);
inline constexpr zq_option CLIENT_DEFAULT_AUTH_OPTION =
    client_option_rows::text("default_auth", CLIENT_OPT_DEFAULT_AUTH,
                             "Authentication plugin to try first.", &opt_default_auth);
inline constexpr zq_option CLIENT_ENABLE_CLEARTEXT_PLUGIN_OPTION = {
    "enable_cleartext_plugin", CLIENT_OPT_ENABLE_CLEARTEXT_PLUGIN,
    "Allow the clear-text authentication plugin.", &opt_enable_cleartext_plugin, nullptr, nullptr,
    VAR_BOOL, OPT_ARG, 0, 0, 0, 0, 0,
    client_option_rows::action_slot(&client_on_enable_cleartext_plugin)};

// Before the help listing: --secure-auth cannot be switched off, so its
// help line must not offer a way to (its row in `table` loses its default).
void hide_secure_auth_default(zq_option *table);

// The TLS and public-key rows, in the order both programs list them.
#define CLIENT_TLS_OPTION_ROWS                                                              \
  CLIENT_SSL_MODE_OPTION, CLIENT_SSL_OPTION, CLIENT_SSL_VERIFY_SERVER_CERT_OPTION,           \
      CLIENT_SSL_CA_OPTION, CLIENT_SSL_CAPATH_OPTION, CLIENT_SSL_CERT_OPTION,                \
      CLIENT_SSL_CIPHER_OPTION, CLIENT_SSL_KEY_OPTION, CLIENT_SSL_CRL_OPTION,                \
      CLIENT_SSL_CRLPATH_OPTION, CLIENT_TLS_VERSION_OPTION, CLIENT_SERVER_PUBLIC_KEY_OPTION, \
      CLIENT_GET_SERVER_PUBLIC_KEY_OPTION

// After the options: asks for the password on the terminal when -p was
// given without a value.
void ask_password_if_wanted();

#endif  // CLIENT_OPTIONS_INCLUDED
