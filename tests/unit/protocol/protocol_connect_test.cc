/*
  Connecting: the handshake reply the client builds, greeting parsing,
  authentication with plugin switches, TLS mode decisions against a server
  without TLS, transport choice, and the connect-path errors.  Every case
  runs against a scripted peer on a loopback socket.
*/
#include <openssl/evp.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include "../../../sql-common/client_connect.h"
#include "protocol_client_fixture.h"

using namespace peer;

namespace {

// Returns the raw digest bytes, 20 of them for SHA-1, not hex text, so that native_response can
// hash the result again and XOR it byte by byte.
std::string sha1(const std::string &data) {
  unsigned char digest[20];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(digest), length);
}

// SHA1(password) XOR SHA1(challenge || SHA1(SHA1(password))).
std::string native_response(const std::string &password,
                            const std::string &challenge) {
  // stage1 is needed twice: hashed once more for the mix, and again as the XOR operand.
  std::string stage1 = sha1(password);
  std::string mixed = sha1(challenge + sha1(stage1));
  // Both strings are 20-byte digests, so stage1[i] stays in range for every byte of mixed.
  for (size_t i = 0; i < mixed.size(); i++) mixed[i] ^= stage1[i];
  return mixed;
}

// The peer stores the handshake reply before it sends its OK, and the client returns success only
// after that OK. This is why received() can be read here straight after the connect, without
// joining the peer thread.
TEST(ProtocolConnect, NativePasswordReplyAndConnectionFacts) {
  ScriptedPeer p;
  p.login();
  p.start();
  Handle h;
  // "_client_name" is one of the attributes the library fills in itself. The value set here is
  // accepted but must lose to "libvexdb" in the reply, while "program_name" travels unchanged.
  ASSERT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "_client_name",
                           "impostor"), 0);
  ASSERT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "program_name",
                           "vexdbdump"), 0);
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);

  Reply r = decode_reply(p.received().at(0), MODERN_CAPS);
  EXPECT_EQ(r.user, "alice");
  // The greeting carries the challenge in two pieces, 8 bytes and then 12, each followed by a NUL.
  // The response matches only if the client joins them to the 20 bytes of challenge20() and leaves
  // both NULs out.
  EXPECT_EQ(r.auth, native_response("secret", challenge20()));
  EXPECT_EQ(r.plugin, "vexdb_native_password");
  // The greeting announces character set 0x21 (33), but the client sends its own default, 8, which
  // is latin1 as the name check further down shows.
  EXPECT_EQ(r.charset, 8u);
  EXPECT_EQ(r.flags & CAP_ALWAYS_REQUESTED, CAP_ALWAYS_REQUESTED);
  // The default greeting offers neither a database in the reply, nor TLS, nor compression, so none
  // of the three flags may be set.
  EXPECT_EQ(r.flags & (CAP_CONNECT_WITH_DB | CAP_SSL | CAP_COMPRESS), 0u);
  EXPECT_EQ(r.attrs["_client_name"], "libvexdb");
  EXPECT_EQ(r.attrs["_client_version"], "5.7.32");
  EXPECT_EQ(r.attrs["_pid"], std::to_string(getpid()));
  EXPECT_EQ(r.attrs["program_name"], "vexdbdump");

  EXPECT_STREQ(vexdb_get_server_info(h.h), "5.7.32-peer");
  // The number is major * 10000 + minor * 100 + patch: 5 * 10000 + 7 * 100 + 32 = 50732. The
  // "-peer" suffix does not count.
  EXPECT_EQ(vexdb_get_server_version(h.h), 50732u);
  // The connection id 77 and protocol version 10 come straight from the greeting bytes.
  EXPECT_EQ(vexdb_thread_id(h.h), 77u);
  EXPECT_EQ(vexdb_get_proto_info(h.h), 10u);
  EXPECT_STREQ(vexdb_get_host_info(h.h), "127.0.0.1 via TCP/IP");
  EXPECT_STREQ(vexdb_character_set_name(h.h), "latin1");
  EXPECT_EQ(vexdb_get_ssl_cipher(h.h), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), 0u);

  // A second connect on a live handle is refused and changes nothing.
  EXPECT_EQ(connect_to(h.h, p), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_ALREADY_CONNECTED));
  // The stream of the first connection must still be there: the refused call may not tear it down.
  EXPECT_NE(h->net.vio, nullptr);
}

TEST(ProtocolConnect, EmptyPasswordAndEmptyUser) {
  ScriptedPeer p;
  p.login();
  p.start();
  Handle h;
  ASSERT_NE(vexdb_real_connect(h.h, "127.0.0.1", "", "", nullptr, p.port(),
                               nullptr, 0),
            nullptr)
      << vexdb_error(h.h);
  Reply r = decode_reply(p.received().at(0), MODERN_CAPS);
  // Without a password the response is empty; it is not a hash computed over an empty string.
  EXPECT_EQ(r.auth, "");
  // An empty user stands for the operating-system user.
  if (geteuid() == 0)
    EXPECT_EQ(r.user, "root");
  else
    EXPECT_FALSE(r.user.empty());
}

// The refusal is scripted: the peer sends the error packet whatever the client answers. What is
// tested is that the number, the SQL state and the text of that packet reach the handle unchanged,
// and that the handle drops its connection.
TEST(ProtocolConnect, ServerRefusesPassword) {
  ScriptedPeer p;
  p.send(greeting()).read().send(
      err(1045, "28000", "Access denied for user 'alice'"));
  p.start();
  Handle h;
  EXPECT_EQ(connect_to(h.h, p, "wrong"), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), 1045u);
  EXPECT_STREQ(vexdb_sqlstate(h.h), "28000");
  EXPECT_STREQ(vexdb_error(h.h), "Access denied for user 'alice'");
  EXPECT_EQ(h->net.vio, nullptr);
}

// One greeting and what the client must make of it. The greeting is the packet payload without its
// 4-byte header, which the peer adds when sending.
struct GreetingCase {
  const char *name;
  std::string greeting;
  int expected_error;  // 0: the connect succeeds
  // A null message leaves the error text unchecked; the number and the SQL state are still
  // compared.
  const char *message;
};

class ProtocolGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(ProtocolGreeting, Parses) {
  const GreetingCase &c = GetParam();
  ScriptedPeer p;
  p.send(c.greeting);
  // Only a greeting that parses is answered by the client, so only then does the script read a
  // reply and send OK. For the other cases the peer just waits for the client to hang up.
  if (c.expected_error == 0) p.read().send(ok());
  p.start();
  Handle h;
  VEXDB *connected = connect_to(h.h, p);
  if (c.expected_error == 0) {
    EXPECT_NE(connected, nullptr) << vexdb_error(h.h);
  } else {
    EXPECT_EQ(connected, nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(c.expected_error));
    if (c.message) {
      EXPECT_STREQ(vexdb_error(h.h), c.message);
    }
    // These errors are raised by the client itself, not by an error packet, and carry the general
    // state.
    EXPECT_STREQ(vexdb_sqlstate(h.h), "HY000");
  }
}

// Works on its own copy of the string and returns it. The offset is not checked, so it must lie
// inside the string.
std::string with_byte(std::string s, size_t at, char value) {
  s[at] = value;
  return s;
}

// Offset of the challenge-length byte in greeting(): version "5.7.32-peer".
constexpr size_t CHALLENGE_LENGTH_AT = 1 + 12 + 4 + 9 + 2 + 1 + 2 + 2;

// The cuts count on the 12-byte version field, 11 characters and a NUL. 26 bytes end after the
// first challenge piece and its NUL, before the capability flags. 45 bytes keep the 44 bytes up to
// the end of the filler and a single byte of the second challenge piece. '\x80' has the top bit
// set, so it is negative when read as a signed char. "\x0A" "5.7" lacks the NUL that ends the
// version, and is written as two literals because the 5 would otherwise be taken into the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolGreeting,
    ::testing::Values(
        GreetingCase{"version9", with_byte(greeting(), 0, 9), CR_VERSION_ERROR,
                     "Protocol mismatch; server version = 9, client version = 10"},
        GreetingCase{"negative_challenge_length",
                     with_byte(greeting(), CHALLENGE_LENGTH_AT, '\x80'),
                     CR_MALFORMED_PACKET, "Malformed packet"},
        GreetingCase{"cut_after_filler", greeting().substr(0, 1 + 12 + 13),
                     CR_MALFORMED_PACKET, nullptr},
        GreetingCase{"cut_in_version", std::string("\x0A" "5.7"),
                     CR_MALFORMED_PACKET, nullptr},
        GreetingCase{"short_challenge_part2",
                     greeting(MODERN_CAPS & ~CAPS_PLUGIN_AUTH).substr(0, 45),
                     CR_MALFORMED_PACKET, nullptr},
        GreetingCase{"without_plugin_auth",
                     greeting(MODERN_CAPS & ~CAPS_PLUGIN_AUTH), 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProtocolConnect, WithoutPluginAuthTheChallengeRunsToTheEnd) {
  ScriptedPeer p;
  // The same value has to build the greeting and decode the reply, since the capabilities decide
  // which fields the reply contains.
  uint32_t caps = MODERN_CAPS & ~CAPS_PLUGIN_AUTH;
  p.login(caps);
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  Reply r = decode_reply(p.received().at(0), caps);
  // The greeting now ends with the challenge's own NUL and no plugin name follows. The client must
  // still take exactly 20 bytes and fall back to the native method.
  EXPECT_EQ(r.auth, native_response("secret", challenge20()));
  EXPECT_EQ(r.plugin, "");
}

TEST(ProtocolConnect, DatabaseTravelsInReplyWhenServerTakesIt) {
  ScriptedPeer p;
  uint32_t caps = MODERN_CAPS | CAPS_CONNECT_WITH_DB;
  p.login(caps);
  p.start();
  Handle h;
  // The script holds no answer to any command after the login, so this connect can finish only if
  // the database name went out in the reply itself.
  ASSERT_NE(connect_to(h.h, p, "secret", "shop"), nullptr) << vexdb_error(h.h);
  Reply r = decode_reply(p.received().at(0), caps);
  EXPECT_EQ(r.db, "shop");
  EXPECT_STREQ(h->db, "shop");
  // The peer thread ends when it sees the client close or when its 10-second read limit runs out.
  // Closing before join() avoids that wait, and the pointer is cleared because the handle is gone.
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  // The quit command is the only packet after the reply: no COM_INIT_DB.
  ASSERT_EQ(p.received().size(), 1u);
}

TEST(ProtocolConnect, DatabaseSelectedAfterLoginOtherwise) {
  ScriptedPeer p;
  // The default capabilities lack the connect-with-database flag, so the client has to select the
  // database with a separate command, which the script answers with OK.
  p.login().command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p, "secret", "shop"), nullptr) << vexdb_error(h.h);
  // Command byte 2 followed by the bare name, with no terminator. Index 0 is the handshake reply.
  EXPECT_EQ(p.received().at(1), std::string("\x02shop"));
  EXPECT_STREQ(h->db, "shop");
}

TEST(ProtocolConnect, InitCommandsRunInOrderAndTheirResultsAreRead) {
  ScriptedPeer p;
  // The first command is answered with a whole result set: column count 1, the column, one row
  // holding NULL and the end packet. The client has to read all four before it sends the next
  // command, or the leftovers would be taken for that command's answer. The third command and its
  // OK belong to the query made after the connect.
  p.login()
      .command()
      .send(lenenc(1))
      .send(column("a"))
      .send(row({nullptr}))
      .send(eof_ok())
      .command()
      .send(ok())
      .command()
      .send(ok());
  p.start();
  Handle h;
  // Each call adds a command to the list instead of replacing the previous one.
  vexdb_options(h.h, VEXDB_INIT_COMMAND, "SELECT 1");
  vexdb_options(h.h, VEXDB_INIT_COMMAND, "SET x=1");
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_EQ(p.received().at(1), std::string("\x03SELECT 1"));
  EXPECT_EQ(p.received().at(2), std::string("\x03SET x=1"));
  EXPECT_EQ(vexdb_query(h.h, "x"), 0) << "the connection is ready again";
}

TEST(ProtocolAuth, SwitchToNativeWithFreshChallenge) {
  const std::string fresh = "ZYXWVUTSRQ9876543210";
  ScriptedPeer p;
  // The switch packet is the 0xFE marker, the plugin name with its NUL, then 20 challenge bytes
  // and a closing NUL.
  p.send(greeting(MODERN_CAPS, "some_other_plugin"))
      .read()
      .send("\xFE" "vexdb_native_password" + std::string(1, '\0') + fresh +
            std::string(1, '\0'))
      .read()
      .send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  // The greeting's challenge was meant for another plugin: the reply
  // carries no response, the switch data is answered in a plain packet.
  EXPECT_EQ(decode_reply(p.received().at(0), MODERN_CAPS).auth, "");
  // The response is computed over the 20 fresh bytes without the closing NUL and travels as the
  // whole payload, with no length prefix and no plugin name.
  EXPECT_EQ(p.received().at(1), native_response("secret", fresh));
}

// Unlike a switch, a packet marked 0x01 names no plugin. The client keeps the method it has and
// takes the bytes after the marker as the challenge. Were the marker left in, the challenge would
// shift by one byte and the response would not match.
TEST(ProtocolAuth, MoreDataPacketIsHandedOverWithoutItsMarker) {
  const std::string fresh = "0123456789abcdefghij";
  ScriptedPeer p;
  p.send(greeting(MODERN_CAPS, "some_other_plugin"))
      .read()
      .send("\x01" + fresh + std::string(1, '\0'))
      .read()
      .send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_EQ(p.received().at(1), native_response("secret", fresh));
}

TEST(ProtocolAuth, ClearTextSwitchNeedsToBeEnabled) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "not enabled");
    ScriptedPeer p;
    p.send(greeting())
        .read()
        .send("\xFE" "vexdb_clear_password" + std::string(1, '\0'));
    // Only an enabled plugin sends the password, so only then does the script read once more and
    // answer.
    if (enabled) p.read().send(ok());
    p.start();
    Handle h;
    zq_bool on = 1;
    if (enabled) vexdb_options(h.h, VEXDB_ENABLE_CLEARTEXT_PLUGIN, &on);
    VEXDB *connected = connect_to(h.h, p);
    // Number and text are taken before vexdb_close() releases the handle; the text goes into a
    // string of its own.
    unsigned error = vexdb_errno(h.h);
    std::string message = vexdb_error(h.h);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    if (enabled) {
      EXPECT_NE(connected, nullptr);
      // The explicit length 7 takes in the literal's NUL: the password is sent with its
      // terminator.
      EXPECT_EQ(p.received().at(1), std::string("secret", 7));
    } else {
      EXPECT_EQ(connected, nullptr);
      EXPECT_EQ(error, static_cast<unsigned>(CR_AUTH_PLUGIN_CANNOT_LOAD));
      EXPECT_EQ(message,
                "Authentication plugin 'vexdb_clear_password' cannot be "
                "loaded: plugin not enabled");
      // Nothing but the handshake reply was sent.
      EXPECT_EQ(p.received().size(), 1u);
    }
  }
}

// "one_byte_switch" is a bare 0xFE with no plugin name behind it. "unknown_plugin" is well formed
// but names a method the client does not have. The empty reply of the last case stands for a peer
// that closes instead of answering.
TEST(ProtocolAuth, MalformedSwitchAndUnknownPlugin) {
  struct {
    const char *name;
    std::string reply;
    int error;
  } cases[] = {
      {"one_byte_switch", "\xFE", CR_MALFORMED_PACKET},
      {"unknown_plugin", "\xFE" "no_such_plugin" + std::string(1, '\0'),
       CR_AUTH_PLUGIN_CANNOT_LOAD},
      {"lost_after_reply", "", CR_SERVER_LOST},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p;
    p.send(greeting()).read();
    if (!c.reply.empty())
      p.send(c.reply);
    else
      p.step([](Connection &conn) { conn.close(); });
    p.start();
    Handle h;
    EXPECT_EQ(connect_to(h.h, p), nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(c.error));
    if (c.error == CR_SERVER_LOST) {
      // rfind() with start position 0 can match only at the beginning, so this is a prefix test.
      // The system error number that ends the message is left open.
      EXPECT_EQ(std::string(vexdb_error(h.h)).rfind(
                    "Lost connection to VexDB server at 'reading "
                    "authorization packet', system error: ", 0),
                0u)
          << vexdb_error(h.h);
    }
  }
}

TEST(ProtocolTls, RequiredAgainstServerWithoutTlsFailsBeforeAuthData) {
  ScriptedPeer p;
  // The scripted read finds the end of the stream instead of a packet and stores an empty string,
  // which is what the last check looks for.
  p.send(greeting()).read();
  p.start();
  Handle h;
  unsigned mode = SSL_MODE_REQUIRED;
  vexdb_options(h.h, VEXDB_OPT_SSL_MODE, &mode);
  EXPECT_EQ(connect_to(h.h, p), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SSL_CONNECTION_ERROR));
  EXPECT_STREQ(vexdb_error(h.h),
               "SSL connection error: SSL is required but the server doesn't "
               "support it");
  // A failing client does not wait for the peer, so the peer's read may still be under way.
  // Joining first guarantees that entry 0 exists.
  p.join();
  EXPECT_EQ(p.received().at(0), "") << "no authentication data was sent";
}

// No mode is set here: PREFERRED is the default of a new handle. It must go on without TLS where
// REQUIRED gives up.
TEST(ProtocolTls, PreferredAgainstServerWithoutTlsContinuesInPlainText) {
  ScriptedPeer p;
  p.login();
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_EQ(decode_reply(p.received().at(0), MODERN_CAPS).flags & CAP_SSL, 0u);
}

TEST(ProtocolTransport, LocalSocketConnectionDisablesPreferredTls) {
  ScriptedPeer p(true);
  // The server does offer TLS here, so the missing flag in the reply can only come from the
  // client's own decision about local sockets.
  p.login(MODERN_CAPS | CAPS_SSL);
  p.start();
  Handle h;
  ASSERT_NE(vexdb_real_connect(h.h, "localhost", "alice", "secret", nullptr, 0,
                               p.path().c_str(), 0),
            nullptr)
      << vexdb_error(h.h);
  EXPECT_STREQ(vexdb_get_host_info(h.h), "Localhost via UNIX socket");
  EXPECT_STREQ(h->unix_socket, p.path().c_str());
  unsigned mode = 0;
  // The decision is written back to the handle: the option reads DISABLED after the connect,
  // although nobody set it.
  vexdb_get_option(h.h, VEXDB_OPT_SSL_MODE, &mode);
  EXPECT_EQ(mode, static_cast<unsigned>(SSL_MODE_DISABLED));
  Reply r = decode_reply(p.received().at(0), MODERN_CAPS | CAPS_SSL);
  EXPECT_EQ(r.flags & CAP_SSL, 0u);
}

TEST(ProtocolTransport, FailuresBeforeAnyServer) {
  {
    SCOPED_TRACE("missing socket path: no fall-back to TCP");
    Handle h;
    EXPECT_EQ(vexdb_real_connect(h.h, "localhost", "u", "p", nullptr, 0,
                                 "/nonexistent/vexdb.sock", 0),
              nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_CONNECTION_ERROR));
    EXPECT_STREQ(vexdb_error(h.h),
                 ("Can't connect to local VexDB server through socket "
                  "'/nonexistent/vexdb.sock' (" + std::to_string(ENOENT) + ")")
                     .c_str());
  }
  {
    SCOPED_TRACE("socket protocol with a remote host");
    Handle h;
    unsigned protocol = VEXDB_PROTOCOL_SOCKET;
    vexdb_options(h.h, VEXDB_OPT_PROTOCOL, &protocol);
    EXPECT_EQ(vexdb_real_connect(h.h, "127.0.0.1", "u", "p", nullptr, 1,
                                 nullptr, 0),
              nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_CONN_UNKNOW_PROTOCOL));
  }
  {
    SCOPED_TRACE("nobody listening on the port");
    // Binding to port 0 lets the system pick a free port, getsockname() tells which one, and
    // closing the socket leaves that port without a listener. The connect is then refused at once
    // instead of timing out.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    Handle h;
    EXPECT_EQ(vexdb_real_connect(h.h, "127.0.0.1", "u", "p", nullptr,
                                 ntohs(addr.sin_port), nullptr, 0),
              nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_CONN_HOST_ERROR));
    EXPECT_STREQ(vexdb_error(h.h),
                 ("Can't connect to VexDB server on '127.0.0.1' (" +
                  std::to_string(ECONNREFUSED) + ")")
                     .c_str());
  }
}

// A failed connect resets the options of the handle, so the timeout reads 0 afterwards. With
// CAP_REMEMBER_OPTIONS the 7 survives and the handle could be used for another attempt as
// configured.
TEST(ProtocolTransport, FailedConnectKeepsOptionsOnlyWhenAsked) {
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remember" : "forget");
    Handle h;
    unsigned timeout = 7;
    vexdb_options(h.h, VEXDB_OPT_CONNECT_TIMEOUT, &timeout);
    EXPECT_EQ(vexdb_real_connect(h.h, "localhost", "u", "p", nullptr, 0,
                                 "/nonexistent/vexdb.sock",
                                 remember ? CAP_REMEMBER_OPTIONS : 0),
              nullptr);
    // 99 is neither of the expected results, so a getter that wrote nothing would show.
    unsigned kept = 99;
    vexdb_get_option(h.h, VEXDB_OPT_CONNECT_TIMEOUT, &kept);
    EXPECT_EQ(kept, remember ? 7u : 0u);
  }
}

TEST(ProtocolTransport, GreetingThatDoesNotComeEndsTheConnectTimeout) {
  ScriptedPeer p;
  // The pause outlasts the client's limit of one second, so the client gives up on a peer that
  // accepts but stays silent. The connect timeout thus also covers the wait for the greeting, not
  // just the TCP connect.
  p.pause(1500);
  p.start();
  Handle h;
  unsigned timeout = 1;
  vexdb_options(h.h, VEXDB_OPT_CONNECT_TIMEOUT, &timeout);
  EXPECT_EQ(connect_to(h.h, p), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
  EXPECT_STREQ(vexdb_error(h.h),
               ("Lost connection to VexDB server at 'waiting for initial communication "
                "packet', system error: " + std::to_string(ETIMEDOUT)).c_str());
}

TEST(ProtocolConnect, AutoCharacterSetFollowsTheLocale) {
  struct {
    const char *locale;
    unsigned collation;  // sent in the handshake reply
    const char *name;
  } cases[] = {{"C", 8, "latin1"}, {"C.UTF-8", 33, "utf8"}};
  const char *saved = getenv("LC_ALL");
  // The text is copied because setenv() may invalidate the pointer returned by getenv().
  // Afterwards the pointer serves only to tell an unset variable from an empty one.
  const std::string saved_value = saved ? saved : "";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    // The locale has to be in place before the connect, which is when "auto" is resolved to a real
    // character set.
    setenv("LC_ALL", c.locale, 1);
    ScriptedPeer p;
    p.login();
    p.start();
    Handle h;
    vexdb_options(h.h, VEXDB_SET_CHARSET_NAME, "auto");
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    EXPECT_STREQ(vexdb_character_set_name(h.h), c.name);
    const char *option = nullptr;
    vexdb_get_option(h.h, VEXDB_SET_CHARSET_NAME, &option);
    EXPECT_STREQ(option, c.name) << "the chosen name replaces the option";
    EXPECT_EQ(decode_reply(p.received().at(0), MODERN_CAPS).charset, c.collation);
  }
  if (saved)
    setenv("LC_ALL", saved_value.c_str(), 1);
  else
    unsetenv("LC_ALL");
  // The environment alone does not undo a locale already chosen in this process, so the character
  // type is put back to the "C" default for the tests that follow.
  setlocale(LC_CTYPE, "C");
}

// Seconds become milliseconds in a signed 32-bit range. 2147483 * 1000 = 2147483000 still fits
// under 2147483647; one second more gives 2147484000, which does not, and yields -1 just as 0
// does.
TEST(ProtocolTransport, ConnectTimeoutLimits) {
  EXPECT_EQ(connect_timeout_milliseconds(0), -1);
  EXPECT_EQ(connect_timeout_milliseconds(1), 1000);
  EXPECT_EQ(connect_timeout_milliseconds(2147483), 2147483000);
  EXPECT_EQ(connect_timeout_milliseconds(2147484), -1);
}

}  // namespace
