/*
  The SHA-256 scramble of the caching SHA-2 authentication:

      stage1 = SHA256(password)
      stage2 = SHA256(stage1)
      stage3 = SHA256(stage2 || nonce)
      scramble = stage3 XOR stage1

  and the XOR helper that masks a password with the nonce before it is
  RSA-encrypted.  Intermediate digests are wiped before they go out of
  scope, as they are as good as the password against the same server.
*/
#include "sha2_password.h"

#include <openssl/crypto.h>

#include <cstring>

namespace sha2_password {

SHA256_digest::SHA256_digest() { init(); }

SHA256_digest::~SHA256_digest() { deinit(); }

void SHA256_digest::init() {
  md_context = EVP_MD_CTX_new();
  m_ok = md_context != nullptr && EVP_DigestInit_ex(md_context, EVP_sha256(), nullptr) == 1;
}

void SHA256_digest::deinit() {
  EVP_MD_CTX_free(md_context);
  md_context = nullptr;
  OPENSSL_cleanse(m_digest, sizeof(m_digest));
  m_ok = false;
}

bool SHA256_digest::update_digest(const void *src, size_t length) {
  if (!m_ok || src == nullptr) return true;
  m_ok = EVP_DigestUpdate(md_context, src, length) == 1;
  return !m_ok;
}

bool SHA256_digest::retrieve_digest(unsigned char *digest, size_t length) {
  if (!m_ok || digest == nullptr || length != CACHING_SHA2_DIGEST_LENGTH) return true;
  m_ok = EVP_DigestFinal_ex(md_context, m_digest, nullptr) == 1;
  if (!m_ok) return true;
  memcpy(digest, m_digest, length);
  return false;
}

void SHA256_digest::scrub() {
  if (md_context != nullptr && EVP_MD_CTX_reset(md_context) == 1)
    m_ok = EVP_DigestInit_ex(md_context, EVP_sha256(), nullptr) == 1;
  else
    m_ok = false;
}

Generate_scramble::Generate_scramble(const char *source, size_t source_length,
                                     const unsigned char *rnd, size_t rnd_length,
                                     Digest_info digest_type)
    : m_src(source),
      m_src_length(source_length),
      m_rnd(rnd),
      m_rnd_length(rnd_length),
      m_digest_type(digest_type) {}

bool Generate_scramble::scramble(unsigned char *scramble, size_t scramble_length) {
  if (m_digest_type != Digest_info::SHA256_DIGEST || scramble == nullptr ||
      scramble_length != CACHING_SHA2_DIGEST_LENGTH)
    return true;
  SHA256_digest digest;
  if (!digest.all_ok()) return true;
  unsigned char stage1[CACHING_SHA2_DIGEST_LENGTH];
  unsigned char stage2[CACHING_SHA2_DIGEST_LENGTH];
  unsigned char stage3[CACHING_SHA2_DIGEST_LENGTH];
  bool failed = digest.update_digest(m_src, m_src_length) ||
                digest.retrieve_digest(stage1, sizeof(stage1));
  if (!failed) {
    digest.scrub();
    failed = digest.update_digest(stage1, sizeof(stage1)) ||
             digest.retrieve_digest(stage2, sizeof(stage2));
  }
  if (!failed) {
    digest.scrub();
    failed = digest.update_digest(stage2, sizeof(stage2)) ||
             digest.update_digest(m_rnd, m_rnd_length) ||
             digest.retrieve_digest(stage3, sizeof(stage3));
  }
  if (!failed)
    for (size_t i = 0; i < CACHING_SHA2_DIGEST_LENGTH; i++) scramble[i] = stage3[i] ^ stage1[i];
  OPENSSL_cleanse(stage1, sizeof(stage1));
  OPENSSL_cleanse(stage2, sizeof(stage2));
  OPENSSL_cleanse(stage3, sizeof(stage3));
  return failed;
}

}  // namespace sha2_password

zq_bool generate_sha256_scramble(unsigned char *scramble, size_t scramble_size, const char *src,
                                 size_t src_size, const unsigned char *rnd, size_t rnd_size) {
  sha2_password::Generate_scramble generator(src, src_size, rnd, rnd_size);
  return generator.scramble(scramble, scramble_size);
}

void xor_string(char *to, int to_len, const char *pattern, int pattern_len) {
  for (int i = 0; i <= to_len; i++) to[i] = static_cast<char>(to[i] ^ pattern[i % pattern_len]);
}
