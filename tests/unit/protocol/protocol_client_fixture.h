/*
  Shared helpers of the client protocol tests: a handle that is always
  closed, a connect to a scripted peer, and a decoder of the handshake
  reply written from the wire format.
*/
#ifndef PROTOCOL_CLIENT_FIXTURE_INCLUDED
#define PROTOCOL_CLIENT_FIXTURE_INCLUDED

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "protocol_peer.h"
#include "vexdb.h"

namespace peer {

// A handle from vexdb_init, closed at the end of the scope.
struct Handle {
  VEXDB *h = vexdb_init(nullptr);
  Handle() = default;
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { vexdb_close(h); }
  VEXDB *operator->() const { return h; }
};

inline VEXDB *connect_to(VEXDB *h, const ScriptedPeer &p,
                         const char *password = "secret",
                         const char *db = nullptr, unsigned long flags = 0) {
  return vexdb_real_connect(h, "127.0.0.1", "alice", password, db, p.port(),
                            nullptr, flags);
}

// Reads a length-encoded integer at *at.
inline uint64_t read_lenenc(const std::string &s, size_t *at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s.at(i)); };
  unsigned char first = byte((*at)++);
  int width = first < 251 ? 0 : first == 0xFC ? 2 : first == 0xFD ? 3 : 8;
  if (width == 0) return first;
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v |= static_cast<uint64_t>(byte((*at)++)) << (8 * i);
  return v;
}

inline std::string read_cstr(const std::string &s, size_t *at) {
  size_t end = s.find('\0', *at);
  std::string v = s.substr(*at, end - *at);
  *at = end + 1;
  return v;
}

// The handshake reply of the long layout, as the server sees it.
struct Reply {
  uint32_t flags = 0;
  uint32_t max_packet = 0;
  unsigned charset = 0;
  std::string user, auth, db, plugin;
  std::map<std::string, std::string> attrs;
};

inline Reply decode_reply(const std::string &p, uint32_t server_caps) {
  Reply r;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
      v |= static_cast<uint32_t>(static_cast<unsigned char>(p.at(at + i))) << (8 * i);
    return v;
  };
  r.flags = u32(0);
  r.max_packet = u32(4);
  r.charset = static_cast<unsigned char>(p.at(8));
  size_t at = 32;
  r.user = read_cstr(p, &at);
  size_t n = read_lenenc(p, &at);
  r.auth = p.substr(at, n);
  at += n;
  if ((r.flags & CAPS_CONNECT_WITH_DB) && (server_caps & CAPS_CONNECT_WITH_DB))
    r.db = read_cstr(p, &at);
  if (server_caps & CAPS_PLUGIN_AUTH) r.plugin = read_cstr(p, &at);
  if (server_caps & CAPS_CONNECT_ATTRS) {
    size_t total = read_lenenc(p, &at);
    size_t end = at + total;
    while (at < end) {
      size_t kn = read_lenenc(p, &at);
      std::string key = p.substr(at, kn);
      at += kn;
      size_t vn = read_lenenc(p, &at);
      r.attrs[key] = p.substr(at, vn);
      at += vn;
    }
  }
  return r;
}

}  // namespace peer

#endif  // PROTOCOL_CLIENT_FIXTURE_INCLUDED
