/*
  AES decryption over the cipher interface of the TLS library.

  The login-path file stores each line encrypted with AES-128 in ECB mode
  with standard block padding, under a key kept in the file itself.  These
  routines map the cipher modes to the library's ciphers, fold a key of any
  length onto the mode's key size, and decrypt a buffer in one step.
*/
#ifndef ZQ_AES_INCLUDED
#define ZQ_AES_INCLUDED

#include "zq_global.h"

enum zq_aes_opmode {
  zq_aes_128_ecb,
  zq_aes_192_ecb,
  zq_aes_256_ecb,
  zq_aes_128_cbc,
  zq_aes_192_cbc,
  zq_aes_256_cbc,
  zq_aes_128_cfb1,
  zq_aes_192_cfb1,
  zq_aes_256_cfb1,
  zq_aes_128_cfb8,
  zq_aes_192_cfb8,
  zq_aes_256_cfb8,
  zq_aes_128_cfb128,
  zq_aes_192_cfb128,
  zq_aes_256_cfb128,
  zq_aes_128_ofb,
  zq_aes_192_ofb,
  zq_aes_256_ofb
};

constexpr int ZQ_AES_BLOCK_SIZE = 16;
constexpr int ZQ_AES_MAX_KEY_LENGTH = 32;  // bytes of the largest real key

// Key size in bits of each mode, indexed by zq_aes_opmode.
extern const uint zq_aes_opmode_key_sizes[];

/*
  Builds the real key of `mode` from key: it starts as zero bytes, and byte i
  of key is combined by exclusive-or into byte i modulo the real key size.
  REQUIRES: rkey holds at least ZQ_AES_MAX_KEY_LENGTH bytes.
*/
void zq_aes_create_key(const uchar *key, uint key_length, uchar *rkey,
                       zq_aes_opmode mode);

/*
  Decrypts source_length bytes of source into dest with the real key built
  from key.  Returns the number of plaintext bytes, or -1 when the mode is
  unknown, the mode needs an initialisation vector and iv is null, or the
  decryption fails (a wrong key shows as bad padding).
  REQUIRES: dest holds at least source_length bytes.
*/
int zq_aes_decrypt(const uchar *source, uint32 source_length, uchar *dest,
                   const uchar *key, uint32 key_length, zq_aes_opmode mode,
                   const uchar *iv, bool padding);

#endif  // ZQ_AES_INCLUDED
