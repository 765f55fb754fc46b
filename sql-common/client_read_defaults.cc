/*
  The client library's own reading of option files: the options of the
  groups "client" and the program's group, applied to a handle's options
  record before it connects.  Only the connection options below are
  understood; everything else in those groups is ignored.
*/
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "client_priv.h"
#include "zq_default.h"
#include "zq_getopt.h"
#include "zq_strings.h"
#include "zq_sys.h"
#include "zq_typelib.h"

namespace {

// Position of each name in option_names (1-based, as find_type counts).
enum default_option {
  OPT_port = 1,
  OPT_socket,
  OPT_compress,
  OPT_password,
  OPT_pipe,
  OPT_timeout,
  OPT_user,
  OPT_init_command,
  OPT_host,
  OPT_database,
  OPT_debug,
  OPT_return_found_rows,
  OPT_ssl_key,
  OPT_ssl_cert,
  OPT_ssl_ca,
  OPT_ssl_capath,
  OPT_character_sets_dir,
  OPT_default_character_set,
  OPT_interactive_timeout,
  OPT_connect_timeout,
  OPT_local_infile,
  OPT_disable_local_infile,
  OPT_ssl_cipher,
  OPT_max_allowed_packet,
  OPT_protocol,
  OPT_shared_memory_base_name,
  OPT_multi_results,
  OPT_multi_statements,
  OPT_multi_queries,
  OPT_secure_auth,
  OPT_report_data_truncation,
  OPT_plugin_dir,
  OPT_default_auth,
  OPT_bind_address,
  OPT_ssl_crl,
  OPT_ssl_crlpath,
  OPT_enable_cleartext_plugin,
  OPT_tls_version,
  // Listed with an underscore, so it never matches: underscores in the
  // file become dashes before the lookup.
  OPT_ssl_mode,
};

// The lookup result is used directly as a default_option, so a new name goes at the same position
// in both lists; adding it to one alone would shift the meaning of the names behind it. For
// example, "socket" is the second entry and OPT_socket is 2.
const char *option_names[] = {"port",
                              "socket",
                              "compress",
                              "password",
                              "pipe",
                              "timeout",
                              "user",
                              "init-command",
                              "host",
                              "database",
                              "debug",
                              "return-found-rows",
                              "ssl-key",
                              "ssl-cert",
                              "ssl-ca",
                              "ssl-capath",
                              "character-sets-dir",
                              "default-character-set",
                              "interactive-timeout",
                              "connect-timeout",
                              "local-infile",
                              "disable-local-infile",
                              "ssl-cipher",
                              "max-allowed-packet",
                              "protocol",
                              "shared-memory-base-name",
                              "multi-results",
                              "multi-statements",
                              "multi-queries",
                              "secure-auth",
                              "report-data-truncation",
                              "plugin-dir",
                              "default-auth",
                              "bind-address",
                              "ssl-crl",
                              "ssl-crlpath",
                              "enable-cleartext-plugin",
                              "tls-version",
                              "ssl_mode",
                              nullptr};

// The count leaves out the closing null pointer: 40 array elements give 39 names. It follows the
// array by itself when a name is added.
TYPELIB option_types = {static_cast<uint>(std::size(option_names) - 1), "",
                        option_names, nullptr};

// apply_option() stores the position found here as the protocol number, so the order matters:
// SOCKET gives 2 and MEMORY gives 4. The count in protocol_types is written by hand and has to
// grow with this list.
const char *protocol_names[] = {"TCP", "SOCKET", "PIPE", "MEMORY", nullptr};
TYPELIB protocol_types = {4, "", protocol_names, nullptr};

// Parsing stops at the first character that is no digit and reports nothing: "3306x" gives 3306,
// and text that does not start with a number gives 0. The value must not be null, which
// needs_value() ensures for the options that come here.
unsigned int decimal(const char *value) {
  return static_cast<unsigned int>(strtoul(value, nullptr, 10));
}

// "no value or non-zero" switches on; "0" switches off.
bool switched_on(const char *value) {
  return value == nullptr || strtol(value, nullptr, 10) != 0;
}

// When the path cannot be resolved, the text as given is used instead of dropping the option. The
// extension receives a copy, so the local buffers may end with the function.
void set_plugin_dir(st_vexdb_options_extention *ext, const char *value) {
  // One byte more than the limit passed to strmake, which puts its NUL behind up to FN_REFLEN
  // characters. A longer value is cut.
  char given[FN_REFLEN + 1];
  char resolved[FN_REFLEN];
  strmake(given, value, FN_REFLEN);
  const char *path = zq_realpath(resolved, given, ZQ_FLAGS_NONE) == 0
                         ? resolved
                         : given;
  char directory[FN_REFLEN];
  convert_dirname(directory, path, nullptr);
  vexdb_set_option_text(&ext->plugin_dir, directory);
}

// Options that need a value are ignored without one; the listed
// exceptions clear their text or switch on.
bool needs_value(int option) {
  // An option needs a value unless it is listed here. List one only if its case in apply_option()
  // copes with null: decimal() and strtoul() do not, while vexdb_set_option_text() takes null as
  // clearing the text.
  switch (option) {
    case OPT_compress:
    case OPT_pipe:
    case OPT_debug:
    case OPT_return_found_rows:
    case OPT_interactive_timeout:
    case OPT_local_infile:
    case OPT_disable_local_infile:
    case OPT_shared_memory_base_name:
    case OPT_multi_results:
    case OPT_multi_statements:
    case OPT_multi_queries:
    case OPT_secure_auth:
    case OPT_report_data_truncation:
    case OPT_default_auth:
    case OPT_ssl_crl:
    case OPT_ssl_crlpath:
    case OPT_enable_cleartext_plugin:
    case OPT_tls_version:
    case OPT_ssl_mode:
      return false;
    default:
      return true;
  }
}

void apply_option(st_vexdb_options *options, int option, const char *value) {
  if (value == nullptr && needs_value(option)) return;
  // The cases below that write through ext must be named here, because the extension is created on
  // demand and ext may be null for the others. When it cannot be allocated, the option is dropped.
  bool need_extension =
      option == OPT_plugin_dir || option == OPT_default_auth ||
      option == OPT_ssl_crl || option == OPT_ssl_crlpath ||
      option == OPT_enable_cleartext_plugin || option == OPT_tls_version;
  if (need_extension && !ensure_options_extension(options)) return;
  st_vexdb_options_extention *ext = options->extension;

  switch (option) {
    case OPT_port:
      options->port = decimal(value);
      break;
    case OPT_socket:
      vexdb_set_option_text(&options->unix_socket, value);
      break;
    case OPT_compress:
      // The wish is kept twice, as an option of its own and as a capability flag, and the two are
      // set together.
      options->compress = 1;
      options->client_flag |= CAP_COMPRESS;
      break;
    case OPT_password:
      vexdb_set_option_text(&options->password, value);
      break;
    case OPT_pipe:
      // Writes the same field as the protocol option, so the later of the two wins.
      options->protocol = VEXDB_PROTOCOL_PIPE;
      break;
    case OPT_timeout:
    case OPT_connect_timeout:
      // Two option names share this field, so the one read last decides.
      options->connect_timeout = decimal(value);
      break;
    case OPT_user:
      vexdb_set_option_text(&options->user, value);
      break;
    case OPT_init_command:
      // The text options replace an earlier value, but init commands are appended, so those of
      // both groups are kept in the order read.
      vexdb_options_add_init_command(options, value);
      break;
    case OPT_host:
      vexdb_set_option_text(&options->host, value);
      break;
    case OPT_database:
      vexdb_set_option_text(&options->db, value);
      break;
    case OPT_return_found_rows:
      options->client_flag |= CAP_FOUND_ROWS;
      break;
    case OPT_ssl_key:
      vexdb_set_option_text(&options->ssl_key, value);
      break;
    case OPT_ssl_cert:
      vexdb_set_option_text(&options->ssl_cert, value);
      break;
    case OPT_ssl_ca:
      vexdb_set_option_text(&options->ssl_ca, value);
      break;
    case OPT_ssl_capath:
      vexdb_set_option_text(&options->ssl_capath, value);
      break;
    case OPT_character_sets_dir:
      vexdb_set_option_text(&options->charset_dir, value);
      break;
    case OPT_default_character_set:
      vexdb_set_option_text(&options->charset_name, value);
      break;
    case OPT_interactive_timeout:
      options->client_flag |= CAP_INTERACTIVE;
      break;
    case OPT_local_infile:
      // Both branches write the flag, so a later line can undo an earlier one: local-infile=1
      // followed by local-infile=0 leaves CAP_LOCAL_FILES clear. With the flag clear,
      // cli_read_query_result() treats a server's request for a file as a malformed packet.
      if (switched_on(value))
        options->client_flag |= CAP_LOCAL_FILES;
      else
        options->client_flag &= ~CAP_LOCAL_FILES;
      break;
    case OPT_disable_local_infile:
      options->client_flag &= ~CAP_LOCAL_FILES;
      break;
    case OPT_ssl_cipher:
      vexdb_set_option_text(&options->ssl_cipher, value);
      break;
    case OPT_max_allowed_packet:
      options->max_allowed_packet = strtoul(value, nullptr, 10);
      break;
    case OPT_protocol: {
      // The lookup yields 1 for TCP up to 4 for MEMORY, and zero or less when nothing matches. An
      // unmatched name ends the whole process, which no other option value does here.
      int protocol = find_type(value, &protocol_types, 0);
      if (protocol <= 0) {
        zq_message_local(ERROR_LEVEL, "Unknown option to protocol: %s", value);
        exit(1);
      }
      options->protocol = static_cast<unsigned int>(protocol);
      break;
    }
    case OPT_multi_results:
      options->client_flag |= CAP_MULTI_RESULTS;
      break;
    case OPT_multi_statements:
    case OPT_multi_queries:
      // Several statements in one query are answered by several results, so asking for the first
      // ability also asks for the second.
      options->client_flag |= CAP_MULTI_STATEMENTS | CAP_MULTI_RESULTS;
      break;
    case OPT_report_data_truncation:
      options->report_data_truncation = switched_on(value) ? 1 : 0;
      break;
    case OPT_plugin_dir:
      set_plugin_dir(ext, value);
      break;
    case OPT_default_auth:
      vexdb_set_option_text(&ext->default_auth, value);
      break;
    case OPT_bind_address:
      vexdb_set_option_text(&options->ci, value);
      break;
    case OPT_ssl_crl:
      vexdb_set_option_text(&ext->ssl_crl, value);
      if (ext->ssl_crl != nullptr) ext->ssl_mode = SSL_MODE_PREFERRED;
      break;
    case OPT_ssl_crlpath:
      vexdb_set_option_text(&ext->ssl_crlpath, value);
      if (ext->ssl_crlpath != nullptr) ext->ssl_mode = SSL_MODE_PREFERRED;
      break;
    case OPT_enable_cleartext_plugin:
      ext->enable_cleartext_plugin = switched_on(value) ? 1 : 0;
      break;
    case OPT_tls_version:
      vexdb_set_option_text(&ext->tls_version, value);
      if (ext->tls_version != nullptr) ext->ssl_mode = SSL_MODE_PREFERRED;
      break;
    default:
      // debug, shared-memory-base-name, secure-auth and ssl_mode have no
      // effect here.
      break;
  }
}

// Applies one "--name[=value]" argument.
void apply_argument(st_vexdb_options *options, const char *argument) {
  // A separator only marks a place in the argument list and carries no option, so it is passed
  // over before its text is examined.
  if (zq_getopt_is_args_separator(argument)) return;
  if (strncmp(argument, "--", 2) != 0) return;
  const char *name_start = argument + 2;
  const char *equals = strchr(name_start, '=');
  // The split is at the first equals sign, so the value may contain more of them:
  // "--init_command=SET a_b=1" gives the name "init_command" and the value "SET a_b=1".
  size_t name_length =
      equals ? static_cast<size_t>(equals - name_start) : strlen(name_start);
  char name[FN_REFLEN];
  // An overlong name is skipped rather than cut, since a cut name could be looked up as something
  // else. A length equal to the buffer size is refused too, because the NUL needs a byte.
  if (name_length >= sizeof(name)) return;
  // Names may be written with dashes or underscores, so init_command finds "init-command". The
  // value is left untouched.
  for (size_t i = 0; i < name_length; i++)
    name[i] = name_start[i] == '_' ? '-' : name_start[i];
  name[name_length] = '\0';
  int option = find_type(name, &option_types, 0);
  if (option <= 0) return;
  // Without an equals sign the value is null, which differs from an empty one: "--port" is ignored
  // through needs_value(), while "--port=" sets the port to 0.
  apply_option(options, option, equals ? equals + 1 : nullptr);
}

}  // namespace

// Arguments are applied in the order in which they were loaded, so for an option with a single
// value the last one wins.
void vexdb_read_default_options(st_vexdb_options *options,
                                const char *filename, const char *group) {
  // A null group ends the list early and leaves only "client".
  const char *groups[] = {"client", group, nullptr};
  char program[] = "client";
  // Slot 0 holds a program name, as in main(), which is why the loop below starts at 1.
  char *initial[] = {program, nullptr};
  int argc = 1;
  char **argv = initial;
  // On failure the options stay as they were; free_defaults() is called only after a successful
  // load.
  if (zq_load_defaults(filename, groups, &argc, &argv, nullptr) != 0) return;
  for (int i = 1; i < argc; i++) apply_argument(options, argv[i]);
  // This has to come last, because the values applied above point into these arguments. The text
  // options hold their own copies and outlive it.
  free_defaults(argv);
}
