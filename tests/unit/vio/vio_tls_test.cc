/*
  Tests of the TLS transport: the version list, the connector factory and
  its failure reasons, the handshake against a TLS server running in a
  thread of the test, reads and writes with time limits after the switch,
  revocation lists, and the server identity check.  Keys and certificates
  are made with the openssl command into a temporary directory when the
  suite starts and removed when it ends.
*/
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vio.h"

namespace {

// Makes a test CA, an untrusted CA, server certificates for localhost (one
// of them revoked), one for another host, a client certificate, and a
// revocation list.  EC keys keep it fast.
constexpr char MAKE_CERTIFICATES[] = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Test CA" -days 2 -out ca.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
key other-ca.key
openssl req -x509 -new -key other-ca.key -subj "/CN=Other CA" -days 2 -out other-ca.pem
issue() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  printf 'subjectAltName=%s\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$4" -days 2 \
    -out "$1.pem" -extfile "$1.ext" 2>/dev/null
}
issue server localhost "DNS:localhost,IP:127.0.0.1" 11
issue elsewhere otherhost "DNS:otherhost" 12
issue client client "DNS:client" 13
issue revoked localhost "DNS:localhost" 14
cat client.pem client.key > client-both.pem
touch index.txt
echo 01 > crlnumber
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\ncrlnumber=crlnumber\ncertificate=ca.pem\nprivate_key=ca.key\ndefault_md=sha256\ndefault_crl_days=2\n' > ca.cnf
openssl ca -config ca.cnf -revoke revoked.pem 2>/dev/null
openssl ca -config ca.cnf -gencrl -out crl.pem 2>/dev/null
)";

std::string dir;
std::string path(const char *name) { return dir + "/" + name; }

// Longest a test peer waits for the client in any one call.
constexpr int PEER_TIMEOUT_SECONDS = 5;

// Puts a send and receive time limit on a test peer's descriptor, so that
// no handshake, read or write of the peer can hang the test.
void limit_peer(int fd) {
  timeval limit{PEER_TIMEOUT_SECONDS, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// A TLS server on one end of a socket pair, in a thread: handshake, then
// echo until the client goes away (or, with echo off, close at once).  The
// thread blocks SIGPIPE for itself, so a client that leaves mid-handshake
// is an error of the peer, while the client side of the test keeps the
// default disposition and would die of a signal the library let through.
struct TlsServer {
  SSL_CTX *ctx = nullptr;
  int fd = -1;
  std::thread thread;
  std::atomic<bool> accepted{false};
  bool echo = true;

  explicit TlsServer(const char *cert, bool want_client_cert = false, int min_version = 0) {
    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, path(cert).c_str(), SSL_FILETYPE_PEM);
    std::string key = path(cert);
    key.replace(key.size() - 4, 4, ".key");
    SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    if (min_version) SSL_CTX_set_min_proto_version(ctx, min_version);
    if (want_client_cert) {
      SSL_CTX_load_verify_locations(ctx, path("ca.pem").c_str(), nullptr);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
  }
  TlsServer(const TlsServer &) = delete;
  TlsServer &operator=(const TlsServer &) = delete;

  // Starts serving; returns the client's end of the socket pair.
  int start() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fd = fds[1];
    limit_peer(fd);
    thread = std::thread([this] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      SSL *ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        accepted = true;
        char buf[4096];
        int n;
        while (echo && (n = SSL_read(ssl, buf, sizeof(buf))) > 0) SSL_write(ssl, buf, n);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ERR_clear_error();
      ::shutdown(fd, SHUT_RDWR);
    });
    return fds[0];
  }
  // Waits for the serving thread to end.
  void finish() {
    if (thread.joinable()) thread.join();
  }
  // Ends the connection from the server side even when the client still
  // holds it open, so the thread always ends.
  ~TlsServer() {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    finish();
    if (fd >= 0) close(fd);
    SSL_CTX_free(ctx);
  }
};

class VioTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char templ[] = "/tmp/vio_tls_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    std::ofstream(path("make.sh")) << MAKE_CERTIFICATES;
    const std::string command = "cd '" + dir + "' && sh make.sh >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificates";
    ssl_start();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  void TearDown() override {
    vio_delete(vio_);
    free_vio_ssl_fd(connector_);
  }

  // Builds a connector; fails the test when it cannot be built.
  st_VioSSLFd *connector(const char *ca, const char *crl = nullptr, long flags = 0,
                         const char *key = nullptr, const char *cert = nullptr) {
    enum_ssl_init_error error = SSL_INITERR_NOERROR;
    connector_ = new_VioSSLConnectorFd(key ? path(key).c_str() : nullptr,
                                       cert ? path(cert).c_str() : nullptr,
                                       ca ? path(ca).c_str() : nullptr, nullptr, nullptr, &error,
                                       crl ? path(crl).c_str() : nullptr, nullptr, flags);
    EXPECT_NE(connector_, nullptr) << sslGetErrString(error);
    return connector_;
  }

  // Runs the client handshake against server; returns sslconnect's result.
  // The client works within the peer's limits too.
  int handshake(TlsServer &server, st_VioSSLFd *fd) {
    vio_ = vio_new(server.start(), VIO_TYPE_SOCKET, VIO_FLAG_BUFFERED_READ);
    vio_timeout(vio_, 0, PEER_TIMEOUT_SECONDS);
    vio_timeout(vio_, 1, PEER_TIMEOUT_SECONDS);
    unsigned long holder = 0;
    return sslconnect(fd, vio_, 0, &holder);
  }

  // Ends the current connection and context, as between cases of a table.
  void reset_connection() {
    vio_delete(vio_);
    vio_ = nullptr;
    free_vio_ssl_fd(connector_);
    connector_ = nullptr;
  }

  Vio *vio_ = nullptr;
  st_VioSSLFd *connector_ = nullptr;
};

TEST(TlsVersion, VersionListsBecomeDisableBits) {
  struct Case {
    const char *text;
    long flags;
  } cases[] = {{nullptr, 0},
               {"TLSv1,TLSv1.1,TLSv1.2", 0},
               {"tlsv1,tlsv1.1,tlsv1.2", 0},
               {"TLSv1.2", 0x14000000},
               {"tlsv1.2,foo", 0x14000000},
               {"TLSv1,TLSv1.1", 0x08000000},
               {"TLSv1.1", 0x0C000000},
               {"foo", -1},
               {"TLSv1.3", -1},
               {"", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(process_tls_version(c.text), c.flags) << (c.text ? c.text : "(null)");
  EXPECT_EQ(process_tls_version(std::string(255, ',').append("TLSv1.2").c_str()), -1)
      << "256 characters or more";
}

// Every reason has a text of its own, so a message names what failed; a
// value outside the list has the empty text.
TEST(TlsFactory, EveryReasonHasItsOwnText) {
  std::set<std::string> seen;
  for (int e = SSL_INITERR_NOERROR; e < SSL_INITERR_LASTERR; e++) {
    const char *text = sslGetErrString(static_cast<enum_ssl_init_error>(e));
    ASSERT_NE(text, nullptr) << e;
    EXPECT_STRNE(text, "") << e;
    EXPECT_TRUE(seen.insert(text).second) << e << " repeats \"" << text << "\"";
  }
  EXPECT_STREQ(sslGetErrString(SSL_INITERR_LASTERR), "");
  EXPECT_STREQ(sslGetErrString(static_cast<enum_ssl_init_error>(-1)), "");
}

TEST_F(VioTls, FactoryFailureReasons) {
  struct Case {
    const char *name;
    const char *key, *cert, *ca, *cipher, *crl;
    long flags;
    enum_ssl_init_error error;
  };
  const Case cases[] = {
      {"invalid version list", nullptr, nullptr, nullptr, nullptr, nullptr, -1,
       SSL_TLS_VERSION_INVALID},
      {"no usable cipher", nullptr, nullptr, nullptr, "NO-SUCH-CIPHER", nullptr, 0,
       SSL_INITERR_CIPHERS},
      {"missing CA file", nullptr, nullptr, "absent.pem", nullptr, nullptr, 0,
       SSL_INITERR_BAD_PATHS},
      {"missing CRL file", nullptr, nullptr, "ca.pem", nullptr, "absent.pem", 0,
       SSL_INITERR_BAD_PATHS},
      {"missing certificate", nullptr, "absent.pem", nullptr, nullptr, nullptr, 0,
       SSL_INITERR_CERT},
      {"certificate without key", nullptr, "client.pem", nullptr, nullptr, nullptr, 0,
       SSL_INITERR_KEY},
      {"key of another certificate", "server.key", "client.pem", nullptr, nullptr, nullptr, 0,
       SSL_INITERR_NOMATCH},
  };
  for (const Case &c : cases) {
    auto p = [](const char *name) { return name ? path(name) : std::string(); };
    const std::string key = p(c.key), cert = p(c.cert), ca = p(c.ca), crl = p(c.crl);
    enum_ssl_init_error error = SSL_INITERR_NOERROR;
    st_VioSSLFd *fd = new_VioSSLConnectorFd(c.key ? key.c_str() : nullptr,
                                            c.cert ? cert.c_str() : nullptr,
                                            c.ca ? ca.c_str() : nullptr, nullptr, c.cipher, &error,
                                            c.crl ? crl.c_str() : nullptr, nullptr, c.flags);
    EXPECT_EQ(fd, nullptr) << c.name;
    EXPECT_EQ(error, c.error) << c.name << ": " << sslGetErrString(error);
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name << ": the error queue must be drained";
    free_vio_ssl_fd(fd);
  }
}

TEST_F(VioTls, HandshakeSwitchesTheVioAndCarriesData) {
  TlsServer server("server.pem");
  ASSERT_EQ(handshake(server, connector("ca.pem")), 0);
  EXPECT_EQ(vio_->type, VIO_TYPE_SSL);
  EXPECT_NE(vio_->ssl_arg, nullptr);
  // A buffered socket stays buffered: the records are read in large reads.
  EXPECT_NE(vio_->read_buffer, nullptr);
  EXPECT_EQ(vio_->read, vio_ssl_read_buff);
  const uchar hello[] = "hello over tls";
  ASSERT_EQ(vio_->write(vio_, hello, sizeof(hello)), sizeof(hello));
  // The echo comes back as one record: a short read leaves the rest of it
  // decrypted in the read-ahead buffer, which has_data reports.
  uchar buf[64] = {};
  ASSERT_EQ(vio_->read(vio_, buf, 5), 5u);
  EXPECT_TRUE(vio_->has_data(vio_));
  EXPECT_TRUE(vio_is_connected(vio_));
  size_t got = 5;
  while (got < sizeof(hello)) {
    const size_t n = vio_->read(vio_, buf + got, sizeof(buf) - got);
    ASSERT_NE(n, static_cast<size_t>(-1));
    ASSERT_NE(n, 0u);
    got += n;
  }
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "hello over tls");
  EXPECT_FALSE(vio_->has_data(vio_));
  EXPECT_TRUE(vio_is_connected(vio_));
}

TEST_F(VioTls, ManyRecordsReadInSmallPiecesThroughTheBuffer) {
  // Records of several writes, read back 4 bytes (a packet header) or 3
  // bytes at a time, across record and refill boundaries, and then in one
  // large read: every byte once, in order.
  TlsServer server("server.pem");
  ASSERT_EQ(handshake(server, connector("ca.pem")), 0);
  std::string sent;
  for (int i = 0; i < 40; i++) sent += "record " + std::to_string(i) + std::string(i * 37, 'x') + ";";
  for (size_t done = 0; done < sent.size(); done += 1000) {
    const size_t n = std::min<size_t>(1000, sent.size() - done);
    ASSERT_EQ(vio_->write(vio_, reinterpret_cast<const uchar *>(sent.data() + done), n), n);
  }
  std::string got;
  std::vector<uchar> buf(sent.size());
  for (size_t piece = 4; got.size() < sent.size();) {
    const size_t want = got.size() < sent.size() / 2 ? piece : sent.size() - got.size();
    const size_t n = vio_->read(vio_, buf.data(), want);
    ASSERT_NE(n, static_cast<size_t>(-1));
    ASSERT_NE(n, 0u);
    got.append(reinterpret_cast<char *>(buf.data()), n);
    piece = piece == 4 ? 3 : 4;
  }
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(vio_->has_data(vio_));
}

TEST_F(VioTls, ReadLimitAppliesAfterTheSwitch) {
  TlsServer server("server.pem");
  st_VioSSLFd *fd = connector("ca.pem");
  vio_ = vio_new(server.start(), VIO_TYPE_SOCKET, 0);
  unsigned long holder = 0;
  // The handshake itself waits within the limit too; give it time.
  vio_timeout(vio_, 0, 10);
  ASSERT_EQ(sslconnect(fd, vio_, 0, &holder), 0);
  EXPECT_EQ(vio_->read_timeout, 10000);
  // An unbuffered socket stays unbuffered.
  EXPECT_EQ(vio_->read_buffer, nullptr);
  EXPECT_EQ(vio_->read, vio_ssl_read);
  vio_timeout(vio_, 0, 0);
  uchar buf[16];
  EXPECT_EQ(vio_->read(vio_, buf, sizeof(buf)), static_cast<size_t>(-1));
  EXPECT_TRUE(vio_was_timeout(vio_));
}

TEST_F(VioTls, VerificationAgainstTheTrustAnchors) {
  struct Case {
    const char *name;
    const char *server_cert;
    const char *ca;
    const char *crl;
    bool ok;
  };
  const Case cases[] = {
      {"trusted CA", "server.pem", "ca.pem", nullptr, true},
      {"untrusted CA", "server.pem", "other-ca.pem", nullptr, false},
      {"no CA: no verification", "server.pem", nullptr, nullptr, true},
      {"revocation list, good certificate", "server.pem", "ca.pem", "crl.pem", true},
      {"revocation list, revoked certificate", "revoked.pem", "ca.pem", "crl.pem", false},
      {"revoked certificate without the list", "revoked.pem", "ca.pem", nullptr, true},
  };
  for (const Case &c : cases) {
    TlsServer server(c.server_cert);
    st_VioSSLFd *fd = connector(c.ca, c.crl);
    const int result = handshake(server, fd);
    EXPECT_EQ(result == 0, c.ok) << c.name;
    EXPECT_EQ(vio_->type, c.ok ? VIO_TYPE_SSL : VIO_TYPE_SOCKET) << c.name;
    if (!c.ok) {
      EXPECT_EQ(vio_->ssl_arg, nullptr) << c.name << ": no session is left behind";
    }
    EXPECT_EQ(ERR_peek_error(), 0u) << c.name;
    reset_connection();
  }
}

TEST_F(VioTls, ClientCertificateFromTheKeyFileAlone) {
  TlsServer server("server.pem", true);
  // One file with certificate and key, given only as the key file.
  ASSERT_EQ(handshake(server, connector("ca.pem", nullptr, 0, "client-both.pem")), 0);
  const uchar ping[] = "x";
  EXPECT_EQ(vio_->write(vio_, ping, 1), 1u);
  uchar buf[1];
  EXPECT_EQ(vio_->read(vio_, buf, 1), 1u);
  reset_connection();
  server.finish();
  EXPECT_TRUE(server.accepted);
}

TEST_F(VioTls, VersionsOutsideTheServersRangeFail) {
  TlsServer server("server.pem", false, TLS1_2_VERSION);
  const long tls11_only = process_tls_version("TLSv1.1");
  EXPECT_NE(handshake(server, connector("ca.pem", nullptr, tls11_only)), 0);
  EXPECT_EQ(vio_->type, VIO_TYPE_SOCKET);
}

TEST_F(VioTls, ServerClosingDuringTheHandshake) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  vio_ = vio_new(fds[0], VIO_TYPE_SOCKET, 0);
  unsigned long holder = 0;
  errno = 0;
  EXPECT_EQ(sslconnect(connector("ca.pem"), vio_, 0, &holder), 1);
  EXPECT_NE(errno, 0);
  char text[256];
  ERR_error_string_n(holder, text, sizeof(text));
  EXPECT_NE(std::string(text).find(strerror(errno)), std::string::npos)
      << text << ": the error text names the system error";
  EXPECT_EQ(vio_->ssl_arg, nullptr);
  EXPECT_EQ(vio_->type, VIO_TYPE_SOCKET);
}

TEST_F(VioTls, WritesAfterThePeerLeftFailWithoutASignal) {
  TlsServer server("server.pem");
  server.echo = false;
  ASSERT_EQ(handshake(server, connector("ca.pem")), 0);
  server.finish();
  // The first writes may still land in the socket buffer; one of the next
  // few must fail with an error (a signal would end the test program).
  const uchar data[1024] = {};
  size_t result = 0;
  for (int i = 0; i < 8 && result != static_cast<size_t>(-1); i++)
    result = vio_->write(vio_, data, sizeof(data));
  EXPECT_EQ(result, static_cast<size_t>(-1));
  EXPECT_EQ(ERR_peek_error(), 0u) << "the error queue is drained after a failed write";
}

TEST_F(VioTls, ServerIdentityByNameOrAddress) {
  struct Case {
    const char *server_cert;
    const char *host;
    const char *error;  // null when the check passes
  };
  const Case cases[] = {
      {"server.pem", "localhost", nullptr},
      {"server.pem", "127.0.0.1", nullptr},
      {"server.pem", "otherhost",
       "Failed to verify the server certificate via X509 certificate matching functions"},
      {"server.pem", "10.0.0.1",
       "Failed to verify the server certificate via X509 certificate matching functions"},
      {"elsewhere.pem", "localhost",
       "Failed to verify the server certificate via X509 certificate matching functions"},
      {"elsewhere.pem", "otherhost", nullptr},
      {"server.pem", nullptr, "No server hostname supplied"},
  };
  for (const Case &c : cases) {
    const std::string name = std::string(c.server_cert) + " as " + (c.host ? c.host : "(null)");
    TlsServer server(c.server_cert);
    ASSERT_EQ(handshake(server, connector("ca.pem")), 0) << name;
    const char *error = nullptr;
    const int result = ssl_verify_server_cert(vio_, c.host, &error);
    EXPECT_EQ(result == 0, c.error == nullptr) << name;
    if (c.error) {
      EXPECT_STREQ(error, c.error) << name;
    }
    reset_connection();
  }
}

TEST_F(VioTls, IdentityCheckNeedsAVerifiedTlsSession) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Vio *plain = vio_new(fds[0], VIO_TYPE_SOCKET, 0);
  const char *error = nullptr;
  EXPECT_EQ(ssl_verify_server_cert(plain, "localhost", &error), 1);
  EXPECT_STREQ(error, "No SSL pointer found");
  vio_delete(plain);
  close(fds[1]);

  // Without trust anchors the library does not verify the chain, and the
  // identity check then refuses what the default store cannot vouch for.
  TlsServer server("server.pem");
  ASSERT_EQ(handshake(server, connector(nullptr)), 0);
  EXPECT_EQ(ssl_verify_server_cert(vio_, "localhost", &error), 1);
  EXPECT_STREQ(error, "Failed to verify the server certificate");
}

}  // namespace
