/*
  The login-path file: stored credentials in option-file syntax, each line
  encrypted with AES-128-ECB under a 20-byte key kept at the start of the
  file.  Layout: 4 unused bytes, the key, then per line a little-endian
  32-bit length and that many encrypted bytes.  A damaged record ends the
  file silently; the lines before it stay in effect.
*/
#include "zq_login_file.h"

#include <cstdlib>
#include <cstring>

#include "zq_aes.h"
#include "zq_default.h"
#include "zq_strings.h"

namespace {

constexpr long key_offset = 4;
constexpr size_t login_key_length = 20;

// The key of the file being read; read at its start.
unsigned char login_key[login_key_length];

bool read_exact(FILE *file, void *buffer, size_t length) {
  return fread(buffer, 1, length, file) == length;
}

}  // namespace

bool zq_default_get_login_file(char *file_name, size_t file_name_size) {
  file_name[0] = '\0';
  if (const char *override_name = getenv("VEXDB_TEST_LOGIN_FILE")) {
    strmake(file_name, override_name, file_name_size - 1);
    return true;
  }
  const char *home = getenv("HOME");
  if (home == nullptr) return false;
  const int length = snprintf(file_name, file_name_size, "%s/.zqlogin.cnf", home);
  if (length < 0 || static_cast<size_t>(length) >= file_name_size) {
    file_name[0] = '\0';
    return false;
  }
  return true;
}

bool read_login_file_line(char *buffer, size_t size, FILE *file,
                          size_t *length) {
  if (ftell(file) == 0) {
    if (fseek(file, key_offset, SEEK_SET) != 0 ||
        !read_exact(file, login_key, login_key_length))
      return false;
  }
  unsigned char length_bytes[4];
  if (!read_exact(file, length_bytes, sizeof(length_bytes))) return false;
  const int32 cipher_length = static_cast<int32>(
      static_cast<uint32>(length_bytes[0]) |
      static_cast<uint32>(length_bytes[1]) << 8 |
      static_cast<uint32>(length_bytes[2]) << 16 |
      static_cast<uint32>(length_bytes[3]) << 24);
  if (cipher_length < 0 || static_cast<size_t>(cipher_length) > size - 1)
    return false;

  unsigned char cipher[ZQ_OPTION_LINE_SIZE];
  if (static_cast<size_t>(cipher_length) > sizeof(cipher) ||
      !read_exact(file, cipher, static_cast<size_t>(cipher_length)))
    return false;
  const int plain_length = zq_aes_decrypt(
      cipher, static_cast<uint32>(cipher_length),
      reinterpret_cast<uchar *>(buffer), login_key, login_key_length,
      zq_aes_128_ecb, nullptr, true);
  if (plain_length < 0) return false;
  buffer[plain_length] = '\0';
  *length = static_cast<size_t>(plain_length);
  return true;
}
