/*
  The SHA-256 scramble of the caching SHA-2 authentication and the helpers
  shared by the two SHA-256 based authentication plugins.

  The server keeps SHA256(SHA256(password)); the client proves that it
  knows the password by sending
      SHA256(password) XOR SHA256(SHA256(SHA256(password)) || nonce)
  which is useless against any other nonce.
*/
#ifndef SHA2_PASSWORD_INCLUDED
#define SHA2_PASSWORD_INCLUDED

#include <cstddef>

#include <openssl/evp.h>

#include "zq_global.h"

namespace sha2_password {

// Length of a SHA-256 digest and of the scramble made from it.
constexpr size_t CACHING_SHA2_DIGEST_LENGTH = 32;

enum class Digest_info { SHA256_DIGEST = 0, DIGEST_LAST };

// A message digest fed in pieces.  Every operation returns true on failure.
class Generate_digest {
 public:
  virtual ~Generate_digest() = default;
  virtual bool update_digest(const void *src, size_t length) = 0;
  // Writes the digest of everything fed since the last scrub; length must
  // be the digest's length.
  virtual bool retrieve_digest(unsigned char *digest, size_t length) = 0;
  // Starts a new digest.
  virtual void scrub() = 0;
};

// SHA-256 over the TLS library's message-digest context.
class SHA256_digest : public Generate_digest {
 public:
  SHA256_digest();
  ~SHA256_digest() override;
  SHA256_digest(const SHA256_digest &) = delete;
  SHA256_digest &operator=(const SHA256_digest &) = delete;

  bool update_digest(const void *src, size_t length) override;
  bool retrieve_digest(unsigned char *digest, size_t length) override;
  void scrub() override;
  // False when the context could not be made.
  bool all_ok() const { return m_ok; }

 private:
  void init();
  void deinit();

  unsigned char m_digest[CACHING_SHA2_DIGEST_LENGTH];
  EVP_MD_CTX *md_context = nullptr;
  bool m_ok = false;
};

// Makes the scramble of a password for one nonce.  The texts are not owned
// and must outlive the object.
class Generate_scramble {
 public:
  Generate_scramble(const char *source, size_t source_length, const unsigned char *rnd,
                    size_t rnd_length, Digest_info digest_type = Digest_info::SHA256_DIGEST);
  // Writes the scramble (scramble_length must be the digest length) into
  // scramble.  Returns true on failure.
  bool scramble(unsigned char *scramble, size_t scramble_length);

 private:
  const char *m_src;
  size_t m_src_length;
  const unsigned char *m_rnd;
  size_t m_rnd_length;
  Digest_info m_digest_type;
};

}  // namespace sha2_password

// The scramble of password src for nonce rnd into scramble (exactly
// CACHING_SHA2_DIGEST_LENGTH bytes).  Returns true on failure.
zq_bool generate_sha256_scramble(unsigned char *scramble, size_t scramble_size, const char *src,
                                 size_t src_size, const unsigned char *rnd, size_t rnd_size);

// to[i] ^= pattern[i mod pattern_len] for i = 0 ... to_len: to_len + 1
// bytes, so that a password's terminating NUL is included.
void xor_string(char *to, int to_len, const char *pattern, int pattern_len);

#endif  // SHA2_PASSWORD_INCLUDED
