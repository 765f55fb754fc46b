/*
  The SHA-256 based authentication plugins.

  "sha256_password" never lets the password travel readable on the wire:
  it sends it over TLS only, or else encrypted with the server's RSA public
  key (RSA-OAEP, after masking it with the nonce).  "caching_sha2_password"
  first sends a SHA-256 scramble; only when the server has no cached entry
  for the account and asks for full authentication does it send the
  password, over a protected connection or RSA-encrypted.

  The public key comes from the file of the option server_public_key_path
  (read once and cached for the process, under g_public_key_mutex) or,
  only when the option get_server_public_key allows it, from the server
  itself: a key asked for over an unprotected connection could come from
  anyone in between, so taking it is the user's explicit choice.
*/
#include "client_sha2_auth.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>

#include "sha2_password.h"
#include "zq_error.h"
#include "zq_thread.h"

namespace {

// The challenge of both plugins: a 20-byte nonce and a NUL.
constexpr int CHALLENGE_LENGTH = SCRAMBLE_LENGTH + 1;
// Longest password (with its NUL) that can be encrypted.
constexpr size_t MAX_CIPHER_LENGTH = 1024;
constexpr size_t MAX_PASSWORD_BUFFER = 512;
// Room RSA-OAEP with SHA-1 needs in a block beyond the message (41 bytes:
// two digests and a separator).
constexpr size_t OAEP_OVERHEAD = 41;

constexpr unsigned char SHA256_KEY_REQUEST = 0x01;
constexpr unsigned char CACHING_KEY_REQUEST = 0x02;
constexpr unsigned char FAST_AUTH_SUCCESS = 0x03;
constexpr unsigned char PERFORM_FULL_AUTHENTICATION = 0x04;
const unsigned char empty_password[1] = {0};

EVP_PKEY *g_public_key = nullptr;
zq_mutex_t g_public_key_mutex;

void report_plugin_error(VEXDB *handle, const char *plugin, const char *text) {
  set_vexdb_extended_error(handle, CR_AUTH_PLUGIN_ERR, unknown_sqlstate,
                           get_client_errmsg(CR_AUTH_PLUGIN_ERR), plugin, text);
}

// Reads the server's challenge.  Null unless it is 21 bytes ending in NUL.
const unsigned char *read_challenge(st_plugin_vio *vio) {
  unsigned char *packet = nullptr;
  const int length = vio->read_packet(vio, &packet);
  if (length != CHALLENGE_LENGTH || packet[SCRAMBLE_LENGTH] != '\0') return nullptr;
  return packet;
}

bool tls_active(VEXDB *handle) { return vexdb_get_ssl_cipher(handle) != nullptr; }

// A key in PEM format received from the server, or null.  The caller frees
// it with EVP_PKEY_free.
EVP_PKEY *parse_public_key(const unsigned char *pem, int length) {
  BIO *bio = BIO_new_mem_buf(pem, length);
  EVP_PKEY *key = bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key != nullptr && !EVP_PKEY_is_a(key, "RSA")) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  if (key == nullptr) ERR_clear_error();
  return key;
}

// Asks the server for its public key with request_byte; null when the
// request or the reply fails.
EVP_PKEY *request_public_key(st_plugin_vio *vio, unsigned char request_byte) {
  if (vio->write_packet(vio, &request_byte, 1)) return nullptr;
  unsigned char *reply = nullptr;
  const int length = vio->read_packet(vio, &reply);
  if (length <= 0) return nullptr;
  return parse_public_key(reply, length);
}

// Masks the password (with its NUL) with the nonce, encrypts it with key
// and sends the block.  False when the password is too long for the key or
// anything fails.
bool send_encrypted_password(st_plugin_vio *vio, const char *password,
                             const unsigned char *nonce, EVP_PKEY *key) {
  const size_t length = strlen(password);
  const size_t key_size = static_cast<size_t>(EVP_PKEY_get_size(key));
  if (length + 1 > MAX_PASSWORD_BUFFER || length + 1 + OAEP_OVERHEAD >= key_size ||
      key_size > MAX_CIPHER_LENGTH)
    return false;
  char masked[MAX_PASSWORD_BUFFER];
  memcpy(masked, password, length + 1);
  xor_string(masked, static_cast<int>(length), reinterpret_cast<const char *>(nonce),
             SCRAMBLE_LENGTH);

  unsigned char cipher[MAX_CIPHER_LENGTH];
  size_t cipher_length = sizeof(cipher);
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  const bool encrypted =
      ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_encrypt(ctx, cipher, &cipher_length, reinterpret_cast<unsigned char *>(masked),
                       length + 1) == 1;
  EVP_PKEY_CTX_free(ctx);
  OPENSSL_cleanse(masked, sizeof(masked));
  if (!encrypted) {
    ERR_clear_error();
    return false;
  }
  return vio->write_packet(vio, cipher, static_cast<int>(cipher_length)) == 0;
}

bool send_plain_password(st_plugin_vio *vio, const char *password) {
  return vio->write_packet(vio, reinterpret_cast<const unsigned char *>(password),
                           static_cast<int>(strlen(password)) + 1) == 0;
}

// The password over an unprotected connection: encrypted with the cached
// or configured key, else with a key the server sends when the option
// allows asking for it.  A key from the server is freed afterwards.
int send_password_unprotected(st_plugin_vio *vio, VEXDB *handle, const char *plugin,
                              const char *password, const unsigned char *nonce,
                              unsigned char request_byte) {
  EVP_PKEY *key = rsa_init(handle);
  EVP_PKEY *fetched = nullptr;
  if (key == nullptr) {
    const st_vexdb_options_extention *ext = handle->options.extension;
    if (ext == nullptr || !ext->get_server_public_key) {
      report_plugin_error(handle, plugin, "Authentication requires secure connection.");
      return AUTH_ERROR;
    }
    fetched = request_public_key(vio, request_byte);
    if (fetched == nullptr) return AUTH_ERROR;
    key = fetched;
  }
  const bool sent = send_encrypted_password(vio, password, nonce, key);
  EVP_PKEY_free(fetched);
  return sent ? AUTH_OK : AUTH_ERROR;
}

const char *password_of(const VEXDB *handle) {
  return handle->passwd != nullptr ? handle->passwd : "";
}

}  // namespace

EVP_PKEY *rsa_init(VEXDB *handle) {
  zq_mutex_lock(&g_public_key_mutex);
  EVP_PKEY *key = g_public_key;
  zq_mutex_unlock(&g_public_key_mutex);
  if (key != nullptr) return key;

  const st_vexdb_options_extention *ext = handle->options.extension;
  const char *path = ext != nullptr ? ext->server_public_key_path : nullptr;
  if (path == nullptr || path[0] == '\0') return nullptr;
  FILE *file = fopen(path, "r");
  if (file == nullptr) {
    zq_message_local(WARNING_LEVEL, "Can't locate server public key '%s'", path);
    return nullptr;
  }
  zq_mutex_lock(&g_public_key_mutex);
  if (g_public_key == nullptr) {
    EVP_PKEY *read = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    if (read != nullptr && !EVP_PKEY_is_a(read, "RSA")) {
      EVP_PKEY_free(read);
      read = nullptr;
    }
    g_public_key = read;
  }
  key = g_public_key;
  zq_mutex_unlock(&g_public_key_mutex);
  fclose(file);
  if (key == nullptr) {
    ERR_clear_error();
    zq_message_local(WARNING_LEVEL, "Public key is not in PEM format: '%s'", path);
  }
  return key;
}

int sha256_password_init(char *, size_t, int, va_list) {
  zq_mutex_init(&g_public_key_mutex, nullptr);
  return 0;
}

int sha256_password_deinit(void) {
  // The cached key goes with the registry, so a later start reads the
  // file anew.
  EVP_PKEY_free(g_public_key);
  g_public_key = nullptr;
  zq_mutex_destroy(&g_public_key_mutex);
  return 0;
}

int caching_sha2_password_init(char *, size_t, int, va_list) { return 0; }

int caching_sha2_password_deinit(void) { return 0; }

int sha256_password_auth_client(st_plugin_vio *vio, VEXDB *handle) {
  const unsigned char *nonce = read_challenge(vio);
  if (nonce == nullptr) return AUTH_ERROR;
  const char *password = password_of(handle);
  if (password[0] == '\0')
    return vio->write_packet(vio, empty_password, 1) ? AUTH_ERROR : AUTH_OK;
  if (tls_active(handle)) return send_plain_password(vio, password) ? AUTH_OK : AUTH_ERROR;
  // The nonce lives in the receive buffer, which the key request reuses.
  unsigned char saved_nonce[SCRAMBLE_LENGTH];
  memcpy(saved_nonce, nonce, SCRAMBLE_LENGTH);
  return send_password_unprotected(vio, handle, SHA256_PASSWORD_PLUGIN_NAME, password,
                                   saved_nonce, SHA256_KEY_REQUEST);
}

int caching_sha2_password_auth_client(st_plugin_vio *vio, VEXDB *handle) {
  const unsigned char *challenge = read_challenge(vio);
  if (challenge == nullptr) return AUTH_ERROR;
  unsigned char nonce[SCRAMBLE_LENGTH];
  memcpy(nonce, challenge, SCRAMBLE_LENGTH);

  st_plugin_vio_info info;
  vio->info(vio, &info);
  const bool is_protected = tls_active(handle) || info.protocol == VEXDB_VIO_SOCKET ||
                            info.protocol == VEXDB_VIO_MEMORY;

  const char *password = password_of(handle);
  if (password[0] == '\0')
    return vio->write_packet(vio, empty_password, 1) ? AUTH_ERROR : AUTH_OK;

  unsigned char scramble[sha2_password::CACHING_SHA2_DIGEST_LENGTH];
  if (generate_sha256_scramble(scramble, sizeof(scramble), password, strlen(password), nonce,
                               sizeof(nonce))) {
    report_plugin_error(handle, CACHING_SHA2_PASSWORD_PLUGIN_NAME, "Failed to generate scramble");
    return AUTH_ERROR;
  }
  if (vio->write_packet(vio, scramble, sizeof(scramble))) return AUTH_ERROR;

  unsigned char *reply = nullptr;
  if (vio->read_packet(vio, &reply) != 1) return AUTH_ERROR;
  if (reply[0] == FAST_AUTH_SUCCESS) return AUTH_OK;
  if (reply[0] != PERFORM_FULL_AUTHENTICATION) return AUTH_ERROR;

  if (is_protected) return send_plain_password(vio, password) ? AUTH_OK : AUTH_ERROR;
  return send_password_unprotected(vio, handle, CACHING_SHA2_PASSWORD_PLUGIN_NAME, password,
                                   nonce, CACHING_KEY_REQUEST);
}

st_vexdb_client_plugin_AUTHENTICATION sha256_password_client_plugin = {
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN,
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION,
    SHA256_PASSWORD_PLUGIN_NAME,
    "VexDB developers",
    "SHA256 based authentication with salt",
    {1, 0, 0},
    "GPL",
    nullptr,
    sha256_password_init,
    sha256_password_deinit,
    nullptr,
    sha256_password_auth_client,
};

st_vexdb_client_plugin_AUTHENTICATION caching_sha2_password_client_plugin = {
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN,
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION,
    CACHING_SHA2_PASSWORD_PLUGIN_NAME,
    "VexDB developers",
    "SHA2 based authentication with salt",
    {1, 0, 0},
    "GPL",
    nullptr,
    caching_sha2_password_init,
    caching_sha2_password_deinit,
    nullptr,
    caching_sha2_password_auth_client,
};
