/*
  Tests of the socket transport: time limits, the read-ahead buffer,
  time-limited connect, shutdown and release, the in-place reset, and peer
  addresses with IPv4-in-IPv6 reduction.  Every peer is a socket pair or a
  loopback socket made by the test.
*/
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "vio.h"

namespace {

// Drives the Vio calls on live descriptors and checks both their results and the fields they leave
// in the Vio. Most tests use a SocketPair, whose raw peer end sends, closes or stays silent; the
// connect and mapped-address tests need real TCP and use a Listener. Both helpers release what
// they hold in their destructors, so a test that closes the peer or deletes the Vio early has to
// reset that member. Limits of zero let the read and write timeout tests end without waiting.
constexpr size_t kFailure = static_cast<size_t>(-1);

// A connected socket pair: `vio` wraps one end, `peer` is the raw other end.
struct SocketPair {
  Vio *vio = nullptr;
  // Set to -1 by a test that closes it early, so that the destructor does not close a number that
  // may by then belong to another descriptor.
  int peer = -1;

  explicit SocketPair(uint flags) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The Vio takes over this end; the destructor leaves it to vio_delete and closes only the peer
    // itself.
    vio = vio_new(fds[0], VIO_TYPE_SOCKET, flags);
    peer = fds[1];
  }
  ~SocketPair() {
    vio_delete(vio);
    if (peer >= 0) close(peer);
  }
  void send_peer(size_t n, char fill = 'x') {
    std::string data(n, fill);
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(write(peer, data.data(), n), static_cast<ssize_t>(n));
  }
};

// A loopback TCP listener on an ephemeral port.
struct Listener {
  int fd = -1;
  sockaddr_storage addr{};
  socklen_t addr_len = 0;

  Listener(int family, int backlog) {
    fd = socket(family, SOCK_STREAM, 0);
    if (family == AF_INET6) {
      const int off = 0;
      // With V6ONLY off, and bound to the any-address, the listener also takes IPv4 clients and
      // sees them as ::ffff:a.b.c.d, which the mapped-peer test needs. The option has to be set
      // before bind.
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
      auto *in6 = reinterpret_cast<sockaddr_in6 *>(&addr);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_any;
      addr_len = sizeof(sockaddr_in6);
    } else {
      auto *in4 = reinterpret_cast<sockaddr_in *>(&addr);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr_len = sizeof(sockaddr_in);
    }
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), addr_len), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    // The port was 0 at bind, so the kernel chose a free one; reading the address back puts it
    // where port() looks.
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &addr_len), 0);
  }
  ~Listener() { close(fd); }
  uint16_t port() const {
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_port
                                            : reinterpret_cast<const sockaddr_in *>(&addr)->sin_port);
  }
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

TEST(VioTimeout, SecondsBecomeMillisecondsOrNoLimit) {
  struct Case {
    int seconds;
    // Limits are kept as int milliseconds: 2147483 s gives 2147483000, still below the int maximum
    // of 2147483647, while 2147484 s would give 2147484000 and becomes -1, no limit.
    int expected_ms;
  } cases[] = {{5, 5000}, {0, 0}, {2147483, 2147483000}, {2147484, -1}, {31536000, -1}};
  for (const Case &c : cases) {
    SocketPair pair(0);
    EXPECT_EQ(vio_timeout(pair.vio, 0, c.seconds), 0);
    EXPECT_EQ(pair.vio->read_timeout, c.expected_ms) << "read " << c.seconds;
    // Setting the read limit must leave the write limit at the -1 a new Vio starts with.
    EXPECT_EQ(pair.vio->write_timeout, -1) << "read " << c.seconds;
    EXPECT_EQ(vio_timeout(pair.vio, 1, c.seconds), 0);
    EXPECT_EQ(pair.vio->write_timeout, c.expected_ms) << "write " << c.seconds;
  }
}

TEST(VioRead, ZeroLimitWithoutDataTimesOut) {
  SocketPair pair(0);
  vio_timeout(pair.vio, 0, 0);
  uchar buf[16];
  errno = 0;
  EXPECT_EQ(vio_read(pair.vio, buf, sizeof(buf)), kFailure);
  EXPECT_TRUE(vio_was_timeout(pair.vio));
  // A caller that loops while vio_should_retry is true has to stop at a timeout, or it would spin
  // on a zero limit.
  EXPECT_FALSE(vio_should_retry(pair.vio));
}

TEST(VioRead, EndOfStreamReadsZero) {
  SocketPair pair(0);
  close(pair.peer);
  pair.peer = -1;
  uchar buf[16];
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 0u);
}

TEST(VioWrite, ZeroLimitOnFullSocketTimesOut) {
  SocketPair pair(0);
  vio_timeout(pair.vio, 1, 0);
  std::string chunk(65536, 'w');
  // Partial counts do not stop the loop, only a failure does. The bound of 1000 passes of 64 KiB
  // ends it if no write ever fails, and the check after it then reports that.
  size_t result = 0;
  // Nobody reads the peer end, so the socket buffer fills up.
  for (int i = 0; i < 1000 && result != kFailure; i++)
    result = vio_write(pair.vio, reinterpret_cast<const uchar *>(chunk.data()), chunk.size());
  EXPECT_EQ(result, kFailure);
  EXPECT_TRUE(vio_was_timeout(pair.vio));
}

TEST(VioReadBuff, SmallReadsAreServedFromTheReadAhead) {
  SocketPair pair(VIO_FLAG_BUFFERED_READ);
  ASSERT_NE(pair.vio->read_buffer, nullptr);
  EXPECT_EQ(pair.vio->read, vio_read_buff);
  pair.send_peer(100);
  uchar buf[200];
  EXPECT_EQ(pair.vio->read(pair.vio, buf, 4), 4u);
  EXPECT_TRUE(pair.vio->has_data(pair.vio));
  // The 4-byte read pulled all 100 bytes into the buffer, so 100 - 4 = 96 are left between
  // read_pos and read_end.
  EXPECT_EQ(pair.vio->read_end - pair.vio->read_pos, 96);
  pair.send_peer(50);
  // Buffered bytes are served alone, without reading more.
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 96u);
  EXPECT_FALSE(pair.vio->has_data(pair.vio));
  // The 50 bytes sent in the meantime stayed in the socket and are fetched only now that the
  // buffer is empty.
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 50u);
}

TEST(VioReadBuff, LargeReadBypassesTheEmptyBuffer) {
  SocketPair pair(VIO_FLAG_BUFFERED_READ);
  pair.send_peer(5000);
  uchar buf[4096];
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 4096u);
  // A refill through the buffer would have kept the other 904 bytes.
  EXPECT_FALSE(pair.vio->has_data(pair.vio));
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 904u);
}

TEST(VioReadBuff, UnbufferedVioNeverHasData) {
  SocketPair pair(0);
  EXPECT_EQ(pair.vio->read_buffer, nullptr);
  EXPECT_EQ(pair.vio->read, vio_read);
  pair.send_peer(10);
  // The 10 bytes wait in the kernel, and has_data tells only of bytes the Vio itself already
  // holds.
  EXPECT_FALSE(pair.vio->has_data(pair.vio));
}

TEST(VioConnect, ClosedPortIsRefusedWithAndWithoutLimit) {
  int port;
  {
    // Lives just long enough to learn a port number; the end of the scope closes it, so nothing
    // listens there when the connects run.
    Listener closed(AF_INET, 1);
    port = closed.port();
  }
  for (int timeout : {-1, 2000}) {
    Vio *vio = vio_new(socket(AF_INET, SOCK_STREAM, 0), VIO_TYPE_TCPIP, 0);
    sockaddr_in addr = loopback(static_cast<uint16_t>(port));
    EXPECT_TRUE(vio_socket_connect(vio, reinterpret_cast<sockaddr *>(&addr), sizeof(addr), timeout));
    // Read before vio_delete, whose own system calls could overwrite errno.
    EXPECT_EQ(errno, ECONNREFUSED) << "timeout " << timeout;
    vio_delete(vio);
  }
}

TEST(VioConnect, SucceedsAndLeavesTheSocketBlocking) {
  Listener listener(AF_INET, 4);
  Vio *vio = vio_new(socket(AF_INET, SOCK_STREAM, 0), VIO_TYPE_TCPIP, 0);
  sockaddr_in addr = loopback(listener.port());
  EXPECT_FALSE(vio_socket_connect(vio, reinterpret_cast<sockaddr *>(&addr), sizeof(addr), 2000));
  // If the socket was made non-blocking for the limited connect, it must be switched back, or
  // later plain reads would return at once without data.
  EXPECT_EQ(fcntl(vio_fd(vio), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(vio_fastsend(vio), 0);
  EXPECT_EQ(vio_keepalive(vio, true), 0);
  int value = 0;
  socklen_t len = sizeof(value);
  getsockopt(vio_fd(vio), IPPROTO_TCP, TCP_NODELAY, &value, &len);
  EXPECT_NE(value, 0);
  getsockopt(vio_fd(vio), SOL_SOCKET, SO_KEEPALIVE, &value, &len);
  EXPECT_NE(value, 0);
  vio_delete(vio);
}

TEST(VioConnect, ExpiredLimitFailsWithTimedOut) {
  // A listener whose accept queue is full drops further connection
  // requests, so the next connect can only wait.
  Listener listener(AF_INET, 0);
  sockaddr_in addr = loopback(listener.port());
  int fillers[8];
  for (int &f : fillers) {
    // Several connections are made because a backlog of 0 can still admit some. They are
    // non-blocking, since a connect that finds the queue full would otherwise hang the test; their
    // results do not matter.
    f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
  }
  Vio *vio = vio_new(socket(AF_INET, SOCK_STREAM, 0), VIO_TYPE_TCPIP, 0);
  EXPECT_TRUE(vio_socket_connect(vio, reinterpret_cast<sockaddr *>(&addr), sizeof(addr), 50));
  EXPECT_EQ(errno, ETIMEDOUT);
  vio_delete(vio);
  // Kept open until after the timed connect, because they are what fills the queue.
  for (int f : fillers) close(f);
}

TEST(VioShutdown, DeleteAfterShutdownDoesNotCloseAgain) {
  SocketPair pair(VIO_FLAG_BUFFERED_READ);
  const int old_fd = vio_fd(pair.vio);
  EXPECT_EQ(vio_shutdown(pair.vio), 0);
  EXPECT_TRUE(pair.vio->inactive);
  EXPECT_EQ(vio_fd(pair.vio), -1);
  // The number is free again; a new descriptor likely reuses it, and
  // releasing the shut-down Vio must leave that one open.
  const int reused = dup(pair.peer);
  vio_delete(pair.vio);
  // Keeps the destructor from deleting the same Vio again.
  pair.vio = nullptr;
  // F_GETFD fails on a closed descriptor, so any other answer shows that vio_delete left this one
  // alone.
  EXPECT_NE(fcntl(reused, F_GETFD), -1) << "old " << old_fd << " new " << reused;
  close(reused);
}

TEST(VioIsConnected, TellsOpenPendingAndClosedApart) {
  SocketPair pair(0);
  EXPECT_TRUE(vio_is_connected(pair.vio));
  pair.send_peer(3);
  close(pair.peer);
  pair.peer = -1;
  EXPECT_TRUE(vio_is_connected(pair.vio)) << "bytes still pending";
  uchar buf[3];
  ASSERT_EQ(vio_read(pair.vio, buf, 3), 3u);
  // The peer was closed before the previous check as well; only the three drained bytes make the
  // difference, so end of stream counts as disconnected once nothing is left to read.
  EXPECT_FALSE(vio_is_connected(pair.vio));
}

TEST(VioReset, SwitchesTypeAndCarriesLimits) {
  SocketPair pair(VIO_FLAG_BUFFERED_READ);
  vio_timeout(pair.vio, 0, 5);
  const int fd = vio_fd(pair.vio);
  // The Vio is reset onto its own descriptor, so the reset must not close it; the last check of
  // the test looks for that. The flags are 0, which is why the read-ahead buffer goes while the
  // limits stay.
  EXPECT_FALSE(vio_reset(pair.vio, VIO_TYPE_TCPIP, fd, nullptr, 0));
  EXPECT_EQ(pair.vio->read_timeout, 5000);
  EXPECT_EQ(pair.vio->write_timeout, -1);
  EXPECT_EQ(pair.vio->read_buffer, nullptr);
  EXPECT_EQ(pair.vio->read, vio_read);
  EXPECT_FALSE(pair.vio->inactive);
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
}

TEST(VioReset, FailureLeavesTheVioUnchanged) {
  SocketPair pair(VIO_FLAG_BUFFERED_READ);
  vio_timeout(pair.vio, 0, 5);
  const int fd = vio_fd(pair.vio);
  // Compared by address later: the very same buffer has to survive, not a new one.
  char *buffer = pair.vio->read_buffer;
  // A TLS Vio with a limit needs a non-blocking descriptor; on a descriptor
  // that does not exist that cannot be set.
  EXPECT_TRUE(vio_reset(pair.vio, VIO_TYPE_SSL, 100000, nullptr, 0));
  EXPECT_EQ(pair.vio->type, VIO_TYPE_SOCKET);
  EXPECT_EQ(vio_fd(pair.vio), fd);
  EXPECT_EQ(pair.vio->read_buffer, buffer);
  EXPECT_EQ(pair.vio->read_timeout, 5000);
  pair.send_peer(5);
  uchar buf[8];
  EXPECT_EQ(pair.vio->read(pair.vio, buf, sizeof(buf)), 5u);
}

TEST(VioPeerAddr, LocalhostAnswersLoopbackWithoutAsking) {
  // A Unix socket pair has no IP peer to ask for, so the address can only come from the flag.
  SocketPair pair(VIO_FLAG_LOCALHOST);
  char buf[64];
  // Starts at 1 so that the 0 expected below proves the call wrote it.
  uint16 port = 1;
  EXPECT_FALSE(vio_peer_addr(pair.vio, buf, &port, sizeof(buf)));
  EXPECT_STREQ(buf, "127.0.0.1");
  EXPECT_EQ(port, 0);
  EXPECT_EQ(pair.vio->remote.ss_family, AF_INET);
}

// True when the machine can make dual-stack IPv6 sockets.
bool have_ipv6() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  // A machine may create IPv6 sockets and still have no usable IPv6 address, so a bind is tried as
  // well.
  const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

TEST(VioPeerAddr, MappedIpv6PeerIsReportedAsIpv4) {
  if (!have_ipv6()) GTEST_SKIP() << "no IPv6 on this machine";
  Listener listener(AF_INET6, 4);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(listener.port());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
  sockaddr_in local{};
  socklen_t local_len = sizeof(local);
  // The kernel picked the client's port during connect; the accepting side must report this same
  // number.
  getsockname(client, reinterpret_cast<sockaddr *>(&local), &local_len);

  Vio *vio = vio_new(accept(listener.fd, nullptr, nullptr), VIO_TYPE_TCPIP, 0);
  char buf[64];
  uint16 port = 0;
  EXPECT_FALSE(vio_peer_addr(vio, buf, &port, sizeof(buf)));
  EXPECT_STREQ(buf, "127.0.0.1");
  EXPECT_EQ(port, ntohs(local.sin_port));
  EXPECT_EQ(vio->remote.ss_family, AF_INET);
  // The length has to shrink from the IPv6 size along with the family, so that remote and addrLen
  // still describe one address.
  EXPECT_EQ(vio->addrLen, sizeof(sockaddr_in));
  vio_delete(vio);
  close(client);
}

TEST(VioNormalizedIp, ReducesIpv4InIpv6Only) {
  struct Case {
    const char *ipv6;
    const char *expected;
  } cases[] = {{"::ffff:10.1.2.3", "10.1.2.3"},
               {"::10.1.2.3", "10.1.2.3"},
               {"::1", "::1"},
               {"::", "::"},
               {"fe80::1", "fe80::1"}};
  for (const Case &c : cases) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, c.ipv6, &a.sin6_addr), 1) << c.ipv6;
    char text[64];
    EXPECT_FALSE(vio_get_normalized_ip_string(reinterpret_cast<sockaddr *>(&a), sizeof(a), text,
                                              sizeof(text)))
        << c.ipv6;
    EXPECT_STREQ(text, c.expected) << c.ipv6;
  }
  EXPECT_TRUE(vio_is_no_name_error(EAI_NONAME));
  EXPECT_FALSE(vio_is_no_name_error(0));
}

TEST(VioNames, TypeNamesAndDescription) {
  struct Case {
    // A plain int, so that the table can hold 8 and -1, which lie outside the named types and must
    // give an empty name.
    int type;
    const char *name;
  } cases[] = {{0, ""},         {1, "TCP/IP"},        {2, "Socket"},   {3, "Named Pipe"},
               {4, "SSL/TLS"},  {5, "Shared Memory"}, {6, "Internal"}, {7, "Plugin"},
               {8, ""},         {-1, ""}};
  for (const Case &c : cases) {
    const char *str = nullptr;
    // Starts at -1 so that a length of 0 for an empty name shows it was written.
    int len = -1;
    get_vio_type_name(static_cast<enum_vio_type>(c.type), &str, &len);
    EXPECT_STREQ(str, c.name) << c.type;
    EXPECT_EQ(len, static_cast<int>(std::strlen(c.name))) << c.type;
  }
  SocketPair pair(0);
  EXPECT_EQ(std::string(vio_description(pair.vio)), "socket (" + std::to_string(vio_fd(pair.vio)) + ")");
  Vio *tcp = vio_new(socket(AF_INET, SOCK_STREAM, 0), VIO_TYPE_TCPIP, 0);
  EXPECT_EQ(std::string(vio_description(tcp)), "TCP/IP (" + std::to_string(vio_fd(tcp)) + ")");
  vio_delete(tcp);
}

}  // namespace
