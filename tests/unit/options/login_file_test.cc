/*
  Tests of the login-path file and its AES wrapper.  The files are made
  here by a small writer that encrypts the way the file format requires
  (AES-128-ECB with padding, key folded to 16 bytes).
*/
#include <openssl/evp.h>

#include <cstring>

#include "options_test_home.h"
#include "zq_aes.h"
#include "zq_default.h"

namespace {

using Args = std::vector<std::string>;

// The real AES-128 key of a 20-byte file key: bytes 16..19 fold onto 0..3.
std::string folded_key(const std::string &key) {
  std::string real(16, '\0');
  for (size_t i = 0; i < key.size(); i++) real[i % 16] ^= key[i];
  return real;
}

std::string encrypt_line(const std::string &key, const std::string &line) {
  const std::string real = folded_key(key);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::string out(line.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const uchar *>(real.data()), nullptr);
  EVP_EncryptUpdate(ctx, reinterpret_cast<uchar *>(out.data()), &n1,
                    reinterpret_cast<const uchar *>(line.data()),
                    static_cast<int>(line.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<uchar *>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::string le32(uint32 v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                     static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

const std::string file_key = "0123456789abcdefghij";

// The bytes of a login-path file holding the given lines.
std::string login_file(const std::vector<std::string> &lines) {
  std::string out = std::string(4, '\0') + file_key;
  for (const std::string &line : lines) {
    const std::string cipher = encrypt_line(file_key, line + "\n");
    out += le32(static_cast<uint32>(cipher.size())) + cipher;
  }
  return out;
}

const std::vector<std::string> remote_lines = {
    "[client]",   "user=u",      "[remote]", "host=h",
    "port=1234",  "password=p",  "[remote_x]", "socket=/s",
    "[vexdbdump]", "compress"};

class LoginFileTest : public TempHome {
 protected:
  void write_login(const std::string &bytes, mode_t mode = 0600) {
    login_ = write_file(".zqlogin.cnf", bytes, mode);
  }
  std::string login_;
};

TEST_F(LoginFileTest, LoginPathGroupsAreReadLast) {
  write_file(".zq.cnf", "[client]\nuser=from-file\n");
  write_login(login_file(remote_lines));
  Args result;
  ASSERT_EQ(0, load({"--login-path=remote", "db"}, &result));
  EXPECT_EQ((Args{"prog", "--user=from-file", "--user=u", "--host=h",
                  "--port=1234", "--password=p", "--compress", "<separator>",
                  "db"}),
            result);
}

TEST_F(LoginFileTest, WithoutLoginPathOnlyProgramGroups) {
  write_login(login_file(remote_lines));
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--user=u", "--compress", "<separator>"}), result);
}

TEST_F(LoginFileTest, GroupSuffixAppliesToTheLoginPath) {
  write_login(login_file(remote_lines));
  Args result;
  ASSERT_EQ(0, load({"--defaults-group-suffix=_x", "--login-path=remote"},
                    &result));
  EXPECT_EQ((Args{"prog", "--user=u", "--host=h", "--port=1234",
                  "--password=p", "--socket=/s", "--compress", "<separator>"}),
            result);
}

TEST_F(LoginFileTest, ReadEvenWithNoDefaults) {
  write_file(".zq.cnf", "[client]\nuser=from-file\n");
  write_login(login_file({"[client]", "user=u"}));
  Args result;
  ASSERT_EQ(0, load({"--no-defaults"}, &result));
  EXPECT_EQ((Args{"prog", "--user=u", "<separator>"}), result);
}

TEST_F(LoginFileTest, OverrideVariableNamesTheFile) {
  const std::string other =
      write_file("other.cnf", login_file({"[client]", "user=other"}), 0600);
  setenv("VEXDB_TEST_LOGIN_FILE", other.c_str(), 1);
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--user=other", "<separator>"}), result);

  char name[FN_REFLEN];
  EXPECT_TRUE(zq_default_get_login_file(name, sizeof(name)));
  EXPECT_EQ(other, name);
  unsetenv("VEXDB_TEST_LOGIN_FILE");
  EXPECT_TRUE(zq_default_get_login_file(name, sizeof(name)));
  EXPECT_EQ(path(".zqlogin.cnf"), name);
  unsetenv("HOME");
  EXPECT_FALSE(zq_default_get_login_file(name, sizeof(name)));
  EXPECT_STREQ("", name);
}

TEST_F(LoginFileTest, LooseModesAreRefused) {
  for (mode_t mode : {0640, 0700, 0604}) {
    write_login(login_file({"[client]", "user=u"}), mode);
    MessageCapture capture;
    Args result;
    ASSERT_EQ(0, load({}, &result)) << mode;
    EXPECT_EQ((Args{"prog", "<separator>"}), result) << mode;
    EXPECT_EQ("W:" + login_ + " should be readable/writable only by current user.\n",
              capture.all())
        << mode;
  }
}

TEST_F(LoginFileTest, DamagedFilesKeepWhatWasReadBefore) {
  const std::string good = login_file({"[client]", "user=u"});
  std::string corrupted = login_file({"[client]", "user=u", "host=h"});
  corrupted[corrupted.size() - 1] ^= 0x55;  // breaks the padding of host=h
  std::string flipped_length = good + le32(5000) + std::string(5000, 'x');
  struct {
    const char *label;
    std::string bytes;
    Args expected;
  } cases[] = {
      {"short key", std::string(23, 'k'), {"prog", "<separator>"}},
      {"empty", "", {"prog", "<separator>"}},
      {"overlong record", flipped_length, {"prog", "--user=u", "<separator>"}},
      {"negative length", good + le32(0xFFFFFFF0u) + std::string(32, 'x'),
       {"prog", "--user=u", "<separator>"}},
      {"truncated length", good + "\x10\x00", {"prog", "--user=u", "<separator>"}},
      {"truncated record", good + le32(32) + std::string(10, 'x'),
       {"prog", "--user=u", "<separator>"}},
      {"not a multiple of the block", good + le32(5) + "abcde",
       {"prog", "--user=u", "<separator>"}},
      {"undecryptable", corrupted, {"prog", "--user=u", "<separator>"}},
  };
  for (const auto &c : cases) {
    write_login(c.bytes);
    MessageCapture capture;
    Args result;
    ASSERT_EQ(0, load({}, &result)) << c.label;
    EXPECT_EQ(c.expected, result) << c.label;
    EXPECT_TRUE(capture.messages().empty()) << c.label << capture.all();
  }
}

TEST_F(LoginFileTest, ParserErrorsAreFatal) {
  write_login(login_file({"user=u"}));
  MessageCapture capture;
  Args result;
  EXPECT_EQ(1, load({}, &result));
  EXPECT_EQ("E:Found option without preceding group in config file " + login_ +
                " at line 1!\nE:Fatal error in defaults handling. Program "
                "aborted!\n",
            capture.all());
}

TEST(AesTest, KeyFolding) {
  uchar key[20];
  for (int i = 0; i < 20; i++) key[i] = static_cast<uchar>(i + 1);
  uchar real[ZQ_AES_MAX_KEY_LENGTH];
  zq_aes_create_key(key, 20, real, zq_aes_128_ecb);
  EXPECT_EQ((1 ^ 17), real[0]);
  EXPECT_EQ((4 ^ 20), real[3]);
  EXPECT_EQ(5, real[4]);
  EXPECT_EQ(16, real[15]);
  // Zero tail bytes leave the first 16 bytes as they are.
  memset(key + 16, 0, 4);
  zq_aes_create_key(key, 20, real, zq_aes_128_ecb);
  EXPECT_EQ(0, memcmp(key, real, 16));
}

TEST(AesTest, DecryptRoundTripAndFailures) {
  const std::string cipher = encrypt_line(file_key, "secret text");
  uchar plain[64];
  const auto *key = reinterpret_cast<const uchar *>(file_key.data());
  const auto *source = reinterpret_cast<const uchar *>(cipher.data());
  const auto length = static_cast<uint32>(cipher.size());
  ASSERT_EQ(11, zq_aes_decrypt(source, length, plain, key, 20, zq_aes_128_ecb,
                               nullptr, true));
  EXPECT_EQ(0, memcmp("secret text", plain, 11));
  const uchar wrong_key[20] = {1};
  EXPECT_EQ(-1, zq_aes_decrypt(source, length, plain, wrong_key, 20,
                               zq_aes_128_ecb, nullptr, true));
  EXPECT_EQ(-1, zq_aes_decrypt(source, length, plain, key, 20, zq_aes_128_cbc,
                               nullptr, true));
  EXPECT_EQ(-1, zq_aes_decrypt(source, length, plain, key, 20,
                               static_cast<zq_aes_opmode>(18), nullptr, true));
  EXPECT_EQ(16, zq_aes_decrypt(source, length, plain, key, 20, zq_aes_128_ecb,
                               nullptr, false));
}

}  // namespace
