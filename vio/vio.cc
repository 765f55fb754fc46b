/*
  Life cycle of the transport object: creation with the operation slots of
  its kind, the in-place switch to another kind (plain socket to TLS),
  release, time-limit bookkeeping and the descriptive queries.  The socket
  I/O itself is in viosocket.cc, the TLS slots in viossl.cc.
*/
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vio.h"
#include "vio_priv.h"
#include "zq_alloc.h"

namespace {

constexpr PSI_memory_key key_memory_vio = 0;
constexpr PSI_memory_key key_memory_vio_read_buffer = 0;

// has_data slot of an unbuffered socket: nothing is ever held back.
zq_bool vio_has_no_data(Vio *) { return false; }

// Installs the operation slots of vio->type.
void vio_install_slots(Vio *vio) {
  const bool buffered = vio->read_buffer != nullptr;
  vio->viodelete = vio_delete;
  vio->vioerrno = vio_errno;
  vio->read = buffered ? vio_read_buff : vio_read;
  vio->write = vio_write;
  vio->timeout = vio_socket_timeout;
  vio->viokeepalive = vio_keepalive;
  vio->fastsend = vio_fastsend;
  vio->peer_addr = vio_peer_addr;
  vio->in_addr = nullptr;
  vio->should_retry = vio_should_retry;
  vio->was_timeout = vio_was_timeout;
  vio->vioshutdown = vio_shutdown;
  vio->is_connected = vio_is_connected;
  vio->has_data = buffered ? vio_buff_has_data : vio_has_no_data;
  vio->io_wait = vio_io_wait;
  vio->connect = nullptr;
  if (vio->type == VIO_TYPE_SSL) {
    vio->viodelete = vio_ssl_delete;
    vio->read = buffered ? vio_ssl_read_buff : vio_ssl_read;
    vio->write = vio_ssl_write;
    vio->vioshutdown = vio_ssl_shutdown;
    vio->has_data = buffered ? vio_ssl_buff_has_data : vio_ssl_has_data;
  }
}

// Fills a zeroed record for a new transport.  Allocation failure of the
// read-ahead buffer (reported by the allocator) leaves the Vio unbuffered.
void vio_init(Vio *vio, enum_vio_type type, VEXDB_SOCKET sock, uint flags) {
  std::memset(static_cast<void *>(vio), 0, sizeof(*vio));
  vio->type = type;
  vio->vexdb_socket = sock;
  vio->localhost = (flags & VIO_FLAG_LOCALHOST) != 0;
  vio->read_timeout = vio->write_timeout = -1;
  if (flags & VIO_FLAG_BUFFERED_READ) {
    vio->read_buffer = static_cast<char *>(
        zq_malloc(key_memory_vio_read_buffer, VIO_READ_BUFFER_SIZE, ZQ_REPORT_ERROR));
    vio->read_pos = vio->read_end = vio->read_buffer;
  }
  vio_install_slots(vio);
}

}  // namespace

void vio_release(Vio *vio) {
  zq_free(vio->read_buffer);
  zq_free(vio);
}

Vio *vexdb_socket_vio_new(VEXDB_SOCKET vexdb_socket, enum_vio_type type, uint flags) {
  Vio *vio = static_cast<Vio *>(zq_malloc(key_memory_vio, sizeof(Vio), ZQ_REPORT_ERROR));
  if (vio != nullptr) vio_init(vio, type, vexdb_socket, flags);
  return vio;
}

Vio *vio_new(int sd, enum_vio_type type, uint flags) {
  return vexdb_socket_vio_new(VEXDB_SOCKET{sd, nullptr}, type, flags);
}

zq_bool vio_reset(Vio *vio, enum_vio_type type, int sd, void *ssl, uint flags) {
  Vio fresh;
  vio_init(&fresh, type, VEXDB_SOCKET{sd, vio->vexdb_socket.m_psi}, flags);
  fresh.ssl_arg = ssl;

  // Carry the limits over through vio_timeout() so that a TLS copy gets the
  // blocking mode its limits require.
  int failed = 0;
  if (vio->read_timeout >= 0) failed |= vio_timeout(&fresh, 0, vio->read_timeout / 1000);
  if (vio->write_timeout >= 0) failed |= vio_timeout(&fresh, 1, vio->write_timeout / 1000);
  if (failed) {
    zq_free(fresh.read_buffer);
    return true;
  }
  if (sd != vio_fd(vio) && !vio->inactive) vio->vioshutdown(vio);
  zq_free(vio->read_buffer);
  *vio = fresh;
  return false;
}

void vio_delete(Vio *vio) {
  if (vio == nullptr) return;
  if (vio->viodelete != vio_delete) {
    vio->viodelete(vio);
    return;
  }
  if (!vio->inactive) vio->vioshutdown(vio);
  vio_release(vio);
}

void vio_end(void) { vio_ssl_end(); }

int vio_timeout(Vio *vio, uint which, int timeout_sec) {
  const int ms = timeout_sec > VIO_MAX_TIMEOUT_SEC ? -1 : timeout_sec * 1000;
  const bool old_mode = vio->write_timeout < 0 && vio->read_timeout < 0;
  if (which)
    vio->write_timeout = ms;
  else
    vio->read_timeout = ms;
  return vio->timeout != nullptr ? vio->timeout(vio, which, old_mode) : 0;
}

int vio_fd(Vio *vio) { return vio->vexdb_socket.fd; }

enum_vio_type vio_type(const Vio *vio) { return vio->type; }

int vio_errno(Vio *) { return errno; }

zq_bool vio_should_retry(Vio *) { return errno == EINTR; }

zq_bool vio_was_timeout(Vio *) { return errno == ETIMEDOUT; }

const char *vio_description(Vio *vio) {
  if (vio->desc[0] == '\0')
    std::snprintf(vio->desc, sizeof(vio->desc),
                  vio->type == VIO_TYPE_SOCKET ? "socket (%d)" : "TCP/IP (%d)", vio_fd(vio));
  return vio->desc;
}

void get_vio_type_name(enum_vio_type vio_type, const char **str, int *len) {
  static constexpr const char *names[] = {"",      "TCP/IP",        "Socket",   "Named Pipe",
                                          "SSL/TLS", "Shared Memory", "Internal", "Plugin"};
  int index = vio_type;
  if (index < FIRST_VIO_TYPE || index > LAST_VIO_TYPE) index = NO_VIO_TYPE;
  *str = names[index];
  *len = static_cast<int>(std::strlen(names[index]));
}
