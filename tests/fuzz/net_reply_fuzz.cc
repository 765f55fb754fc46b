/*
  Fuzz target of the reply readers above the packet layer: the greeting
  parser, optionally the authentication exchange that follows it, then the
  replies to one statement (OK and error packets with session state, column
  definitions, rows stored or read one at a time, further results).  The
  first input byte chooses the server capabilities, whether to
  authenticate and the reading mode; the rest is the byte stream of the
  server, fed
  through a socket pair whose far end is shut for writing after it, so the
  stream ends in end of file.  The sanitizers judge every access.
*/
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "../../sql-common/client_connect.h"
#include "zq_strings.h"

namespace {

// Capability bits chosen by the bits of the first input byte.
constexpr unsigned long CAPS_BY_BIT[] = {CAP_PROTOCOL_41, CAP_DEPRECATE_EOF, CAP_SESSION_TRACK,
                                         CAP_LONG_FLAG,   CAP_PLUGIN_AUTH,   CAP_MULTI_RESULTS};
constexpr uint8_t AUTHENTICATE_BIT = 0x40;
constexpr uint8_t ROW_BY_ROW_BIT = 0x80;
// Results followed per input, so that a stream of OK packets with the
// more-results bit cannot run long.
constexpr int MAX_RESULTS = 8;

void read_results(VEXDB *handle, bool row_by_row) {
  if (vexdb_real_query(handle, "q", 1) != 0) return;
  for (int i = 0; i < MAX_RESULTS; i++) {
    VEXDB_RES *res = row_by_row ? vexdb_use_result(handle) : vexdb_store_result(handle);
    if (res != nullptr) {
      while (VEXDB_ROW row = vexdb_fetch_row(res)) {
        unsigned long *lengths = vexdb_fetch_lengths(res);
        for (unsigned c = 0; c < vexdb_num_fields(res); c++)
          if (row[c] != nullptr && lengths[c] > 0) (void)row[c][lengths[c] - 1];
      }
      vexdb_free_result(res);
    }
    if (vexdb_next_result(handle) != 0) return;
  }
}

// Runs the authentication exchange on the greeting just parsed, as the
// connect path does: the plugin name is copied out of the receive buffer
// first, since the handshake reply is built in it.
void authenticate(VEXDB *handle, const GREETING &greeting) {
  handle->user = zq_strdup(0, "fuzz", 0);
  handle->passwd = zq_strdup(0, "secret", 0);
  zq_bool on = 1;
  vexdb_options(handle, VEXDB_ENABLE_CLEARTEXT_PLUGIN, &on);
  handle->client_flag = handle->server_capabilities | CAP_ALWAYS_REQUESTED;
  char plugin_name[NAME_LEN + 1];
  strmake(plugin_name, greeting.plugin_name, NAME_LEN);
  run_plugin_auth(handle, greeting.challenge, greeting.challenge_length, plugin_name, "db");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static bool initialised = vexdb_server_init(0, nullptr, nullptr) == 0;
  if (!initialised) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The whole stream must fit in the socket buffers: longer inputs are cut.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const uint8_t *stream = data + 1;
  size_t left = size - 1;
  while (left > 0) {
    ssize_t n = write(fds[1], stream, left);
    if (n <= 0) break;
    stream += n;
    left -= static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);

  VEXDB *handle = vexdb_init(nullptr);
  handle->net.vio = vio_new(fds[0], VIO_TYPE_TCPIP, VIO_FLAG_BUFFERED_READ);
  if (handle->net.vio != nullptr &&
      !zq_net_init(&handle->net, handle->net.vio, NET_DEFAULT_LIMITS)) {
    handle->methods = &client_methods;
    GREETING greeting{};
    unsigned long length = cli_safe_read(handle, nullptr);
    if (length != NET_PACKET_ERROR && parse_greeting(handle, length, &greeting) &&
        (data[0] & AUTHENTICATE_BIT))
      authenticate(handle, greeting);
    if (handle->net.vio != nullptr) {
      handle->server_capabilities = 0;
      for (size_t bit = 0; bit < sizeof(CAPS_BY_BIT) / sizeof(CAPS_BY_BIT[0]); bit++)
        if (data[0] & (1u << bit)) handle->server_capabilities |= CAPS_BY_BIT[bit];
      handle->client_flag = handle->server_capabilities;
      handle->status = VEXDB_STATUS_READY;
      handle->server_status = STATUS_AUTOCOMMIT;
      read_results(handle, data[0] & ROW_BY_ROW_BIT);
    }
  }
  vexdb_close(handle);
  close(fds[1]);
  return 0;
}
