/*
  The native password scramble and the SHA-1 helpers it is built from.

  The server stores SHA1(SHA1(password)); on connect it sends a random
  20-byte challenge and expects
      SHA1(password) XOR SHA1(challenge || SHA1(SHA1(password)))
  so that the password itself never travels and a captured response is
  useless against another challenge.  SHA1(password) is all a client
  needs to answer any challenge, so the intermediate digests are wiped
  before they go out of scope.
*/
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "native_password.h"

namespace {

// Digest of the concatenation of up to two buffers.  SHA-1 cannot fail on
// in-memory data, so a context that cannot be made is the only failure; the
// digest is then all zeros, which no server accepts.
void sha1_of(uint8_t *digest, const void *data1, size_t length1,
             const void *data2, size_t length2) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) &&
            EVP_DigestUpdate(ctx, data1, length1) &&
            (length2 == 0 || EVP_DigestUpdate(ctx, data2, length2)) &&
            EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx);
  if (!ok) memset(digest, 0, SHA1_HASH_SIZE);
}

}  // namespace

void compute_sha1_hash(uint8_t *digest, const char *data, size_t length) {
  sha1_of(digest, data, length, nullptr, 0);
}

void compute_sha1_hash_multi(uint8_t *digest, const char *data1,
                             size_t length1, const char *data2,
                             size_t length2) {
  sha1_of(digest, data1, length1, data2, length2);
}

void scramble(char *to, const char *message, const char *password) {
  uint8_t stage1[SHA1_HASH_SIZE];
  uint8_t stage2[SHA1_HASH_SIZE];
  uint8_t mixed[SHA1_HASH_SIZE];
  compute_sha1_hash(stage1, password, strlen(password));
  compute_sha1_hash(stage2, reinterpret_cast<const char *>(stage1),
                    SHA1_HASH_SIZE);
  compute_sha1_hash_multi(mixed, message, SCRAMBLE_LENGTH,
                          reinterpret_cast<const char *>(stage2),
                          SHA1_HASH_SIZE);
  for (size_t i = 0; i < SHA1_HASH_SIZE; i++)
    to[i] = static_cast<char>(mixed[i] ^ stage1[i]);
  OPENSSL_cleanse(stage1, sizeof(stage1));
  OPENSSL_cleanse(stage2, sizeof(stage2));
  OPENSSL_cleanse(mixed, sizeof(mixed));
}
