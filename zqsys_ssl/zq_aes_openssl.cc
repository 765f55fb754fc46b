/*
  AES decryption through the EVP cipher interface.

  Each zq_aes_opmode maps to the EVP cipher of the same key size and mode.
  The caller's key is folded onto the cipher's key size first, so a key of
  any length can be used; the login-path file uses a 20-byte key.
*/
#include "zq_aes.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

const uint zq_aes_opmode_key_sizes[] = {
    128, 192, 256,  // ecb
    128, 192, 256,  // cbc
    128, 192, 256,  // cfb1
    128, 192, 256,  // cfb8
    128, 192, 256,  // cfb128
    128, 192, 256,  // ofb
};

namespace {

constexpr int opmode_count =
    sizeof(zq_aes_opmode_key_sizes) / sizeof(zq_aes_opmode_key_sizes[0]);

const EVP_CIPHER *aes_cipher(zq_aes_opmode mode) {
  switch (mode) {
    case zq_aes_128_ecb: return EVP_aes_128_ecb();
    case zq_aes_192_ecb: return EVP_aes_192_ecb();
    case zq_aes_256_ecb: return EVP_aes_256_ecb();
    case zq_aes_128_cbc: return EVP_aes_128_cbc();
    case zq_aes_192_cbc: return EVP_aes_192_cbc();
    case zq_aes_256_cbc: return EVP_aes_256_cbc();
    case zq_aes_128_cfb1: return EVP_aes_128_cfb1();
    case zq_aes_192_cfb1: return EVP_aes_192_cfb1();
    case zq_aes_256_cfb1: return EVP_aes_256_cfb1();
    case zq_aes_128_cfb8: return EVP_aes_128_cfb8();
    case zq_aes_192_cfb8: return EVP_aes_192_cfb8();
    case zq_aes_256_cfb8: return EVP_aes_256_cfb8();
    case zq_aes_128_cfb128: return EVP_aes_128_cfb128();
    case zq_aes_192_cfb128: return EVP_aes_192_cfb128();
    case zq_aes_256_cfb128: return EVP_aes_256_cfb128();
    case zq_aes_128_ofb: return EVP_aes_128_ofb();
    case zq_aes_192_ofb: return EVP_aes_192_ofb();
    case zq_aes_256_ofb: return EVP_aes_256_ofb();
  }
  return nullptr;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

void zq_aes_create_key(const uchar *key, uint key_length, uchar *rkey,
                       zq_aes_opmode mode) {
  const uint rkey_size = zq_aes_opmode_key_sizes[mode] / 8;
  memset(rkey, 0, rkey_size);
  for (uint i = 0; i < key_length; i++) rkey[i % rkey_size] ^= key[i];
}

int zq_aes_decrypt(const uchar *source, uint32 source_length, uchar *dest,
                   const uchar *key, uint32 key_length, zq_aes_opmode mode,
                   const uchar *iv, bool padding) {
  if (static_cast<int>(mode) < 0 || static_cast<int>(mode) >= opmode_count)
    return -1;
  const EVP_CIPHER *cipher = aes_cipher(mode);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx) return -1;
  if (EVP_CIPHER_get_iv_length(cipher) > 0 && iv == nullptr) return -1;

  uchar rkey[ZQ_AES_MAX_KEY_LENGTH];
  zq_aes_create_key(key, key_length, rkey, mode);

  int update_length = 0;
  int final_length = 0;
  if (!EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, rkey, iv) ||
      !EVP_CIPHER_CTX_set_padding(ctx.get(), padding) ||
      !EVP_DecryptUpdate(ctx.get(), dest, &update_length, source,
                         static_cast<int>(source_length)) ||
      !EVP_DecryptFinal_ex(ctx.get(), dest + update_length, &final_length)) {
    ERR_clear_error();
    OPENSSL_cleanse(rkey, sizeof(rkey));
    return -1;
  }
  OPENSSL_cleanse(rkey, sizeof(rkey));
  return update_length + final_length;
}
