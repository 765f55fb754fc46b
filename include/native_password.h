/*
  The native password scramble (sql/auth/password.cc): the answer to the
  server's challenge computed from the password, and the SHA-1 helpers it
  is built from.  It needs nothing of the connection: the authentication
  plugin hands it the challenge and the password.
*/
#ifndef NATIVE_PASSWORD_INCLUDED
#define NATIVE_PASSWORD_INCLUDED

#include <cstddef>
#include <cstdint>

// Length of the server's challenge and of the answer: one SHA-1 digest.
#define SCRAMBLE_LENGTH 20
constexpr size_t SHA1_HASH_SIZE = 20;

// REQUIRES: message holds SCRAMBLE_LENGTH bytes, to has room for as many.
// to = SHA1(password) XOR SHA1(message || SHA1(SHA1(password))).
void scramble(char *to, const char *message, const char *password);

// digest (SHA1_HASH_SIZE bytes) = SHA-1 of the data, or of the two pieces
// one after the other; all zeros if the digest cannot be made.
void compute_sha1_hash(uint8_t *digest, const char *data, size_t length);
void compute_sha1_hash_multi(uint8_t *digest, const char *data1, size_t length1,
                             const char *data2, size_t length2);

#endif  // NATIVE_PASSWORD_INCLUDED
