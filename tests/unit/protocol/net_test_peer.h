/*
  Test fixture of the packet-layer tests: a NET over one end of a socket
  pair, and a peer thread on the other end that either feeds crafted bytes
  or collects everything the NET sends.  Also an encoder of plain and
  compressed framing of its own, written from the wire format and not from
  the code under test, and counters of transport calls.
*/
#ifndef NET_TEST_PEER_INCLUDED
#define NET_TEST_PEER_INCLUDED

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vexdb_net.h"
#include "vio.h"

namespace net_test {

inline std::string le3(size_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF)};
}

inline size_t read_le3(const std::string &s, size_t at) {
  return static_cast<uchar>(s[at]) | (static_cast<uchar>(s[at + 1]) << 8) |
         (static_cast<size_t>(static_cast<uchar>(s[at + 2])) << 16);
}

// A payload of n bytes whose content depends on the position, so that a
// misplaced or dropped byte shows.
inline std::string pattern(size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
  return s;
}

// Plain framing of one logical packet, pieces numbered from *seq.
inline std::string frame(const std::string &payload, unsigned *seq) {
  constexpr size_t max = 0xFFFFFF;
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t n = std::min(max, payload.size() - at);
    out += le3(n);
    out += static_cast<char>((*seq)++ & 0xFF);
    out.append(payload, at, n);
    at += n;
    if (n < max) return out;
  }
}

// One compressed packet carrying `inner` (zlib-compressed unless raw).
inline std::string compressed_packet(const std::string &inner, unsigned seq, bool raw) {
  if (raw) return le3(inner.size()) + static_cast<char>(seq & 0xFF) + le3(0) + inner;
  uLongf len = compressBound(inner.size());
  std::string out(len, '\0');
  compress(reinterpret_cast<Bytef *>(out.data()), &len,
           reinterpret_cast<const Bytef *>(inner.data()), inner.size());
  out.resize(len);
  return le3(out.size()) + static_cast<char>(seq & 0xFF) + le3(inner.size()) + out;
}

// Splits a byte stream into plain pieces: (length, sequence, payload).
struct Piece {
  size_t length;
  unsigned seq;
  std::string payload;
};
inline std::vector<Piece> split_plain(const std::string &wire) {
  std::vector<Piece> pieces;
  size_t at = 0;
  while (at + 4 <= wire.size()) {
    Piece p{read_le3(wire, at), static_cast<uchar>(wire[at + 3]), {}};
    p.payload = wire.substr(at + 4, p.length);
    at += 4 + p.length;
    pieces.push_back(std::move(p));
  }
  EXPECT_EQ(at, wire.size()) << "trailing bytes in the stream";
  return pieces;
}

// Splits a byte stream into compressed packets.
struct CompressedPiece {
  size_t length;
  unsigned seq;
  size_t uncompressed_length;
  std::string payload;
  std::string inflated() const {
    if (uncompressed_length == 0) return payload;
    std::string out(uncompressed_length, '\0');
    uLongf len = uncompressed_length;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &len,
                         reinterpret_cast<const Bytef *>(payload.data()), payload.size()),
              Z_OK);
    out.resize(len);
    return out;
  }
};
inline std::vector<CompressedPiece> split_compressed(const std::string &wire) {
  std::vector<CompressedPiece> pieces;
  size_t at = 0;
  while (at + 7 <= wire.size()) {
    CompressedPiece p{read_le3(wire, at), static_cast<uchar>(wire[at + 3]), read_le3(wire, at + 4),
                      {}};
    p.payload = wire.substr(at + 7, p.length);
    at += 7 + p.length;
    pieces.push_back(std::move(p));
  }
  EXPECT_EQ(at, wire.size()) << "trailing bytes in the stream";
  return pieces;
}

// Counts the calls of the read and write slots of every Vio it wraps.
struct CallCounter {
  static inline int reads = 0;
  static inline int writes = 0;
  static inline size_t (*real_read)(Vio *, uchar *, size_t) = nullptr;
  static inline size_t (*real_write)(Vio *, const uchar *, size_t) = nullptr;
  static size_t read(Vio *vio, uchar *buf, size_t n) {
    reads++;
    return real_read(vio, buf, n);
  }
  static size_t write(Vio *vio, const uchar *buf, size_t n) {
    writes++;
    return real_write(vio, buf, n);
  }
  static void wrap(Vio *vio) {
    reads = writes = 0;
    real_read = vio->read;
    real_write = vio->write;
    vio->read = read;
    vio->write = write;
  }
};

// A NET over one end of a socket pair; the test plays the other end.
class NetPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    vio_ = vio_new(fds[0], VIO_TYPE_SOCKET, VIO_FLAG_LOCALHOST | VIO_FLAG_BUFFERED_READ);
    peer_ = fds[1];
    ASSERT_FALSE(zq_net_init(&net_, vio_, NET_DEFAULT_LIMITS));
    CallCounter::wrap(vio_);
  }
  void TearDown() override {
    if (peer_thread_.joinable()) peer_thread_.join();
    net_end(&net_);
    vio_delete(vio_);
    if (peer_ >= 0) close(peer_);
  }

  // The peer writes `bytes`, then closes its end when asked to.
  void feed(std::string bytes, bool close_after = false) {
    peer_thread_ = std::thread([this, bytes = std::move(bytes), close_after] {
      size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = write(peer_, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      if (close_after) {
        close(peer_);
        peer_ = -1;
      }
    });
  }

  // The peer collects everything until the NET's side stops writing.
  void collect() {
    peer_thread_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = read(peer_, buf, sizeof(buf))) > 0) received_.append(buf, static_cast<size_t>(n));
    });
  }
  // Ends the NET's sending side and returns what the peer collected.
  std::string collected() {
    shutdown(vio_fd(vio_), SHUT_WR);
    peer_thread_.join();
    return received_;
  }
  void wait_peer() {
    if (peer_thread_.joinable()) peer_thread_.join();
  }

  std::string payload_read(unsigned long len) const {
    return std::string(reinterpret_cast<const char *>(net_.read_pos), len);
  }

  NET net_{};
  Vio *vio_ = nullptr;
  int peer_ = -1;
  std::thread peer_thread_;
  std::string received_;
};

}  // namespace net_test

#endif  // NET_TEST_PEER_INCLUDED
