/*
  Fuzz target of the login-path file reader.  The first input byte chooses
  the form of the file: the rest of the input as the file image itself, or
  the rest taken as option-file text whose lines are each encrypted under
  the file's key, so that the decrypted lines reach the option-file parser
  behind the decryption.  The same byte chooses the login path asked for
  and whether a group suffix applies.  The loader's messages are dropped;
  the sanitizers judge the record reader, the decryption and the parser.
*/
#include <openssl/evp.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "zq_default.h"
#include "zq_error.h"

namespace {

constexpr uint8_t ENCRYPT_BIT = 0x01;
constexpr uint8_t SUFFIX_BIT = 0x02;
constexpr uint8_t LOGIN_PATH_BIT = 0x04;
// Records longer than any line the reader takes, to reach its bound.
constexpr uint8_t ONE_RECORD_BIT = 0x08;

const std::string file_key = "0123456789abcdefghij";

void drop_message(enum loglevel, const char *, va_list) {}

// The AES-128 key of the 20-byte file key: its bytes folded onto 16.
std::string folded_key() {
  std::string real(16, '\0');
  for (size_t i = 0; i < file_key.size(); i++) real[i % 16] ^= file_key[i];
  return real;
}

std::string encrypt(const std::string &plain) {
  static const std::string key = folded_key();
  std::string out(plain.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr ||
      !EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.data()), nullptr) ||
      !EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                         reinterpret_cast<const unsigned char *>(plain.data()),
                         static_cast<int>(plain.size())) ||
      !EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2))
    abort();
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

void append_record(std::string *image, const std::string &plain) {
  const std::string cipher = encrypt(plain);
  const uint32_t n = static_cast<uint32_t>(cipher.size());
  *image += std::string{static_cast<char>(n), static_cast<char>(n >> 8),
                        static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
  *image += cipher;
}

// The file image of text: the unused bytes, the key, one record a line
// (or the whole text as one record).
std::string encrypted_image(const std::string &text, bool one_record) {
  std::string image = std::string(4, '\0') + file_key;
  if (one_record) {
    append_record(&image, text);
    return image;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    append_record(&image, text.substr(start, end - start));
    start = end;
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  local_message_hook = drop_message;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string image =
      (mode & ENCRYPT_BIT) ? encrypted_image(rest, mode & ONE_RECORD_BIT) : rest;

  const std::string name = fuzz_directory() + "login.cnf";
  fuzz_write_file(name, image.data(), image.size());
  setenv("VEXDB_TEST_LOGIN_FILE", name.c_str(), 1);
  zq_defaults_read_login_file = true;

  char prog[] = "fuzz";
  char no_defaults[] = "--no-defaults";
  char suffix[] = "--defaults-group-suffix=_x";
  char login_path[] = "--login-path=remote";
  char *args[5] = {prog, no_defaults};
  int argc = 2;
  if (mode & SUFFIX_BIT) args[argc++] = suffix;
  if (mode & LOGIN_PATH_BIT) args[argc++] = login_path;
  args[argc] = nullptr;
  char **argv = args;
  const char *groups[] = {"client", "vexdbdump", nullptr};
  if (zq_load_defaults("zq", groups, &argc, &argv, nullptr) == 0) free_defaults(argv);
  return 0;
}
