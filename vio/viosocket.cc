/*
  Socket operations of the transport: reads and writes with per-direction
  time limits, the read-ahead buffer, waiting with poll(), the time-limited
  connect, socket options, shutdown and peer-address queries.

  The descriptor stays blocking; a timed call passes MSG_DONTWAIT and waits
  with poll() only after the system reports that it would block, so time
  limits cost nothing while data is flowing.
*/
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vio.h"
#include "vio_priv.h"

namespace {

constexpr size_t VIO_FAILURE = static_cast<size_t>(-1);

// True for an IPv6 address that carries an IPv4 address: mapped
// (::ffff:a.b.c.d) or compatible (::a.b.c.d, but not :: or ::1).
bool is_ipv4_in_ipv6(const in6_addr &a) {
  const uchar *b = a.s6_addr;
  for (int i = 0; i < 10; i++)
    if (b[i] != 0) return false;
  if (b[10] == 0xFF && b[11] == 0xFF) return true;
  if (b[10] != 0 || b[11] != 0) return false;
  const uint32 v4 = (uint32{b[12]} << 24) | (uint32{b[13]} << 16) | (uint32{b[14]} << 8) | b[15];
  return v4 > 1;
}

// Copies addr into *out, reducing an IPv4-in-IPv6 address to plain IPv4
// with the same port; *out_len receives the length of the result.
void normalize_address(const sockaddr *addr, size_t addr_length, sockaddr_storage *out,
                       size_t *out_len) {
  if (addr->sa_family == AF_INET6 && addr_length >= sizeof(sockaddr_in6)) {
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(addr);
    if (is_ipv4_in_ipv6(in6->sin6_addr)) {
      sockaddr_in in4{};
      in4.sin_family = AF_INET;
      in4.sin_port = in6->sin6_port;
      std::memcpy(&in4.sin_addr, in6->sin6_addr.s6_addr + 12, 4);
      std::memset(out, 0, sizeof(*out));
      std::memcpy(out, &in4, sizeof(in4));
      *out_len = sizeof(in4);
      return;
    }
  }
  const size_t n = std::min(addr_length, sizeof(*out));
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out, addr, n);
  *out_len = n;
}

}  // namespace

bool vio_set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return true;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == -1;
}

int vio_io_wait(Vio *vio, enum_vio_io_event event, int timeout) {
  pollfd pfd{};
  pfd.fd = vio_fd(vio);
  pfd.events = event == VIO_IO_EVENT_READ ? (POLLIN | POLLPRI) : POLLOUT;
  const int ret = poll(&pfd, 1, timeout < 0 ? -1 : timeout);
  if (ret == 0) errno = ETIMEDOUT;
  return ret;
}

int vio_socket_io_wait(Vio *vio, enum_vio_io_event event) {
  const int timeout = event == VIO_IO_EVENT_READ ? vio->read_timeout : vio->write_timeout;
  return vio->io_wait(vio, event, timeout) == 1 ? 0 : -1;
}

int vio_socket_timeout(Vio *vio, uint, bool old_mode) {
  // A plain socket stays blocking: its limits are applied per call.  TLS
  // calls cannot take MSG_DONTWAIT, so a TLS socket with a limit is made
  // non-blocking as a whole.
  if (vio->type != VIO_TYPE_SSL) return 0;
  const bool blocking = vio->read_timeout < 0 && vio->write_timeout < 0;
  if (blocking == old_mode) return 0;
  return vio_set_nonblocking(vio_fd(vio), !blocking) ? -1 : 0;
}

size_t vio_read(Vio *vio, uchar *buf, size_t size) {
  const int flags = vio->read_timeout >= 0 ? MSG_DONTWAIT : 0;
  for (;;) {
    const ssize_t ret = recv(vio_fd(vio), buf, size, flags);
    if (ret != -1) return static_cast<size_t>(ret);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return VIO_FAILURE;
    if (vio_socket_io_wait(vio, VIO_IO_EVENT_READ)) return VIO_FAILURE;
  }
}

size_t vio_read_buff(Vio *vio, uchar *buf, size_t size) {
  return vio_read_through_buffer(vio, buf, size, vio_read);
}

size_t vio_read_through_buffer(Vio *vio, uchar *buf, size_t size,
                               size_t (*read)(Vio *, uchar *, size_t)) {
  if (vio->read_pos < vio->read_end) {
    const size_t n = std::min(size, static_cast<size_t>(vio->read_end - vio->read_pos));
    std::memcpy(buf, vio->read_pos, n);
    vio->read_pos += n;
    return n;
  }
  if (size >= VIO_UNBUFFERED_READ_MIN_SIZE) return read(vio, buf, size);

  const size_t got = read(vio, reinterpret_cast<uchar *>(vio->read_buffer), VIO_READ_BUFFER_SIZE);
  if (got == 0 || got == VIO_FAILURE) return got;
  const size_t n = std::min(size, got);
  std::memcpy(buf, vio->read_buffer, n);
  vio->read_pos = vio->read_buffer + n;
  vio->read_end = vio->read_buffer + got;
  return n;
}

zq_bool vio_buff_has_data(Vio *vio) { return vio->read_pos != vio->read_end; }

size_t vio_write(Vio *vio, const uchar *buf, size_t size) {
  // MSG_NOSIGNAL: a peer that has gone away is an error result, not a
  // signal that ends the process.
  const int flags = MSG_NOSIGNAL | (vio->write_timeout >= 0 ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t ret = send(vio_fd(vio), buf, size, flags);
    if (ret != -1) return static_cast<size_t>(ret);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return VIO_FAILURE;
    if (vio_socket_io_wait(vio, VIO_IO_EVENT_WRITE)) return VIO_FAILURE;
  }
}

zq_bool vio_socket_connect(Vio *vio, struct sockaddr *addr, socklen_t len, int timeout) {
  const int fd = vio_fd(vio);
  if (timeout >= 0 && vio_set_nonblocking(fd, true)) return true;

  int ret = connect(fd, addr, len);
  if (ret == -1 && (errno == EINPROGRESS || errno == EALREADY)) {
    if (vio_io_wait(vio, VIO_IO_EVENT_CONNECT, timeout) != 1) return true;
    int pending = 0;
    socklen_t optlen = sizeof(pending);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &optlen) != 0) return true;
    errno = pending;
    ret = pending != 0 ? -1 : 0;
  }
  if (ret != 0) return true;
  return timeout >= 0 && vio_set_nonblocking(fd, false);
}

int vio_keepalive(Vio *vio, zq_bool set_keep_alive) {
  if (vio->type == VIO_TYPE_NAMEDPIPE) return 0;
  const int opt = set_keep_alive ? 1 : 0;
  return setsockopt(vio_fd(vio), SOL_SOCKET, SO_KEEPALIVE, &opt, sizeof(opt));
}

int vio_fastsend(Vio *vio) {
  const int nodelay = 1;
  return setsockopt(vio_fd(vio), IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof(nodelay)) ? -1 : 0;
}

int vio_shutdown(Vio *vio) {
  int result = 0;
  if (!vio->inactive) {
    if (shutdown(vio_fd(vio), SHUT_RDWR) != 0) result = -1;
    if (close(vio_fd(vio)) != 0) result = -1;
  }
  vio->inactive = true;
  vio->vexdb_socket.fd = -1;
  return result;
}

zq_bool vio_is_connected(Vio *vio) {
  pollfd pfd{};
  pfd.fd = vio_fd(vio);
  pfd.events = POLLIN;
  if (poll(&pfd, 1, 0) == 0) return true;

  int bytes = 0;
  while (ioctl(vio_fd(vio), FIONREAD, &bytes) < 0) {
    if (errno != EINTR) return false;
  }
  if (bytes > 0) return true;
  // Readable with nothing to read: the peer closed, unless the TLS session
  // still holds decrypted bytes.
  return vio->type == VIO_TYPE_SSL && vio_ssl_has_data(vio);
}

zq_bool vio_peer_addr(Vio *vio, char *buf, uint16 *port, size_t buflen) {
  if (vio->localhost) {
    static constexpr char loopback[] = "127.0.0.1";
    if (buflen < sizeof(loopback)) return true;
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memset(&vio->remote, 0, sizeof(vio->remote));
    std::memcpy(&vio->remote, &in4, sizeof(in4));
    vio->addrLen = sizeof(in4);
    std::memcpy(buf, loopback, sizeof(loopback));
    *port = 0;
    return false;
  }

  sockaddr_storage peer{};
  socklen_t peer_len = sizeof(peer);
  if (getpeername(vio_fd(vio), reinterpret_cast<sockaddr *>(&peer), &peer_len) != 0) return true;
  normalize_address(reinterpret_cast<sockaddr *>(&peer), peer_len, &vio->remote, &vio->addrLen);

  char port_text[32];
  if (vio_getnameinfo(reinterpret_cast<sockaddr *>(&vio->remote), buf, buflen, port_text,
                      sizeof(port_text), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return true;
  *port = static_cast<uint16>(std::strtol(port_text, nullptr, 10));
  return false;
}

int vio_getnameinfo(const struct sockaddr *sa, char *hostname, size_t hostname_size, char *port,
                    size_t port_size, int flags) {
  socklen_t sa_length = 0;
  if (sa->sa_family == AF_INET)
    sa_length = sizeof(sockaddr_in);
  else if (sa->sa_family == AF_INET6)
    sa_length = sizeof(sockaddr_in6);
  return getnameinfo(sa, sa_length, hostname, static_cast<socklen_t>(hostname_size), port,
                     static_cast<socklen_t>(port_size), flags);
}

zq_bool vio_get_normalized_ip_string(const struct sockaddr *addr, size_t addr_length,
                                     char *ip_string, size_t ip_string_size) {
  sockaddr_storage normalized;
  size_t normalized_length = 0;
  normalize_address(addr, addr_length, &normalized, &normalized_length);
  return vio_getnameinfo(reinterpret_cast<sockaddr *>(&normalized), ip_string, ip_string_size,
                         nullptr, 0, NI_NUMERICHOST) != 0;
}

bool vio_is_no_name_error(int err_code) { return err_code == EAI_NONAME; }
