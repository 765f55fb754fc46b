/*
  The authentication exchange after the greeting.

  run_plugin_auth() hands the server's challenge to an authentication
  plugin through the packet interface st_plugin_vio.  The plugin's first
  write becomes the handshake reply; later writes are plain packets.  The
  server answers with OK, an error, more data, or a request to switch to
  another plugin, which is followed once.
*/
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "client_priv.h"

namespace {

constexpr unsigned char SWITCH_REQUEST_MARKER = 0xFE;
constexpr unsigned char MORE_DATA_MARKER = 0x01;
constexpr unsigned char OK_MARKER = 0x00;
// Data handed to the packet layer for an empty write.
const unsigned char no_data[1] = {0};

// The clear-text plugin sends the password readable, so it needs consent, either from the
// process-wide flag or from the option of this handle. Other plugins pass without a check.
bool plugin_enabled(VEXDB *handle,
                    const st_vexdb_client_plugin_AUTHENTICATION *plugin) {
  if (strcmp(plugin->name, CLEAR_PASSWORD_PLUGIN_NAME) != 0) return true;
  const st_vexdb_options_extention *ext = handle->options.extension;
  if (libvexdb_cleartext_plugin_enabled ||
      (ext != nullptr && ext->enable_cleartext_plugin))
    return true;
  set_vexdb_extended_error(handle, CR_AUTH_PLUGIN_CANNOT_LOAD,
                           unknown_sqlstate,
                           get_client_errmsg(CR_AUTH_PLUGIN_CANNOT_LOAD),
                           CLEAR_PASSWORD_PLUGIN_NAME, "plugin not enabled");
  return false;
}

// Null stands both for a plugin that was not found and for one that plugin_enabled refused;
// callers stop in either case.
st_vexdb_client_plugin_AUTHENTICATION *find_auth_plugin(VEXDB *handle,
                                                        const char *name) {
  auto *plugin = reinterpret_cast<st_vexdb_client_plugin_AUTHENTICATION *>(
      vexdb_client_find_plugin(handle, name,
                               VEXDB_CLIENT_AUTHENTICATION_PLUGIN));
  if (plugin == nullptr || !plugin_enabled(handle, plugin)) return nullptr;
  return plugin;
}

// Records why a plugin failed.
void record_plugin_failure(VEXDB *handle, int result) {
  // A positive result is itself the error number and replaces what was recorded. Otherwise an
  // error already on the handle is kept, as it tells more than the unknown error used when there
  // is none.
  if (result > 0)
    set_vexdb_error(handle, result, unknown_sqlstate);
  else if (handle->net.last_errno == 0)
    set_vexdb_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
}

// Looks at the packet now in the network buffer, so the answer changes with each read. A packet
// must have been read before the call.
unsigned char last_packet_marker(const VEXDB *handle) {
  return handle->net.read_pos[0];
}

// Follows a switch request: the server names another plugin and its data.
bool switch_plugin(VEXDB *handle, VCPVIO_EXT *vpvio,
                   unsigned long packet_length) {
  if (packet_length < 2) {
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return false;
  }
  unsigned char *packet = handle->net.read_pos;
  const char *name = reinterpret_cast<const char *>(packet + 1);
  // With the marker and the name's NUL, the data starts at name_length + 2. A 7-byte request of
  // 0xFE, "ab", NUL and "xyz" has a name of 2, so 4 bytes are used and 3 remain as data. If the
  // NUL is absent, the sum passes the packet's end and the data is empty.
  size_t name_length = strnlen(name, packet_length - 1);
  st_vexdb_client_plugin_AUTHENTICATION *plugin = find_auth_plugin(handle, name);
  if (plugin == nullptr) return false;

  vpvio->plugin = plugin;
  // A request that ends with the name carries no data.
  size_t used = name_length + 2;
  vpvio->cached_server_reply.pkt = packet + (used <= packet_length ? used : packet_length);
  vpvio->cached_server_reply.pkt_len =
      used <= packet_length ? static_cast<unsigned int>(packet_length - used) : 0;

  // The second plugin runs on the same vpvio, so packets_written carries over: once the handshake
  // reply has gone out, its writes are plain packets.
  int result =
      plugin->authenticate_user(reinterpret_cast<st_plugin_vio *>(vpvio), handle);
  if (result >= 0) {
    record_plugin_failure(handle, result);
    return false;
  }
  // A plugin that reports the handshake complete has read the server's last packet itself. For
  // other successes it is read here, because run_plugin_auth checks its marker next.
  if (result != AUTH_OK_HANDSHAKE_COMPLETE &&
      cli_safe_read(handle, nullptr) == NET_PACKET_ERROR) {
    set_lost_connection_stage(handle, "reading final connect information");
    return false;
  }
  return true;
}

}  // namespace

int run_plugin_auth(VEXDB *handle, char *data, unsigned int data_len,
                    const char *data_plugin, const char *db) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  st_vexdb_client_plugin_AUTHENTICATION *plugin;
  // The configured default plugin is used only with a server that announces plugin support;
  // otherwise the native password plugin is taken.
  if (ext != nullptr && ext->default_auth != nullptr &&
      (handle->server_capabilities & CAP_PLUGIN_AUTH))
    plugin = find_auth_plugin(handle, ext->default_auth);
  else
    plugin = find_auth_plugin(handle, NATIVE_PASSWORD_PLUGIN_NAME);
  if (plugin == nullptr) return 1;

  // Later steps record an unknown error only when last_errno is 0, so an old number left here
  // would pass for the cause of a new failure.
  handle->net.last_errno = 0;
  // A challenge meant for another plugin is of no use to this one.
  if (data_plugin != nullptr && strcmp(data_plugin, plugin->name) != 0) {
    // Without cached data, the plugin's first read sends an empty reply and waits for the server,
    // which can then answer with a switch request.
    data = nullptr;
    data_len = 0;
  }

  VCPVIO_EXT vpvio{};
  vpvio.read_packet = client_vpvio_read_packet;
  vpvio.write_packet = client_vpvio_write_packet;
  vpvio.info = client_vpvio_info;
  vpvio.vexdb = handle;
  vpvio.plugin = plugin;
  vpvio.db = db;
  vpvio.cached_server_reply.pkt = reinterpret_cast<unsigned char *>(data);
  vpvio.cached_server_reply.pkt_len = data_len;
  // A null data_plugin marks a change of user, for which the native plugin reuses the scramble
  // stored on the handle instead of reading a challenge.
  vpvio.vexdb_change_user = data_plugin == nullptr;

  int result =
      plugin->authenticate_user(reinterpret_cast<st_plugin_vio *>(&vpvio), handle);
  // A plugin that gave up because the server already sent its verdict or a
  // switch request has not failed.
  if (result >= 0 &&
      (handle->net.buff == nullptr ||
       (last_packet_marker(handle) != OK_MARKER &&
        last_packet_marker(handle) != SWITCH_REQUEST_MARKER))) {
    record_plugin_failure(handle, result);
    return 1;
  }

  long packet_length;
  // After AUTH_OK the verdict is still to be read. In the other cases client_vpvio_read_packet has
  // already met it, and another read would wait for a packet that may not come; the stored length
  // belongs to the packet still in the buffer.
  if (result == AUTH_OK)
    packet_length = handle->methods->read_change_user_result(handle);
  else
    packet_length = vpvio.last_read_packet_len;
  if (packet_length < 0) {
    set_lost_connection_stage(handle, "reading authorization packet");
    return 1;
  }

  // The request is parsed straight from net.read_pos, so nothing may be read between its arrival
  // and this call. After a successful switch the buffer holds a newer packet, which is why the
  // marker is fetched again below.
  if (last_packet_marker(handle) == SWITCH_REQUEST_MARKER &&
      !switch_plugin(handle, &vpvio, static_cast<unsigned long>(packet_length)))
    return 1;

  if (last_packet_marker(handle) == OK_MARKER) return 0;
  // Anything but OK here (a second switch request, stray plugin data) is
  // not followed.
  if (handle->net.last_errno == 0)
    set_vexdb_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
  return 1;
}

int client_vpvio_read_packet(st_plugin_vio *vio, unsigned char **buf) {
  auto *vpvio = reinterpret_cast<VCPVIO_EXT *>(vio);
  VEXDB *handle = vpvio->vexdb;
  if (vpvio->cached_server_reply.pkt != nullptr) {
    *buf = vpvio->cached_server_reply.pkt;
    // The cached challenge is handed out once; later reads go to the server. It counts as a packet
    // read, so those reads do not send the empty reply first.
    vpvio->cached_server_reply.pkt = nullptr;
    vpvio->packets_read++;
    return static_cast<int>(vpvio->cached_server_reply.pkt_len);
  }
  // The plugin wants server data before it said anything: the server is
  // waiting for the handshake reply first.
  if (vpvio->packets_read == 0 &&
      client_vpvio_write_packet(vio, no_data, 0) != 0)
    return -1;

  int length = handle->methods->read_change_user_result(handle);
  // Stored before the marker is stripped and before failure is tested, so run_plugin_auth sees the
  // full length, or the negative value of a failed read.
  vpvio->last_read_packet_len = length;
  if (length < 0) return -1;
  *buf = handle->net.read_pos;
  // The plugin sees a plain failure and gives up; run_plugin_auth then finds the marker in the
  // buffer and follows the switch.
  if ((*buf)[0] == SWITCH_REQUEST_MARKER) return -1;
  // Only the caller's pointer moves past the marker: a 5-byte packet is returned as 4 bytes, while
  // net.read_pos still shows the marker.
  if (length > 0 && (*buf)[0] == MORE_DATA_MARKER) {
    (*buf)++;
    length--;
  }
  vpvio->packets_read++;
  return length;
}

int client_vpvio_write_packet(st_plugin_vio *vio, const unsigned char *data,
                              int length) {
  auto *vpvio = reinterpret_cast<VCPVIO_EXT *>(vio);
  VEXDB *handle = vpvio->vexdb;
  if (data == nullptr) data = no_data;
  int failed;
  if (vpvio->packets_written == 0) {
    failed = send_client_reply_packet(vpvio, data, length);
  } else {
    NET *net = &handle->net;
    // The flush runs only if the write succeeded, and it must come before the plugin waits for an
    // answer, since the write may only have filled the buffer.
    failed = zq_net_write(net, data, static_cast<size_t>(length)) ||
             net_flush(net);
    if (failed)
      set_vexdb_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                               get_client_errmsg(CR_SERVER_LOST_EXTENDED),
                               "sending authentication information", errno);
  }
  // Failed writes count too, so a further write does not build a second handshake reply.
  vpvio->packets_written++;
  return failed ? 1 : 0;
}

void vpvio_info(Vio *vio, st_plugin_vio_info *info) {
  memset(info, 0, sizeof(*info));
  switch (vio->type) {
    case VIO_TYPE_TCPIP:
      info->protocol = VEXDB_VIO_TCP;
      break;
    case VIO_TYPE_SOCKET:
      info->protocol = VEXDB_VIO_SOCKET;
      break;
    // TLS can run over TCP or over a Unix socket, and the type does not say which, so the address
    // family of the descriptor decides. If it cannot be read, TCP is reported.
    case VIO_TYPE_SSL: {
      sockaddr_storage address{};
      socklen_t length = sizeof(address);
      int fd = vio_fd(vio);
      bool local = getsockname(fd, reinterpret_cast<sockaddr *>(&address),
                               &length) == 0 &&
                   address.ss_family == AF_UNIX;
      info->protocol = local ? VEXDB_VIO_SOCKET : VEXDB_VIO_TCP;
      break;
    }
    default:
      // The socket field stays 0 from the memset here, so callers should look at the protocol
      // first.
      info->protocol = VEXDB_VIO_INVALID;
      return;
  }
  info->socket = vio_fd(vio);
}

void client_vpvio_info(st_plugin_vio *vio, st_plugin_vio_info *info) {
  vpvio_info(reinterpret_cast<VCPVIO_EXT *>(vio)->vexdb->net.vio, info);
}

int native_password_auth_client(st_plugin_vio *vio, VEXDB *handle) {
  auto *vpvio = reinterpret_cast<VCPVIO_EXT *>(vio);
  unsigned char *challenge;
  if (vpvio->vexdb_change_user) {
    challenge = reinterpret_cast<unsigned char *>(handle->scramble);
  } else {
    int length = vio->read_packet(vio, &challenge);
    if (length < 0) return AUTH_ERROR;
    // The server sends the 20 challenge bytes and a NUL.
    if (length != SCRAMBLE_LENGTH + 1) return CR_SERVER_HANDSHAKE_ERR;
    // The copy outlives the packet buffer, and a later change of user reads it from the handle.
    memcpy(handle->scramble, challenge, SCRAMBLE_LENGTH);
    handle->scramble[SCRAMBLE_LENGTH] = '\0';
  }
  if (handle->passwd != nullptr && handle->passwd[0] != '\0') {
    // The response is exactly SCRAMBLE_LENGTH bytes with no NUL, so its length is passed
    // explicitly. A null or empty password sends a packet of no bytes instead.
    char response[SCRAMBLE_LENGTH];
    scramble(response, handle->scramble, handle->passwd);
    if (vio->write_packet(vio, reinterpret_cast<unsigned char *>(response),
                          SCRAMBLE_LENGTH))
      return AUTH_ERROR;
  } else if (vio->write_packet(vio, no_data, 0)) {
    return AUTH_ERROR;
  }
  return AUTH_OK;
}

// Reads no challenge and sends the password as it stands: "abc" travels as 4 bytes, a null
// password as a single NUL.
int clear_password_auth_client(st_plugin_vio *vio, VEXDB *handle) {
  const char *password = handle->passwd != nullptr ? handle->passwd : "";
  // The terminating NUL travels too.
  int length = static_cast<int>(strlen(password)) + 1;
  return vio->write_packet(vio, reinterpret_cast<const unsigned char *>(password),
                           length)
             ? AUTH_ERROR
             : AUTH_OK;
}
