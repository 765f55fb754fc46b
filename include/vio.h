/*
  The transport object of the client library.

  A Vio wraps one connected socket (TCP/IP or a Unix-domain socket) and,
  after a TLS handshake, the TLS session on that socket.  The packet layer
  reaches the socket only through the operation slots stored in the record,
  so the same code runs over plain sockets and over TLS.

  Time limits are enforced without threads or signals: the descriptor stays
  blocking and every timed call passes MSG_DONTWAIT, falling back to poll()
  only when the call reports that it would block.  A failure is reported
  through the result ((size_t) -1 for reads and writes) and errno; a time-out
  shows as errno ETIMEDOUT, an interrupted call as EINTR.

  A Vio belongs to one connection and is used by one thread at a time.
*/
#ifndef VIO_INCLUDED
#define VIO_INCLUDED

#include <sys/socket.h>

#include "zq_global.h"

// Size of the optional read-ahead buffer.
constexpr size_t VIO_READ_BUFFER_SIZE = 256 * 1024;
// Reads of at least this many bytes bypass an empty read-ahead buffer.
constexpr size_t VIO_UNBUFFERED_READ_MIN_SIZE = 2048;
// Largest time limit in seconds that still fits in milliseconds in an int.
constexpr int VIO_MAX_TIMEOUT_SEC = 2147483;

// Creation flags of vio_new() and vio_reset().
constexpr uint VIO_FLAG_LOCALHOST = 1;      // peer queries answer 127.0.0.1
constexpr uint VIO_FLAG_BUFFERED_READ = 2;  // allocate the read-ahead buffer

// A fixed underlying type, so that any number read from elsewhere is a valid
// value (get_vio_type_name answers "" for unknown kinds).
enum enum_vio_type : int {
  NO_VIO_TYPE = 0,
  VIO_TYPE_TCPIP = 1,
  VIO_TYPE_SOCKET = 2,  // Unix-domain socket
  VIO_TYPE_NAMEDPIPE = 3,
  VIO_TYPE_SSL = 4,
  VIO_TYPE_SHARED_MEMORY = 5,
  VIO_TYPE_LOCAL = 6,
  VIO_TYPE_PLUGIN = 7,
  FIRST_VIO_TYPE = VIO_TYPE_TCPIP,
  LAST_VIO_TYPE = VIO_TYPE_PLUGIN
};

enum enum_vio_io_event {
  VIO_IO_EVENT_READ = 0,
  VIO_IO_EVENT_WRITE = 1,
  VIO_IO_EVENT_CONNECT = 2
};

// The socket of a Vio; m_psi is an instrumentation handle, always null here.
struct VEXDB_SOCKET {
  int fd;
  void *m_psi;
};

struct Vio {
  VEXDB_SOCKET vexdb_socket;  // fd is -1 after shutdown
  zq_bool localhost;          // the connection is known to be local
  struct sockaddr_storage local;   // not filled by the client
  struct sockaddr_storage remote;  // set by vio_peer_addr()
  size_t addrLen;                  // length of remote
  enum enum_vio_type type;
  zq_bool inactive;  // true once shut down and closed
  char desc[30];     // cached text of vio_description()
  char *read_buffer;  // VIO_READ_BUFFER_SIZE bytes, or null
  char *read_pos;     // unread buffered bytes lie in [read_pos, read_end)
  char *read_end;
  int read_timeout;   // milliseconds; negative = no limit
  int write_timeout;

  // Operation slots, installed by vio_new()/vio_reset() for the type.
  void (*viodelete)(Vio *);
  int (*vioerrno)(Vio *);
  size_t (*read)(Vio *, uchar *, size_t);
  size_t (*write)(Vio *, const uchar *, size_t);
  int (*timeout)(Vio *, uint which, bool old_mode);
  int (*viokeepalive)(Vio *, zq_bool);
  int (*fastsend)(Vio *);
  zq_bool (*peer_addr)(Vio *, char *, uint16 *, size_t);
  void (*in_addr)(Vio *, struct sockaddr_storage *);
  zq_bool (*should_retry)(Vio *);
  zq_bool (*was_timeout)(Vio *);
  int (*vioshutdown)(Vio *);
  zq_bool (*is_connected)(Vio *);
  zq_bool (*has_data)(Vio *);
  int (*io_wait)(Vio *, enum enum_vio_io_event, int);
  zq_bool (*connect)(Vio *, struct sockaddr *, socklen_t, int);

  void *ssl_arg;  // the TLS session (an SSL *) of a TLS Vio, else null
};

/* ---- Creation and release ---- */

// Returns a new active Vio over descriptor sd with both time limits off and
// the slots of `type`, or null when out of memory (reported).  With
// VIO_FLAG_BUFFERED_READ a read-ahead buffer is allocated; if that fails the
// Vio works unbuffered.  The Vio owns sd from now on.
Vio *vio_new(int sd, enum enum_vio_type type, uint flags);

// vio_new() taking the socket record with its instrumentation handle.
Vio *vexdb_socket_vio_new(VEXDB_SOCKET vexdb_socket, enum enum_vio_type type,
                          uint flags);

// Turns vio in place into a Vio of `type` over sd (ssl: the TLS session for
// VIO_TYPE_SSL, else null), keeping its time limits.  Returns false on
// success.  On failure (a limit cannot be applied) returns true and vio is
// unchanged and usable.  When sd differs from the old descriptor the old one
// is shut down.  Buffered read-ahead bytes are dropped.
zq_bool vio_reset(Vio *vio, enum enum_vio_type type, int sd, void *ssl,
                  uint flags);

// Shuts an active vio down (through its vioshutdown slot) and frees it and
// its buffer.  Null is ignored.  A shut-down vio is not closed again.
void vio_delete(Vio *vio);

// Releases the TLS library's process-wide state at library shutdown.
void vio_end(void);

/* ---- Connecting and waiting ---- */

// Connects vio's descriptor to addr, waiting at most `timeout` milliseconds
// (negative = no limit).  Returns false on success; true on failure with
// errno describing it (ETIMEDOUT when the limit expired).  The descriptor is
// blocking again afterwards.
zq_bool vio_socket_connect(Vio *vio, struct sockaddr *addr, socklen_t len,
                           int timeout);

// Waits up to `timeout` milliseconds (negative = no limit) for the event.
// Returns 1 when ready, 0 when the limit expired (errno = ETIMEDOUT), -1 on
// error.
int vio_io_wait(Vio *vio, enum enum_vio_io_event event, int timeout);

// Waits for the event with vio's own read or write limit.  Returns 0 when
// ready, -1 on error or time-out (errno = ETIMEDOUT for a time-out).
int vio_socket_io_wait(Vio *vio, enum enum_vio_io_event event);

/* ---- Time limits ---- */

// Sets the read (which = 0) or write (which = 1) limit to timeout_sec
// seconds; values above VIO_MAX_TIMEOUT_SEC mean no limit.  Returns the
// result of the timeout slot: 0, or -1 when the blocking mode of a TLS
// socket could not be changed.
int vio_timeout(Vio *vio, uint which, int timeout_sec);

// The timeout slot.  For a TLS Vio makes the descriptor blocking exactly
// when both limits are negative (old_mode: whether both were negative
// before); a plain socket is left blocking.  Returns -1 if fcntl fails.
int vio_socket_timeout(Vio *vio, uint which, bool old_mode);

/* ---- Reading and writing (socket slots) ---- */

// One recv() of at most size bytes within the read limit.  Returns the
// count (0 = peer closed) or (size_t) -1 with errno set.
size_t vio_read(Vio *vio, uchar *buf, size_t size);

// vio_read() through the read-ahead buffer: serves buffered bytes first
// (possibly fewer than asked), reads large requests straight into buf and
// small ones through a VIO_READ_BUFFER_SIZE-byte refill.
size_t vio_read_buff(Vio *vio, uchar *buf, size_t size);

// The same through another read of the transport (`read`: vio_read, or
// vio_ssl_read for the records of a TLS session).
size_t vio_read_through_buffer(Vio *vio, uchar *buf, size_t size,
                               size_t (*read)(Vio *, uchar *, size_t));


// One send() of at most size bytes within the write limit.  Returns the
// count written or (size_t) -1 with errno set.
size_t vio_write(Vio *vio, const uchar *buf, size_t size);

// True when the read-ahead buffer holds unread bytes.
zq_bool vio_buff_has_data(Vio *vio);

/* ---- Queries ---- */

int vio_fd(Vio *vio);
enum enum_vio_type vio_type(const Vio *vio);
// errno of the last failed call.
int vio_errno(Vio *vio);
// True when the last failed call was interrupted (EINTR) and may be retried.
zq_bool vio_should_retry(Vio *vio);
// True when the last failed call ran out of time (ETIMEDOUT).
zq_bool vio_was_timeout(Vio *vio);
// "socket (fd)" or "TCP/IP (fd)", formatted once into vio->desc.
const char *vio_description(Vio *vio);
// Display name of a transport kind with its length; "" for unknown kinds.
void get_vio_type_name(enum enum_vio_type vio_type, const char **str,
                       int *len);

// True when the connection still looks open: nothing pending to read, or
// readable bytes waiting (a readable socket with 0 bytes means the peer
// closed, unless a TLS session holds decrypted bytes).
zq_bool vio_is_connected(Vio *vio);

/* ---- Socket options and shutdown ---- */

// Sets SO_KEEPALIVE on or off; returns the setsockopt() result.
int vio_keepalive(Vio *vio, zq_bool set_keep_alive);
// Sets TCP_NODELAY; 0 on success, -1 on failure.
int vio_fastsend(Vio *vio);
// Shuts down and closes an active socket; the Vio becomes inactive with
// descriptor -1 in every case.  Returns -1 if shutdown() or close() failed.
int vio_shutdown(Vio *vio);

/* ---- Peer addresses ---- */

// Stores the peer address in vio->remote (IPv4-mapped and IPv4-compatible
// IPv6 addresses reduced to IPv4), its numeric text in buf (buflen bytes)
// and its port in *port.  A localhost Vio answers 127.0.0.1 and port 0.
// Returns false on success.
zq_bool vio_peer_addr(Vio *vio, char *buf, uint16 *port, size_t buflen);

// getnameinfo() with the address length derived from the family.  Returns
// the getnameinfo() result (0 on success).
int vio_getnameinfo(const struct sockaddr *sa, char *hostname,
                    size_t hostname_size, char *port, size_t port_size,
                    int flags);

// Numeric text of addr, with IPv4-in-IPv6 addresses reduced to IPv4.
// Returns false on success.
zq_bool vio_get_normalized_ip_string(const struct sockaddr *addr,
                                     size_t addr_length, char *ip_string,
                                     size_t ip_string_size);

// True for the getnameinfo() result meaning "no such name".
bool vio_is_no_name_error(int err_code);

/* ---- TLS ---- */

// Why a TLS context could not be built; sslGetErrString() gives the text.
enum enum_ssl_init_error {
  SSL_INITERR_NOERROR = 0,
  SSL_INITERR_CERT,
  SSL_INITERR_KEY,
  SSL_INITERR_NOMATCH,
  SSL_INITERR_BAD_PATHS,
  SSL_INITERR_CIPHERS,
  SSL_INITERR_MEMFAIL,
  SSL_INITERR_NO_USABLE_CTX,
  SSL_INITERR_DHFAIL,
  SSL_TLS_VERSION_INVALID,
  SSL_INITERR_LASTERR
};

// The connector factory's product: one TLS context per connection attempt,
// owned by the connection and released with free_vio_ssl_fd().
struct st_VioSSLFd {
  void *ssl_context;  // an SSL_CTX *
};

// Protocol-disable bits of the context flags.
constexpr long VIO_SSL_NO_SSLV3 = 0x02000000L;
constexpr long VIO_SSL_NO_TLSV1 = 0x04000000L;
constexpr long VIO_SSL_NO_TLSV1_2 = 0x08000000L;
constexpr long VIO_SSL_NO_TLSV1_1 = 0x10000000L;
constexpr long VIO_SSL_NO_TLSV1_3 = 0x20000000L;
constexpr long VIO_SSL_NO_TICKET = 0x00004000L;

// Initialises the TLS library once per process (single-threaded start-up).
void ssl_start(void);
// Clears the flag recorded by ssl_start().
void vio_ssl_end(void);

// Context flags for a comma-separated list of permitted TLS versions
// (case-insensitive "TLSv1", "TLSv1.1", "TLSv1.2"; other words ignored);
// null gives 0; -1 when the list names no known version or is 256
// characters or longer.
long process_tls_version(const char *tls_version);

// Builds a client TLS context.  Any argument but error may be null.
// Returns the context, or null with *error set (ssl_ctx_flags < 0 gives
// SSL_TLS_VERSION_INVALID).  The library's error queue is empty afterwards.
st_VioSSLFd *new_VioSSLConnectorFd(const char *key_file, const char *cert_file,
                                   const char *ca_file, const char *ca_path,
                                   const char *cipher,
                                   enum enum_ssl_init_error *error,
                                   const char *crl_file, const char *crl_path,
                                   long ssl_ctx_flags);

// Frees a context made by new_VioSSLConnectorFd(); null is ignored.
void free_vio_ssl_fd(st_VioSSLFd *fd);

// Runs the client TLS handshake on vio within vio's own time limits and on
// success switches vio in place to VIO_TYPE_SSL.  Returns 0 on success; 1 on
// failure with *ssl_errno_holder set to the TLS error code (for
// ERR_error_string) and vio still a plain socket.  timeout is not used.
int sslconnect(st_VioSSLFd *ptr, Vio *vio, long timeout,
               unsigned long *ssl_errno_holder);

// Text of an enum_ssl_init_error value.
const char *sslGetErrString(enum enum_ssl_init_error e);

// Checks the server certificate of a TLS vio against server_hostname (a
// host name or an IP address).  Returns 0 when it matches; 1 with *errptr
// set to a static text describing the failure.
int ssl_verify_server_cert(Vio *vio, const char *server_hostname,
                           const char **errptr);

// The TLS slots.  A TLS vio made from a buffered socket reads through the
// read-ahead buffer (vio_ssl_read_buff): a refill takes every record that
// has arrived, up to VIO_READ_BUFFER_SIZE bytes, so that reading a packet
// header or a short packet costs no TLS call.
size_t vio_ssl_read(Vio *vio, uchar *buf, size_t size);
size_t vio_ssl_read_buff(Vio *vio, uchar *buf, size_t size);
zq_bool vio_ssl_buff_has_data(Vio *vio);

// Whether the reads of the vio go through its read-ahead buffer (a socket
// or a TLS session), so that what has arrived lies between read_pos and
// read_end for the packet layer to take in place.
inline bool vio_reads_buffered(const Vio *vio) {
  return vio->read == vio_read_buff || vio->read == vio_ssl_read_buff;
}
size_t vio_ssl_write(Vio *vio, const uchar *buf, size_t size);
int vio_ssl_shutdown(Vio *vio);
void vio_ssl_delete(Vio *vio);
zq_bool vio_ssl_has_data(Vio *vio);

#endif  // VIO_INCLUDED
