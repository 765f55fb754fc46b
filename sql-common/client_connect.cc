/*
  vexdb_real_connect: from a prepared handle to an authenticated session.

  The steps, in order: settle the parameters (arguments, then options, then
  environment), open the transport, read and parse the greeting, choose the
  character set and the capability set, upgrade to TLS when the mode and
  the server allow it, authenticate, switch on compression, select the
  database and run the init commands.  Any failure tears the connection
  down again and leaves the error on the handle.
*/
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_connect.h"
#include "zq_strings.h"

namespace {

// Attributes every connection announces; caller-set values of these names
// are replaced.
constexpr const char *BUILT_IN_ATTRIBUTES[] = {
    "_client_name", "_os", "_platform", "_pid", "_thread", "_client_version"};

bool set_connect_attributes(VEXDB *handle) {
  for (const char *name : BUILT_IN_ATTRIBUTES)
    delete_connection_attribute(handle, name);
  char pid[24];
  snprintf(pid, sizeof(pid), "%lu", static_cast<unsigned long>(getpid()));
  const char *pairs[][2] = {{"_client_name", "libvexdb"},
                            {"_client_version", VEXDB_CLIENT_VERSION_TEXT},
                            {"_os", "linux-glibc2.12"},
                            {"_platform", "x86_64"},
                            {"_pid", pid}};
  for (const auto &pair : pairs)
    if (vexdb_options4(handle, VEXDB_OPT_CONNECT_ATTR_ADD, pair[0], pair[1]))
      return false;
  return true;
}

void read_option_files(VEXDB *handle) {
  st_vexdb_options *options = &handle->options;
  if (options->zq_cnf_file == nullptr && options->zq_cnf_group == nullptr)
    return;
  vexdb_read_default_options(
      options, options->zq_cnf_file ? options->zq_cnf_file : "zq",
      options->zq_cnf_group);
  zq_free(options->zq_cnf_file);
  zq_free(options->zq_cnf_group);
  options->zq_cnf_file = options->zq_cnf_group = nullptr;
}

const char *nonempty_or(const char *value, const char *fallback) {
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

void settle_parameters(VEXDB *handle, CONNECT_PARAMS *params) {
  const st_vexdb_options *options = &handle->options;
  params->host = nonempty_or(params->host, options->host);
  params->user = nonempty_or(params->user, options->user);
  if (params->user == nullptr) params->user = "";
  params->db = nonempty_or(params->db, options->db);
  if (params->passwd == nullptr) params->passwd = options->password;
  if (params->passwd == nullptr) params->passwd = getenv("VEXDB_PWD");
  if (params->passwd == nullptr) params->passwd = "";
  if (params->port == 0) params->port = options->port;
  if (params->unix_socket == nullptr)
    params->unix_socket = options->unix_socket;
}

bool set_up_net(VEXDB *handle) {
  NET *net = &handle->net;
  Vio *vio = net->vio;
  if (zq_net_init(net, vio, {vexdb_max_allowed_packet, vexdb_net_buffer_length})) {
    vio_delete(vio);
    net->vio = nullptr;
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return false;
  }
  vio_keepalive(vio, 1);
  const st_vexdb_options *options = &handle->options;
  if (options->read_timeout) zq_net_set_read_timeout(net, options->read_timeout);
  if (options->write_timeout)
    zq_net_set_write_timeout(net, options->write_timeout);
  if (options->max_allowed_packet)
    net->max_packet_size = options->max_allowed_packet;
  handle->protocol_version = VEXDB_PROTOCOL_VERSION;
  return true;
}

bool read_greeting(VEXDB *handle, unsigned long *length) {
  if (handle->options.connect_timeout) {
    int timeout =
        connect_timeout_milliseconds(handle->options.connect_timeout);
    if (vio_io_wait(handle->net.vio, VIO_IO_EVENT_READ, timeout) < 1) {
      set_vexdb_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                               get_client_errmsg(CR_SERVER_LOST_EXTENDED),
                               "waiting for initial communication packet",
                               errno);
      return false;
    }
  }
  *length = cli_safe_read(handle, nullptr);
  if (*length == NET_PACKET_ERROR) {
    set_lost_connection_stage(handle, "reading initial communication packet");
    return false;
  }
  return true;
}

// host, host_info, unix_socket and server_version in one allocation; user
// and password as copies.
bool store_connection_facts(VEXDB *handle, const CONNECT_PARAMS *params,
                            const GREETING *greeting) {
  const char *socket_path = params->unix_socket;
  size_t info_length = strlen(params->host_info) + 1;
  size_t host_length = strlen(params->host) + 1;
  size_t socket_length = socket_path ? strlen(socket_path) + 1 : 0;
  size_t version_length = strlen(greeting->server_version) + 1;
  auto *block = static_cast<char *>(
      zq_malloc(key_memory_vexdb,
                info_length + host_length + socket_length + version_length, 0));
  handle->user = zq_strdup(key_memory_vexdb, params->user, 0);
  handle->passwd = zq_strdup(key_memory_vexdb, params->passwd, 0);
  if (block == nullptr || handle->user == nullptr || handle->passwd == nullptr) {
    zq_free(block);
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return false;
  }
  handle->host_info = block;
  memcpy(block, params->host_info, info_length);
  handle->host = block + info_length;
  memcpy(handle->host, params->host, host_length);
  char *next = handle->host + host_length;
  handle->unix_socket = nullptr;
  if (socket_path != nullptr) {
    handle->unix_socket = next;
    memcpy(next, socket_path, socket_length);
    next += socket_length;
  }
  handle->server_version = next;
  memcpy(next, greeting->server_version, version_length);
  handle->port = params->port;
  return true;
}

unsigned int ssl_mode_of(const VEXDB *handle) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  return ext != nullptr ? ext->ssl_mode
                        : static_cast<unsigned int>(SSL_MODE_DISABLED);
}

void choose_capabilities(VEXDB *handle, unsigned long caller_flags,
                         const CONNECT_PARAMS *params) {
  unsigned long flags =
      caller_flags | handle->options.client_flag | CAP_ALWAYS_REQUESTED;
  if (ssl_mode_of(handle) != SSL_MODE_DISABLED) flags |= CAP_SSL;
  if (params->db != nullptr && params->db[0] != '\0')
    flags |= CAP_CONNECT_WITH_DB;
  else
    flags &= ~CAP_CONNECT_WITH_DB;
  flags &= ~((CAP_COMPRESS | CAP_SSL | CAP_PROTOCOL_41) &
             ~handle->server_capabilities);
  if (handle->options.protocol == VEXDB_PROTOCOL_SOCKET &&
      ssl_mode_of(handle) <= SSL_MODE_PREFERRED) {
    flags &= ~CAP_SSL;
    if (handle->options.extension != nullptr)
      handle->options.extension->ssl_mode = SSL_MODE_DISABLED;
  }
  handle->client_flag = flags;
}

// The TLS decision: true when the connect may go on (with TLS set up when
// negotiated), false with 2026 (or a transport error) recorded.
bool settle_tls(VEXDB *handle, const char *host) {
  unsigned int mode = ssl_mode_of(handle);
  if (mode == SSL_MODE_DISABLED) return true;
  const st_vexdb_options *options = &handle->options;
  if (mode >= SSL_MODE_REQUIRED &&
      !(handle->server_capabilities & CAP_SSL)) {
    set_vexdb_extended_error(handle, CR_SSL_CONNECTION_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_SSL_CONNECTION_ERROR),
                             "SSL is required but the server doesn't support "
                             "it");
    return false;
  }
  if ((mode == SSL_MODE_VERIFY_CA || mode == SSL_MODE_VERIFY_IDENTITY) &&
      options->ssl_ca == nullptr && options->ssl_capath == nullptr) {
    set_vexdb_extended_error(handle, CR_SSL_CONNECTION_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_SSL_CONNECTION_ERROR),
                             "CA certificate is required if ssl-mode is "
                             "VERIFY_CA or VERIFY_IDENTITY");
    return false;
  }
  if (!(handle->client_flag & CAP_SSL)) return true;
  return negotiate_tls(handle, host);
}

bool select_initial_database(VEXDB *handle, const char *db) {
  if (db == nullptr || db[0] == '\0' || handle->db != nullptr) return true;
  if (vexdb_select_db(handle, db) == 0) return true;
  set_lost_connection_stage(handle, "Setting intital database");
  return false;
}

// Runs one init command and reads every result it produces.
bool run_init_command(VEXDB *handle, const char *command) {
  if (vexdb_real_query(handle, command,
                       static_cast<unsigned long>(strlen(command))))
    return false;
  int status;
  do {
    if (handle->field_count) {
      VEXDB_RES *res = vexdb_use_result(handle);
      if (res == nullptr) return false;
      vexdb_free_result(res);
    }
    status = vexdb_next_result(handle);
  } while (status == 0);
  return status == -1;
}

bool run_init_commands(VEXDB *handle) {
  DYNAMIC_ARRAY *commands = handle->options.init_commands;
  if (commands == nullptr) return true;
  zq_bool reconnect = handle->reconnect;
  handle->reconnect = 0;
  bool ok = true;
  auto **command = reinterpret_cast<char **>(commands->buffer);
  for (uint i = 0; ok && i < commands->elements; i++)
    ok = run_init_command(handle, command[i]);
  handle->reconnect = reconnect;
  return ok;
}

// The challenge copy that outlives the TLS handshake (which reuses the
// receive buffer).
struct ChallengeCopy {
  char *data = nullptr;
  ~ChallengeCopy() { zq_free(data); }
};

}  // namespace

VEXDB *vexdb_real_connect(VEXDB *handle, const char *host, const char *user,
                          const char *passwd, const char *db,
                          unsigned int port, const char *unix_socket,
                          unsigned long client_flag) {
  if (handle->net.vio != nullptr) {
    set_vexdb_error(handle, CR_ALREADY_CONNECTED, unknown_sqlstate);
    return nullptr;
  }
  if (handle->extension == nullptr) {
    handle->extension = vexdb_extension_init(handle);
    if (handle->extension == nullptr) {
      set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return nullptr;
    }
  }
  if (!set_connect_attributes(handle)) return nullptr;

  handle->net.vio = nullptr;
  handle->client_flag = 0;
  handle->methods = &client_methods;
  read_option_files(handle);

  CONNECT_PARAMS params{};
  params.host = host;
  params.user = user;
  params.passwd = passwd;
  params.db = db;
  params.port = port;
  params.unix_socket = unix_socket;
  settle_parameters(handle, &params);
  handle->server_status = STATUS_AUTOCOMMIT;

  ChallengeCopy challenge_copy;
  GREETING greeting{};
  unsigned long greeting_length = 0;
  bool ok = open_transport(handle, &params) && set_up_net(handle) &&
            read_greeting(handle, &greeting_length) &&
            parse_greeting(handle, greeting_length, &greeting) &&
            vexdb_init_character_set(handle) == 0 &&
            store_connection_facts(handle, &params, &greeting);
  if (ok) {
    choose_capabilities(handle, client_flag, &params);
    char *challenge = greeting.challenge;
    if (greeting.challenge_length > 0 &&
        ssl_mode_of(handle) != SSL_MODE_DISABLED) {
      challenge_copy.data = static_cast<char *>(
          zq_memdup(key_memory_vexdb, challenge, greeting.challenge_length, 0));
      ok = challenge_copy.data != nullptr;
      if (!ok) set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
      challenge = challenge_copy.data;
    }
    // The plugin name lives in the receive buffer too.
    char plugin_name[NAME_LEN + 1];
    strmake(plugin_name, greeting.plugin_name, NAME_LEN);
    ok = ok && settle_tls(handle, params.host) &&
         run_plugin_auth(handle, challenge, greeting.challenge_length,
                         plugin_name, params.db) == 0;
  }
  if (ok && (handle->client_flag & CAP_COMPRESS))
    net_switch_to_compression(&handle->net);
  ok = ok && select_initial_database(handle, params.db) &&
       run_init_commands(handle);
  if (ok) return handle;

  end_server(handle);
  vexdb_close_free(handle);
  if (!(client_flag & CAP_REMEMBER_OPTIONS)) vexdb_close_free_options(handle);
  return nullptr;
}
