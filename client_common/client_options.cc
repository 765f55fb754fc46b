/*
  The extra work of the connection options: the password taken out of the
  argument vector, the TLS mode and its deprecated forms, the protocol
  names, and the options that only note that they were given.
*/
#include "client_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zq_sys.h"
#include "zq_typelib.h"

void (*client_release_resources)() = nullptr;
ulong opt_max_allowed_packet = 25165824;

namespace {

const char *ssl_mode_names[] = {"DISABLED",  "PREFERRED",       "REQUIRED",
                                "VERIFY_CA", "VERIFY_IDENTITY", nullptr};
TYPELIB ssl_mode_typelib = {std::size(ssl_mode_names) - 1, "", ssl_mode_names, nullptr};

const char *protocol_names[] = {"TCP", "SOCKET", "PIPE", "MEMORY", nullptr};
TYPELIB protocol_typelib = {std::size(protocol_names) - 1, "", protocol_names, nullptr};

// Memory key of the settings' own copies (not instrumented).
constexpr PSI_memory_key CLIENT_MEMORY_KEY = 0;

[[noreturn]] void end_run(int status) {
  if (client_release_resources) client_release_resources();
  exit(status);
}

// Takes the password out of the argument vector: the value is copied to
// the heap, and the argument is overwritten with "x" and cut after its first
// character, so that the process list no longer shows it.
void take_password(char *argument) {
  zq_free(opt_password);
  opt_password = zq_strdup(CLIENT_MEMORY_KEY, argument, ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR);
  char *start = argument;
  while (*argument) *argument++ = 'x';
  if (*start) start[1] = '\0';
  tty_password = false;
}

// -p: a value is moved out of the argument vector; no value (the engine's
// "on" marker is no value either, and must never be overwritten) asks on
// the terminal; --skip-password gives the empty password.
void take_password_option(const zq_option *, char *argument) {
  if (argument == disabled_zq_option) {
    zq_free(opt_password);
    opt_password = zq_strdup(CLIENT_MEMORY_KEY, "", ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR);
    tty_password = false;
  } else if (argument && argument != enabled_zq_option) {
    take_password(argument);
  } else {
    tty_password = true;
  }
}

void set_secure_auth(const zq_option *, char *) {
  if (!opt_secure_auth) {
    fprintf(stderr, "%s: [ERROR] --skip-secure-auth is not supported.\n", zq_progname);
    end_run(1);
  }
  fprintf(stderr, "WARNING: --secure-auth is deprecated and will be removed in a future version\n");
}

void set_ssl(const zq_option *, char *) {
  fprintf(stderr,
          "WARNING: --ssl is deprecated and will be removed in a future version. "
          "Use --ssl-mode instead.\n");
  if (!opt_use_ssl_arg)
    opt_ssl_mode = CLIENT_SSL_MODE_DISABLED;
  else if (opt_ssl_mode < CLIENT_SSL_MODE_REQUIRED)
    opt_ssl_mode = CLIENT_SSL_MODE_REQUIRED;
}

void set_ssl_verify_server_cert(const zq_option *, char *) {
  fprintf(stderr,
          "WARNING: --ssl-verify-server-cert is deprecated and will be removed in a "
          "future version. Use --ssl-mode=VERIFY_IDENTITY instead.\n");
  if (opt_ssl_verify_server_cert_arg)
    opt_ssl_mode = CLIENT_SSL_MODE_VERIFY_IDENTITY;
  else if (opt_ssl_mode == CLIENT_SSL_MODE_VERIFY_IDENTITY)
    opt_ssl_mode = CLIENT_SSL_MODE_VERIFY_CA;
}

}  // namespace

const CLIENT_OPTION_ACTION client_on_password = {take_password_option};
const CLIENT_OPTION_ACTION client_on_protocol = {[](const zq_option *opt, char *argument) {
  opt_protocol = find_type_or_exit(argument, &protocol_typelib, opt->name);
}};
const CLIENT_OPTION_ACTION client_on_secure_auth = {set_secure_auth};
const CLIENT_OPTION_ACTION client_on_ssl_mode = {[](const zq_option *opt, char *argument) {
  opt_ssl_mode = find_type_or_exit(argument, &ssl_mode_typelib, opt->name);
  ssl_mode_set_explicitly = true;
}};
const CLIENT_OPTION_ACTION client_on_ssl = {set_ssl};
const CLIENT_OPTION_ACTION client_on_ssl_verify_server_cert = {set_ssl_verify_server_cert};
// A trusted authority asks for the server's certificate to be checked,
// unless --ssl-mode said otherwise.
const CLIENT_OPTION_ACTION client_on_ssl_ca = {[](const zq_option *, char *) {
  if (!ssl_mode_set_explicitly) opt_ssl_mode = CLIENT_SSL_MODE_VERIFY_CA;
}};
const CLIENT_OPTION_ACTION client_on_enable_cleartext_plugin = {
    [](const zq_option *, char *) { using_opt_enable_cleartext_plugin = true; }};

bool run_option_action(int, const zq_option *opt, char *argument) {
  if (opt->app_type != nullptr)
    static_cast<const CLIENT_OPTION_ACTION *>(opt->app_type)->run(opt, argument);
  return false;
}

void ask_password_if_wanted() {
  if (tty_password) opt_password = get_tty_password(nullptr);
}

void hide_secure_auth_default(zq_option *table) {
  for (zq_option *opt = table; opt->name; opt++)
    if (!strcmp(opt->name, "secure-auth")) opt->def_value = 0;
}
