/*
  Tests of the SHA-256 authentication plugins against a scripted server:
  the scramble, the fast and the full path of caching_sha2_password, the
  password over a local socket, RSA-OAEP encryption with a key file or a
  key the server sends, the refusal to ask for a key without permission,
  and the password length limits.  The test's RSA key pair is made once
  for the suite; encrypted passwords are opened with its private half.
*/
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "protocol_client_fixture.h"
#include "sha2_password.h"
#include "vexdb_plugin.h"

namespace peer {
namespace {

const char kCaching[] = "caching_sha2_password";
const char kSha256[] = "sha256_password";

// The loop variable is unsigned so that bytes from 80 up give a table index of 0 to 15 instead of
// a negative one; the byte BD becomes "bd".
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// gtest builds a new fixture object for each case, so the key pair, its PEM text and the key file
// are static and live from SetUpTestSuite to TearDownTestSuite. Only the plugin state is renewed
// per case.
class Sha2Auth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bit count is a variadic argument that OpenSSL reads as a size_t for RSA, so the cast is
    // needed: a plain int would have the wrong type.
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    ASSERT_NE(key_, nullptr);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text has to be copied before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    public_pem_.assign(data, static_cast<size_t>(length));
    BIO_free(bio);
    // The process id in the name keeps test processes running at the same time from overwriting or
    // removing each other's key file.
    key_file_ = std::filesystem::temp_directory_path() /
                ("sha2_auth_key_" + std::to_string(getpid()) + ".pem");
    FILE *f = fopen(key_file_.c_str(), "w");
    fputs(public_pem_.c_str(), f);
    fclose(f);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(key_);
    std::filesystem::remove(key_file_);
  }
  // Every case starts without a cached key.
  void SetUp() override { drop_cached_key(); }
  void TearDown() override { drop_cached_key(); }
  // Deinit comes before init, so that the plugin is set up again for the next connect. Cases that
  // connect several times call this themselves where a key left from an earlier round would
  // matter.
  static void drop_cached_key() {
    vexdb_client_plugin_deinit();
    vexdb_client_plugin_init();
  }

  // Opens an encrypted password and removes the nonce mask.
  static std::string decrypt(const std::string &cipher) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key_, nullptr);
    unsigned char out[512];
    // In and out parameter: the room in the buffer before the call, the length of the plaintext
    // after it. The 512 bytes exceed the 256-byte block of the key.
    size_t out_length = sizeof(out);
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, out, &out_length,
                               reinterpret_cast<const unsigned char *>(cipher.data()),
                               cipher.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    // A readable marker instead of an empty string, so that a failed decryption shows up as such
    // in the caller's comparison.
    if (!ok) return "(cannot decrypt)";
    const std::string nonce = challenge20();
    std::string plain(reinterpret_cast<char *>(out), out_length);
    // XOR undoes itself, so applying the nonce again removes the mask. The nonce starts over when
    // it is used up, which lets passwords longer than the nonce open too. The result still carries
    // the password's terminating NUL.
    for (size_t i = 0; i < plain.size(); i++) plain[i] ^= nonce[i % nonce.size()];
    return plain;
  }

  // Connects as alice with password to peer p, with the greeting's plugin
  // chosen as the first plugin.
  static VEXDB *connect_with(Handle &h, ScriptedPeer &p, const char *plugin,
                             const char *password) {
    // The option has to be set before connecting. A peer with a socket path is then reached
    // through that path, any other through connect_to().
    vexdb_options(h.h, VEXDB_DEFAULT_AUTH, plugin);
    if (!p.path().empty())
      return vexdb_real_connect(h.h, "localhost", "alice", password, nullptr, 0,
                                p.path().c_str(), 0);
    return connect_to(h.h, p, password);
  }

  static EVP_PKEY *key_;
  static std::string public_pem_;
  static std::filesystem::path key_file_;
};

EVP_PKEY *Sha2Auth::key_ = nullptr;
std::string Sha2Auth::public_pem_;
std::filesystem::path Sha2Auth::key_file_;

TEST(Sha2Scramble, KnownValuesAndRefusedLengths) {
  const std::string nonce = challenge20();
  const auto *rnd = reinterpret_cast<const unsigned char *>(nonce.data());
  unsigned char out[32];
  // The function returns true on failure, hence ASSERT_FALSE for the good calls and EXPECT_TRUE
  // for the refused output sizes below.
  ASSERT_FALSE(generate_sha256_scramble(out, sizeof(out), "secret", 6, rnd, 20));
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), 32)),
            "bd7d89fc1c297010da753d08822e9e48d3eafbb6e68e1f9b403be12dc5687a40");
  // An empty password is not refused here: the function still produces a full 32-byte value.
  ASSERT_FALSE(generate_sha256_scramble(out, sizeof(out), "", 0, rnd, 20));
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), 32)),
            "5452e728a8f5d68d0fc7de366e7516f923bef439c8c3f4a41dde90d89c2b8343");
  EXPECT_TRUE(generate_sha256_scramble(out, 31, "secret", 6, rnd, 20)) << "31-byte output";
  EXPECT_TRUE(generate_sha256_scramble(out, 33, "secret", 6, rnd, 20)) << "33-byte output";

  sha2_password::SHA256_digest digest;
  unsigned char d[32];
  EXPECT_TRUE(digest.retrieve_digest(d, 20)) << "a digest is exactly 32 bytes";
}

TEST(Sha2Scramble, XorStringCoversTheTerminatingNul) {
  char text[] = "abc";
  // The length given is 3, yet four bytes change and the two-byte pattern repeats: 61^01=60,
  // 62^02=60, 63^01=62 and the NUL 00^02=02. The text no longer ends in a NUL, so the comparison
  // names its length.
  xor_string(text, 3, "\x01\x02", 2);
  EXPECT_EQ(std::string(text, 4), std::string("\x60\x60\x62\x02", 4));
}

TEST_F(Sha2Auth, CachingFastPathSendsOnlyTheScramble) {
  ScriptedPeer p;
  // After the reply 01 03 the script goes straight to ok() without another read, so the client has
  // to finish with its first packet alone.
  p.send(greeting(MODERN_CAPS, kCaching)).read().send("\x01\x03").send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_with(h, p, kCaching, "secret"), nullptr) << vexdb_error(h.h);
  const Reply reply = decode_reply(p.received().at(0), MODERN_CAPS);
  EXPECT_EQ(reply.plugin, kCaching);
  // The same value as in the known-value test, since the password and the nonce are the same.
  EXPECT_EQ(hex(reply.auth), "bd7d89fc1c297010da753d08822e9e48d3eafbb6e68e1f9b403be12dc5687a40");
}

TEST_F(Sha2Auth, FullPathOverALocalSocketSendsThePassword) {
  ScriptedPeer p(true);
  // The reply 01 04 asks for the full path, so a second read follows, which takes the password.
  p.send(greeting(MODERN_CAPS, kCaching)).read().send("\x01\x04").read().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_with(h, p, kCaching, "secret"), nullptr) << vexdb_error(h.h);
  // The length 7 takes in the literal's terminating NUL: the password goes out as six characters
  // and a zero byte.
  EXPECT_EQ(p.received().at(1), std::string("secret", 7));
}

TEST_F(Sha2Auth, UnprotectedFullPathNeedsAKeyOrPermissionToAskForOne) {
  for (const char *plugin : {kCaching, kSha256}) {
    SCOPED_TRACE(plugin);
    // Comparing pointers is enough, because the loop takes its values from these very arrays.
    const bool caching = plugin == kCaching;
    ScriptedPeer p;
    p.send(greeting(MODERN_CAPS, plugin));
    // caching_sha2_password sends its scramble first and is refused only when the full path is
    // asked for. sha256_password has to give up on the greeting already, so nothing is read for
    // it.
    if (caching) p.read().send("\x01\x04");
    p.start();
    Handle h;
    EXPECT_EQ(connect_with(h, p, plugin, "secret"), nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_AUTH_PLUGIN_ERR));
    EXPECT_EQ(std::string(vexdb_error(h.h)),
              std::string("Authentication plugin '") + plugin +
                  "' reported error: Authentication requires secure connection.");
    EXPECT_EQ(std::string(vexdb_error(h.h)).find("secret"), std::string::npos);
    vexdb_close(h.h);
    h.h = nullptr;
    // The peer is joined before its packets are examined, so that the list is complete.
    p.join();
    // Nothing that holds the password went out.
    for (const std::string &packet : p.received())
      EXPECT_EQ(packet.find("secret"), std::string::npos);
  }
}

TEST_F(Sha2Auth, KeyFromTheServerWhenAllowed) {
  struct Case {
    const char *plugin;
    const char *request;
    std::string full_auth;  // the server's request for the password
  };
  // The two plugins ask for the key with different bytes, 02 and 01. An empty full_auth means that
  // there is no fast path to leave first, so the request is already in the handshake reply.
  const Case cases[] = {{kCaching, "\x02", "\x01\x04"}, {kSha256, "\x01", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    ScriptedPeer p;
    p.send(greeting(MODERN_CAPS, c.plugin));
    if (!c.full_auth.empty()) p.read().send(c.full_auth);
    // The key travels as PEM text behind a 01 byte; the read after it takes the encrypted
    // password.
    p.read().send("\x01" + public_pem_).read().send(ok());
    p.start();
    Handle h;
    zq_bool on = 1;
    vexdb_options(h.h, VEXDB_OPT_GET_SERVER_PUBLIC_KEY, &on);
    ASSERT_NE(connect_with(h, p, c.plugin, "secret"), nullptr) << vexdb_error(h.h);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    const std::vector<std::string> got = p.received();
    // Index of the packet with the key request. For caching_sha2_password the packets are
    // scramble, request, cipher (0, 1, 2); for sha256_password they are handshake reply with the
    // request, cipher (0, 1).
    const size_t request_at = c.full_auth.empty() ? 0 : 1;
    if (request_at == 0) {
      EXPECT_EQ(decode_reply(got.at(0), MODERN_CAPS).auth, c.request);
    } else {
      EXPECT_EQ(got.at(1), c.request);
    }
    const std::string &cipher = got.at(request_at + 1);
    EXPECT_EQ(cipher.size(), 256u) << "one RSA block of a 2048-bit key";
    EXPECT_EQ(decrypt(cipher), std::string("secret", 7));
  }
}

TEST_F(Sha2Auth, KeyFileIsUsedWithoutAskingTheServer) {
  ScriptedPeer p;
  // One read is all the script allows: with the key at hand, the encrypted password already fills
  // the auth field of the handshake reply.
  p.send(greeting(MODERN_CAPS, kSha256)).read().send(ok());
  p.start();
  Handle h;
  vexdb_options(h.h, VEXDB_SERVER_PUBLIC_KEY, key_file_.c_str());
  ASSERT_NE(connect_with(h, p, kSha256, "secret"), nullptr) << vexdb_error(h.h);
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  EXPECT_EQ(decrypt(decode_reply(p.received().at(0), MODERN_CAPS).auth), std::string("secret", 7));
}

TEST_F(Sha2Auth, EmptyPasswordIsOneNulByte) {
  for (const char *plugin : {kCaching, kSha256}) {
    SCOPED_TRACE(plugin);
    ScriptedPeer p;
    // Neither a key nor permission to ask for one is set, and the connection is no local socket:
    // an empty password needs none of them.
    p.send(greeting(MODERN_CAPS, plugin)).read().send(ok());
    p.start();
    Handle h;
    ASSERT_NE(connect_with(h, p, plugin, ""), nullptr) << vexdb_error(h.h);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    EXPECT_EQ(decode_reply(p.received().at(0), MODERN_CAPS).auth, std::string(1, '\0'));
  }
}

TEST_F(Sha2Auth, PasswordLengthLimitsOfTheKey) {
  // n + 1 + 41 must stay below the 256 bytes of the key.
  struct Case {
    size_t length;
    bool ok;
  };
  // 213 + 1 + 41 = 255 is below 256 and passes; 214 gives 256 and is refused. This matches OAEP
  // with SHA-1, which takes 42 of the 256 bytes and leaves 214 for the password and its NUL. 600
  // lies far beyond the limit.
  for (const Case &c : {Case{213, true}, Case{214, false}, Case{600, false}}) {
    SCOPED_TRACE(c.length);
    const std::string password(c.length, 'p');
    ScriptedPeer p;
    p.send(greeting(MODERN_CAPS, kSha256)).read();
    if (c.ok) p.send(ok());
    p.start();
    Handle h;
    vexdb_options(h.h, VEXDB_SERVER_PUBLIC_KEY, key_file_.c_str());
    VEXDB *connected = connect_with(h, p, kSha256, password.c_str());
    EXPECT_EQ(connected != nullptr, c.ok) << vexdb_error(h.h);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    if (c.ok) {
      EXPECT_EQ(decrypt(decode_reply(p.received().at(0), MODERN_CAPS).auth), password + '\0');
    }
  }
}

TEST_F(Sha2Auth, BadChallengeOrReplyFails) {
  struct Case {
    const char *name;
    std::string challenge;  // as the greeting carries it (20 bytes + NUL)
    std::string reply;      // the server's answer to the scramble
  };
  // 07 is neither of the replies 03 and 04 used above. The second reply begins with a valid 03 but
  // has a byte too many, so the length must be checked as well as the value.
  const Case cases[] = {
      {"unknown one-byte reply", challenge20(), "\x01\x07"},
      {"reply longer than one byte", challenge20(), "\x01\x03\x03"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p;
    p.send(greeting(MODERN_CAPS, kCaching, c.challenge)).read().send(c.reply);
    p.start();
    Handle h;
    EXPECT_EQ(connect_with(h, p, kCaching, "secret"), nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_UNKNOWN_ERROR)) << vexdb_error(h.h);
  }
}

TEST_F(Sha2Auth, MissingOrForeignKeyFileFallsBackToAskingTheServer) {
  const std::string not_pem = key_file_.string() + ".txt";
  FILE *f = fopen(not_pem.c_str(), "w");
  fputs("not a key\n", f);
  fclose(f);
  for (const std::string &path : {std::string("/nonexistent/key.pem"), not_pem}) {
    SCOPED_TRACE(path);
    // SetUp runs once for the whole test, but the loop connects twice; each path has to start
    // without a key from the round before.
    drop_cached_key();
    ScriptedPeer p;
    p.send(greeting(MODERN_CAPS, kSha256)).read().send("\x01" + public_pem_).read().send(ok());
    p.start();
    Handle h;
    zq_bool on = 1;
    vexdb_options(h.h, VEXDB_OPT_GET_SERVER_PUBLIC_KEY, &on);
    vexdb_options(h.h, VEXDB_SERVER_PUBLIC_KEY, path.c_str());
    // The connection succeeds through the server's key, so the text on stderr is the only trace of
    // the unusable file. Capturing covers just the connect call.
    testing::internal::CaptureStderr();
    VEXDB *connected = connect_with(h, p, kSha256, "secret");
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(connected, nullptr) << vexdb_error(h.h);
    const std::string expected = path == not_pem ? "Public key is not in PEM format: '" + path + "'"
                                                 : "Can't locate server public key '" + path + "'";
    EXPECT_NE(warnings.find(expected), std::string::npos) << warnings;
  }
  std::filesystem::remove(not_pem);
}

}  // namespace
}  // namespace peer
