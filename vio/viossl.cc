/*
  The TLS side of the transport: the client handshake on a connected socket
  Vio, the switch of the Vio to VIO_TYPE_SSL, and the TLS operation slots.

  TLS reads and writes keep the time-limit behaviour of plain sockets: a
  TLS socket with a limit is non-blocking (see vio_socket_timeout), and
  when the library wants to read or write the call waits with the Vio's
  own limit.  After a failure errno is set from the TLS error category, so
  the packet layer's retry and time-out queries answer as for sockets.

  The session talks to the descriptor through a small socket BIO of its
  own whose writes pass MSG_NOSIGNAL: a peer that has gone away is a
  failed write, never a SIGPIPE that ends the process.
*/
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>

#include "vio.h"
#include "vio_priv.h"

namespace {

// Bytes of raw records one socket read may fetch ahead of the reader.
constexpr size_t VIO_TLS_READ_AHEAD = 256 * 1024;

constexpr size_t VIO_FAILURE = static_cast<size_t>(-1);

SSL *session_of(Vio *vio) { return static_cast<SSL *>(vio->ssl_arg); }

// Sets errno for a failed TLS call from its SSL_get_error() category.
void set_errno_from_tls(int category) {
  switch (category) {
    case SSL_ERROR_SSL:
      errno = EPROTO;
      break;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_CONNECT:
    case SSL_ERROR_WANT_ACCEPT:
      errno = EAGAIN;
      break;
    case SSL_ERROR_ZERO_RETURN:
      errno = ECONNRESET;
      break;
    default:  // want-X509-lookup and system-call errors keep errno
      break;
  }
}

// What to do after a TLS read or write reported ret <= 0.
enum class TlsNext { retry, end_of_stream, failure };

// Waits for the direction the library asks for (then: retry).  Otherwise
// drains the error queue; a result of 0 outside a wait is the end of the
// stream, anything else a failure with errno set from the category.
TlsNext after_tls_call(Vio *vio, int ret) {
  const int category = SSL_get_error(session_of(vio), ret);
  if (category == SSL_ERROR_WANT_READ)
    return vio_socket_io_wait(vio, VIO_IO_EVENT_READ) == 0 ? TlsNext::retry : TlsNext::failure;
  if (category == SSL_ERROR_WANT_WRITE)
    return vio_socket_io_wait(vio, VIO_IO_EVENT_WRITE) == 0 ? TlsNext::retry : TlsNext::failure;
  ERR_clear_error();
  if (ret == 0) return TlsNext::end_of_stream;
  set_errno_from_tls(category);
  return TlsNext::failure;
}

// Makes the socket blocking again after a failed timed handshake, keeping
// the errno that describes the failure.
void restore_blocking(Vio *vio, bool timed) {
  if (!timed) return;
  const int saved_errno = errno;
  vio_set_nonblocking(vio_fd(vio), false);
  errno = saved_errno;
}

int clamp_to_int(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

/* ---- The descriptor BIO ---- */

int bio_fd(BIO *bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The read and write hooks answer like the library's own socket BIO: the
// byte count, or -1 with the retry flag set when the call would block.
int fd_bio_write(BIO *bio, const char *data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t ret = send(bio_fd(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (ret >= 0) return static_cast<int>(ret);
  if (would_block(errno)) BIO_set_retry_write(bio);
  return -1;
}

int fd_bio_read(BIO *bio, char *data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t ret = recv(bio_fd(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (ret > 0) return static_cast<int>(ret);
  if (ret == 0) {
    BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return 0;
  }
  if (would_block(errno)) BIO_set_retry_read(bio);
  return -1;
}

long fd_bio_ctrl(BIO *bio, int command, long, void *ptr) {
  switch (command) {
    case BIO_C_GET_FD:
      if (ptr != nullptr) *static_cast<int *>(ptr) = bio_fd(bio);
      return bio_fd(bio);
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_CTRL_GET_CLOSE:
      return BIO_NOCLOSE;
    default:
      return 0;
  }
}

// The method table, made once per process and kept for its life.
BIO_METHOD *fd_bio_method() {
  static BIO_METHOD *method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                          "vio socket");
    if (method == nullptr) return;
    BIO_meth_set_write(method, fd_bio_write);
    BIO_meth_set_read(method, fd_bio_read);
    BIO_meth_set_ctrl(method, fd_bio_ctrl);
  });
  return method;
}

// Attaches ssl to descriptor fd for reading and writing.  The descriptor
// stays owned by the Vio.  False when out of memory.
bool attach_to_descriptor(SSL *ssl, int fd) {
  BIO_METHOD *method = fd_bio_method();
  BIO *bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return false;
  BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);
  return true;
}

}  // namespace

// One SSL_read gives the contents of one record at most; records already
// read from the socket (read-ahead) are taken in the same call while
// there is room, so a large read costs one call, not one per 16 KiB.
size_t vio_ssl_read(Vio *vio, uchar *buf, size_t size) {
  SSL *ssl = session_of(vio);
  for (;;) {
    const int ret = SSL_read(ssl, buf, clamp_to_int(size));
    if (ret > 0) {
      size_t done = static_cast<size_t>(ret);
      while (done < size && SSL_has_pending(ssl)) {
        const int more = SSL_read(ssl, buf + done, clamp_to_int(size - done));
        if (more <= 0) {
          // Left for the next call, which meets the same state again.
          ERR_clear_error();
          break;
        }
        done += static_cast<size_t>(more);
      }
      return done;
    }
    const TlsNext next = after_tls_call(vio, ret);
    if (next == TlsNext::end_of_stream) return 0;
    if (next == TlsNext::failure) return VIO_FAILURE;
  }
}

size_t vio_ssl_read_buff(Vio *vio, uchar *buf, size_t size) {
  return vio_read_through_buffer(vio, buf, size, vio_ssl_read);
}

zq_bool vio_ssl_buff_has_data(Vio *vio) {
  return vio->read_pos != vio->read_end || vio_ssl_has_data(vio);
}

size_t vio_ssl_write(Vio *vio, const uchar *buf, size_t size) {
  for (;;) {
    const int ret = SSL_write(session_of(vio), buf, clamp_to_int(size));
    if (ret > 0) return static_cast<size_t>(ret);
    const TlsNext next = after_tls_call(vio, ret);
    if (next == TlsNext::end_of_stream) return 0;
    if (next == TlsNext::failure) return VIO_FAILURE;
  }
}

zq_bool vio_ssl_has_data(Vio *vio) {
  return vio->ssl_arg != nullptr && SSL_pending(session_of(vio)) > 0;
}

int vio_ssl_shutdown(Vio *vio) {
  if (SSL *ssl = session_of(vio)) {
    // Quiet shutdown: no close-notify exchange is awaited from the peer.
    SSL_set_quiet_shutdown(ssl, 1);
    SSL_shutdown(ssl);
    ERR_clear_error();
  }
  return vio_shutdown(vio);
}

void vio_ssl_delete(Vio *vio) {
  if (vio == nullptr) return;
  if (!vio->inactive) vio_ssl_shutdown(vio);
  SSL_free(session_of(vio));
  vio->ssl_arg = nullptr;
  vio_release(vio);
}

int sslconnect(st_VioSSLFd *ptr, Vio *vio, long, unsigned long *ssl_errno_holder) {
  SSL *ssl = SSL_new(static_cast<SSL_CTX *>(ptr->ssl_context));
  if (ssl == nullptr) {
    *ssl_errno_holder = ERR_get_error();
    ERR_clear_error();
    return 1;
  }
  SSL_clear(ssl);
  if (!attach_to_descriptor(ssl, vio_fd(vio))) {
    *ssl_errno_holder = ERR_get_error();
    ERR_clear_error();
    SSL_free(ssl);
    return 1;
  }
  SSL_set_options(ssl, SSL_OP_NO_COMPRESSION);
  // Socket reads fetch as many records as have arrived (see vio_ssl_read).
  SSL_set_read_ahead(ssl, 1);
  SSL_set_default_read_buffer_len(ssl, VIO_TLS_READ_AHEAD);
  vio->ssl_arg = ssl;

  // A plain socket is blocking even with time limits; the handshake runs
  // non-blocking so that the limits also bound a peer that stops answering.
  const bool timed = vio->read_timeout >= 0 || vio->write_timeout >= 0;
  if (timed && vio_set_nonblocking(vio_fd(vio), true)) {
    *ssl_errno_holder = 0;
    SSL_free(ssl);
    vio->ssl_arg = nullptr;
    return 1;
  }

  for (;;) {
    const int ret = SSL_connect(ssl);
    if (ret == 1) break;
    const int category = SSL_get_error(ssl, ret);
    bool retry = false;
    if (category == SSL_ERROR_WANT_READ)
      retry = vio_socket_io_wait(vio, VIO_IO_EVENT_READ) == 0;
    else if (category == SSL_ERROR_WANT_WRITE)
      retry = vio_socket_io_wait(vio, VIO_IO_EVENT_WRITE) == 0;
    if (retry) continue;

    // A wait that timed out keeps ETIMEDOUT; other failures map the
    // category.  The holder gets the library's error code when it queued
    // one; else the system error as a library code, so that its text says
    // what happened (a time-out, a peer that went away); else the category.
    const unsigned long queued = ERR_get_error();
    ERR_clear_error();
    if (category != SSL_ERROR_WANT_READ && category != SSL_ERROR_WANT_WRITE)
      set_errno_from_tls(category);
    if (queued != 0)
      *ssl_errno_holder = queued;
    else if (errno != 0)
      *ssl_errno_holder = ERR_SYSTEM_FLAG | static_cast<unsigned long>(errno);
    else
      *ssl_errno_holder = static_cast<unsigned long>(category);
    SSL_free(ssl);
    vio->ssl_arg = nullptr;
    restore_blocking(vio, timed);
    return 1;
  }

  vio->ssl_arg = nullptr;
  // A buffered socket stays buffered: its records are read in large reads.
  if (vio_reset(vio, VIO_TYPE_SSL, vio_fd(vio), ssl,
                vio->read_buffer != nullptr ? VIO_FLAG_BUFFERED_READ : 0)) {
    SSL_free(ssl);
    restore_blocking(vio, timed);
    return 1;
  }
  return 0;
}
