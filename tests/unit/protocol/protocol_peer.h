/*
  A scripted server for the client protocol tests.

  ScriptedPeer listens on a loopback TCP port (or a local socket in a
  temporary directory), accepts one connection and runs a list of steps on
  it in its own thread: send a packet, read a packet (kept for the test to
  inspect), wait, or close.  The packet encoders below are written from the
  wire format, independently of the library, so that a mistake made on both
  sides cannot pass.
*/
#ifndef PROTOCOL_PEER_INCLUDED
#define PROTOCOL_PEER_INCLUDED

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peer {

/* ---- Wire encoders ---- */

inline std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string lenenc(uint64_t v) {
  if (v < 251) return std::string(1, static_cast<char>(v));
  if (v < 0x10000) return "\xFC" + le(v, 2);
  if (v < 0x1000000) return "\xFD" + le(v, 3);
  return "\xFE" + le(v, 8);
}

inline std::string lenstr(const std::string &s) { return lenenc(s.size()) + s; }

// Server capabilities of a modern server without TLS or compression.
constexpr uint32_t CAPS_PROTOCOL_41 = 0x200, CAPS_SECURE = 0x8000,
                   CAPS_PLUGIN_AUTH = 0x80000, CAPS_CONNECT_ATTRS = 0x100000,
                   CAPS_LENENC_DATA = 0x200000, CAPS_SESSION_TRACK = 0x800000,
                   CAPS_DEPRECATE_EOF = 0x1000000, CAPS_CONNECT_WITH_DB = 0x8,
                   CAPS_LONG_FLAG = 0x4, CAPS_TRANSACTIONS = 0x2000,
                   CAPS_MULTI = 0x30000, CAPS_SSL = 0x800;
constexpr uint32_t MODERN_CAPS = CAPS_PROTOCOL_41 | CAPS_SECURE |
                                 CAPS_PLUGIN_AUTH | CAPS_CONNECT_ATTRS |
                                 CAPS_LENENC_DATA | CAPS_DEPRECATE_EOF |
                                 CAPS_LONG_FLAG | CAPS_TRANSACTIONS |
                                 CAPS_MULTI;

inline std::string challenge20() { return "abcdefghij0123456789"; }

// Protocol-10 greeting with a 21-byte challenge (20 bytes and a NUL).
inline std::string greeting(uint32_t caps = MODERN_CAPS,
                            const std::string &plugin = "vexdb_native_password",
                            const std::string &challenge = challenge20(),
                            const std::string &version = "5.7.32-peer") {
  std::string g = "\x0A" + version + std::string(1, '\0');
  g += le(77, 4);                      // connection id
  g += challenge.substr(0, 8) + std::string(1, '\0');
  g += le(caps & 0xFFFF, 2);
  g += '\x21';                         // character set
  g += le(0x0002, 2);                  // status: autocommit
  g += le(caps >> 16, 2);
  g += static_cast<char>(challenge.size() + 1);
  g += std::string(10, '\0');
  g += challenge.substr(8) + std::string(1, '\0');
  if (caps & CAPS_PLUGIN_AUTH) g += plugin + std::string(1, '\0');
  return g;
}

inline std::string ok(uint64_t affected = 0, uint64_t insert_id = 0,
                      uint16_t status = 0x0002, uint16_t warnings = 0) {
  return std::string(1, '\0') + lenenc(affected) + lenenc(insert_id) +
         le(status, 2) + le(warnings, 2);
}

// End of rows under the end-of-data capability.
inline std::string eof_ok(uint16_t status = 0x0002, uint16_t warnings = 0) {
  return "\xFE" + lenenc(0) + lenenc(0) + le(status, 2) + le(warnings, 2);
}

inline std::string err(uint16_t number, const std::string &sqlstate,
                       const std::string &message) {
  return "\xFF" + le(number, 2) + "#" + sqlstate + message;
}

// A column definition of the long layout.
inline std::string column(const std::string &name, uint8_t type = 253,
                          uint16_t charsetnr = 33, uint16_t flags = 0,
                          uint32_t length = 255) {
  return lenstr("def") + lenstr("db") + lenstr("t") + lenstr("t") +
         lenstr(name) + lenstr(name) + lenenc(12) + le(charsetnr, 2) +
         le(length, 4) + static_cast<char>(type) + le(flags, 2) +
         std::string(1, '\0') + std::string(2, '\0');
}

// A text row: nullptr values are SQL NULL.
inline std::string row(const std::vector<const std::string *> &values) {
  std::string r;
  for (const std::string *v : values) r += v ? lenstr(*v) : std::string("\xFB");
  return r;
}

/* ---- The scripted server ---- */

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Sends one logical packet with the next sequence number, split at
  // 0xFFFFFF as the framing requires.
  void send(const std::string &payload) {
    size_t at = 0;
    for (;;) {
      size_t n = std::min<size_t>(0xFFFFFF, payload.size() - at);
      // Header and payload in one write: split writes would meet the
      // peer's delayed acknowledgements.
      write_all(le(n, 3) + static_cast<char>(seq_++ & 0xFF) +
                payload.substr(at, n));
      at += n;
      if (n < 0xFFFFFF) return;
    }
  }
  void send_raw(const std::string &bytes) { write_all(bytes); }

  // Reads one logical packet; an empty result with ok() false at EOF.
  std::string read() {
    std::string payload;
    for (;;) {
      std::string header = read_exact(4);
      if (header.size() < 4) {
        eof_ = true;
        return payload;
      }
      size_t n = static_cast<unsigned char>(header[0]) |
                 (static_cast<unsigned char>(header[1]) << 8) |
                 (static_cast<size_t>(static_cast<unsigned char>(header[2])) << 16);
      seq_ = static_cast<unsigned char>(header[3]) + 1;
      payload += read_exact(n);
      if (n < 0xFFFFFF) return payload;
    }
  }
  bool at_eof() const { return eof_; }
  // True when a read ended at the peer's own time limit, not at the
  // client's close.
  bool timed_out() const { return timed_out_; }
  // The next packet the client sends starts a new command.
  void new_command() { seq_ = 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~Connection() { close(); }

 private:
  void write_all(const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  std::string read_exact(size_t n) {
    std::string out(n, '\0');
    size_t at = 0;
    while (at < n) {
      ssize_t got = ::recv(fd_, out.data() + at, n - at, 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timed_out_ = true;
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    out.resize(at);
    return out;
  }
  int fd_;
  unsigned seq_ = 0;
  bool eof_ = false;
  bool timed_out_ = false;
};

using Step = std::function<void(Connection &)>;

class ScriptedPeer {
 public:
  // Listens on 127.0.0.1 (local = false) or on a local socket.
  explicit ScriptedPeer(bool local = false) {
    if (local) {
      char dir[] = "/tmp/vexdb_peer_XXXXXX";
      dir_ = mkdtemp(dir);
      path_ = dir_ + "/peer.sock";
      listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
      bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    } else {
      listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
      socklen_t len = sizeof(addr);
      getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
      port_ = ntohs(addr.sin_port);
    }
    listen(listen_fd_, 4);
  }
  ~ScriptedPeer() {
    join();
    ::close(listen_fd_);
    if (!path_.empty()) {
      unlink(path_.c_str());
      rmdir(dir_.c_str());
    }
  }

  unsigned port() const { return port_; }
  const std::string &path() const { return path_; }

  // Script steps, run in order once a client connects.
  ScriptedPeer &send(const std::string &payload) {
    steps_.push_back([payload](Connection &c) { c.send(payload); });
    return *this;
  }
  // Reads one packet and keeps it in received().
  ScriptedPeer &read() {
    steps_.push_back([this](Connection &c) {
      std::string p = c.read();
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(p);
    });
    return *this;
  }
  // Reads the next command (sequence restarts at 0).
  ScriptedPeer &command() {
    steps_.push_back([](Connection &c) { c.new_command(); });
    return read();
  }
  ScriptedPeer &step(Step s) {
    steps_.push_back(std::move(s));
    return *this;
  }
  ScriptedPeer &pause(int milliseconds) {
    steps_.push_back([milliseconds](Connection &) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
    return *this;
  }
  // Greeting, handshake reply and OK: a login that always succeeds.
  ScriptedPeer &login(uint32_t caps = MODERN_CAPS) {
    return send(greeting(caps)).read().send(ok());
  }

  void start() {
    thread_ = std::thread([this] {
      // Bounded waits: a test whose client never comes or never closes
      // fails instead of hanging.
      pollfd waiting{listen_fd_, POLLIN, 0};
      if (poll(&waiting, 1, 10000) != 1) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      timeval limit{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      Connection c(fd);
      for (Step &s : steps_) s(c);
      // Wait for the client to close, so that it never reads a reset.
      c.new_command();
      while (!c.at_eof()) c.read();
      std::lock_guard<std::mutex> lock(mutex_);
      client_hung_up_ = !c.timed_out();
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // After join(): whether the client closed the connection before the
  // peer's own 10-second limit ran out at the end of the script.
  bool client_hung_up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_hung_up_;
  }

 private:
  int listen_fd_ = -1;
  unsigned port_ = 0;
  std::string dir_, path_;
  std::vector<Step> steps_;
  std::vector<std::string> received_;
  bool client_hung_up_ = false;
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace peer

#endif  // PROTOCOL_PEER_INCLUDED
