/*
  The TLS connector factory: turns the client's TLS options (permitted
  versions, cipher list, trust anchors, revocation lists, own certificate
  and key) into one TLS context per connection attempt, and the one-time
  initialisation of the TLS library.

  TLS 1.3 is never offered: the connection protocol negotiates TLS right
  after the plain greeting and its peers speak TLS up to 1.2.  Versions are
  applied as a minimum and maximum protocol version.  Every failure drains
  the library's error queue, so stale errors never leak into later calls.
*/
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "vio.h"
#include "zq_alloc.h"
#include "zq_error.h"

namespace {

constexpr PSI_memory_key key_memory_vio_ssl_fd = 0;

bool ssl_initialized = false;

// Ciphers that are never acceptable, placed in front of every list.
constexpr char BLOCKED_CIPHERS[] =
    "!aNULL:!eNULL:!EXPORT:!LOW:!MD5:!DES:!RC2:!RC4:!PSK:!DHE-DSS-DES-CBC3-SHA:"
    "!DHE-RSA-DES-CBC3-SHA:!ECDH-RSA-DES-CBC3-SHA:!ECDH-ECDSA-DES-CBC3-SHA:"
    "!ECDHE-RSA-DES-CBC3-SHA:!ECDHE-ECDSA-DES-CBC3-SHA:";

// The list used when the client names no ciphers.
constexpr char DEFAULT_CIPHERS[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-SHA256:DHE-DSS-AES128-SHA256:"
    "DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:DHE-DSS-AES256-SHA256:"
    "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-DSS-AES128-SHA:DHE-RSA-AES128-SHA:TLS_DHE_DSS_WITH_AES_256_CBC_SHA:DHE-RSA-AES256-SHA:"
    "AES128-GCM-SHA256:DH-DSS-AES128-GCM-SHA256:ECDH-ECDSA-AES128-GCM-SHA256:AES256-GCM-SHA384:"
    "DH-DSS-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:AES128-SHA256:DH-DSS-AES128-SHA256:"
    "ECDH-ECDSA-AES128-SHA256:AES256-SHA256:DH-DSS-AES256-SHA256:ECDH-ECDSA-AES256-SHA384:"
    "AES128-SHA:DH-DSS-AES128-SHA:ECDH-ECDSA-AES128-SHA:AES256-SHA:DH-DSS-AES256-SHA:"
    "ECDH-ECDSA-AES256-SHA:DHE-RSA-AES256-GCM-SHA384:DH-RSA-AES128-GCM-SHA256:"
    "ECDH-RSA-AES128-GCM-SHA256:DH-RSA-AES256-GCM-SHA384:ECDH-RSA-AES256-GCM-SHA384:"
    "DH-RSA-AES128-SHA256:ECDH-RSA-AES128-SHA256:DH-RSA-AES256-SHA256:ECDH-RSA-AES256-SHA384:"
    "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "DHE-DSS-AES128-SHA:DHE-RSA-AES128-SHA:TLS_DHE_DSS_WITH_AES_256_CBC_SHA:DHE-RSA-AES256-SHA:"
    "AES128-SHA:DH-DSS-AES128-SHA:ECDH-ECDSA-AES128-SHA:AES256-SHA:DH-DSS-AES256-SHA:"
    "ECDH-ECDSA-AES256-SHA:DH-RSA-AES128-SHA:ECDH-RSA-AES128-SHA:DH-RSA-AES256-SHA:"
    "ECDH-RSA-AES256-SHA:DES-CBC3-SHA";

constexpr size_t CIPHER_LIST_SIZE = 4096;
constexpr size_t TLS_VERSION_TEXT_MAX = 256;

// The fixed ephemeral Diffie-Hellman group: the 2048-bit safe prime of
// RFC 3526 with generator 5.  The client side does not use it; it is
// installed so that a context is complete for either role.
constexpr unsigned DH2048_GENERATOR = 5;

// Case-insensitive comparison of ASCII version names.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The fixed Diffie-Hellman parameters as a key object, or null.
EVP_PKEY *make_dh_parameters() {
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  BIGNUM *p = BN_get_rfc3526_prime_2048(nullptr);
  BIGNUM *g = BN_new();
  EVP_PKEY *pkey = nullptr;
  OSSL_PARAM *params = nullptr;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  if (bld != nullptr && p != nullptr && g != nullptr && ctx != nullptr &&
      BN_set_word(g, DH2048_GENERATOR) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g) &&
      (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEY_PARAMETERS, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  BN_free(g);
  BN_free(p);
  OSSL_PARAM_BLD_free(bld);
  return pkey;
}

// Applies the protocol-disable bits as a version range.  TLS 1.3 and SSLv3
// are always off; of TLS 1.0 to 1.2 the range spans the lowest to the
// highest version left enabled.
bool set_version_range(SSL_CTX *ctx, long flags) {
  struct Version {
    long disable_bit;
    int version;
  };
  static constexpr Version versions[] = {{VIO_SSL_NO_TLSV1, TLS1_VERSION},
                                         {VIO_SSL_NO_TLSV1_1, TLS1_1_VERSION},
                                         {VIO_SSL_NO_TLSV1_2, TLS1_2_VERSION}};
  int lowest = 0;
  int highest = 0;
  for (const Version &v : versions) {
    if (flags & v.disable_bit) continue;
    if (lowest == 0) lowest = v.version;
    highest = v.version;
  }
  if (lowest == 0) return false;
  if (flags & VIO_SSL_NO_TICKET) SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  return SSL_CTX_set_min_proto_version(ctx, lowest) == 1 &&
         SSL_CTX_set_max_proto_version(ctx, highest) == 1;
}

// Loads the trust anchors and revocation lists into the context.
bool load_trust(SSL_CTX *ctx, const char *ca_file, const char *ca_path, const char *crl_file,
                const char *crl_path) {
  if (SSL_CTX_load_verify_locations(ctx, ca_file, ca_path) != 1) {
    if (ca_file != nullptr || ca_path != nullptr) return false;
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return false;
  }
  if (crl_file != nullptr || crl_path != nullptr) {
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    if (crl_file != nullptr && X509_STORE_load_file(store, crl_file) != 1) return false;
    if (crl_path != nullptr && X509_STORE_load_path(store, crl_path) != 1) return false;
    if (X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL) != 1)
      return false;
  }
  return true;
}

// Reads a private key in PEM format, asking for a pass phrase the way the
// context would.  Null when the file cannot be read or holds no key.
EVP_PKEY *read_private_key(SSL_CTX *ctx, const char *key_file) {
  BIO *file = BIO_new_file(key_file, "r");
  if (file == nullptr) return nullptr;
  EVP_PKEY *key = PEM_read_bio_PrivateKey(file, nullptr, SSL_CTX_get_default_passwd_cb(ctx),
                                          SSL_CTX_get_default_passwd_cb_userdata(ctx));
  BIO_free(file);
  return key;
}

// Loads the client's own certificate and key; a missing one of the two
// defaults to the other file.  The key is checked against the certificate
// before it is installed, so that a key of another certificate is told
// apart from a key that cannot be read.
enum_ssl_init_error load_identity(SSL_CTX *ctx, const char *cert_file, const char *key_file) {
  if (cert_file == nullptr) cert_file = key_file;
  if (key_file == nullptr) key_file = cert_file;
  if (cert_file == nullptr) return SSL_INITERR_NOERROR;
  if (SSL_CTX_use_certificate_file(ctx, cert_file, SSL_FILETYPE_PEM) != 1) {
    zq_message_local(ERROR_LEVEL, "SSL error: %s from '%s'", sslGetErrString(SSL_INITERR_CERT),
                     cert_file);
    return SSL_INITERR_CERT;
  }
  EVP_PKEY *key = read_private_key(ctx, key_file);
  if (key == nullptr) {
    zq_message_local(ERROR_LEVEL, "SSL error: %s from '%s'", sslGetErrString(SSL_INITERR_KEY),
                     key_file);
    return SSL_INITERR_KEY;
  }
  const bool matches = X509_check_private_key(SSL_CTX_get0_certificate(ctx), key) == 1 &&
                       SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
                       SSL_CTX_check_private_key(ctx) == 1;
  EVP_PKEY_free(key);
  if (!matches) {
    zq_message_local(ERROR_LEVEL, "SSL error: %s", sslGetErrString(SSL_INITERR_NOMATCH));
    return SSL_INITERR_NOMATCH;
  }
  return SSL_INITERR_NOERROR;
}

// Configures a fresh client context; returns the reason of a failure.
enum_ssl_init_error configure_context(SSL_CTX *ctx, const char *key_file, const char *cert_file,
                                      const char *ca_file, const char *ca_path,
                                      const char *cipher, const char *crl_file,
                                      const char *crl_path, long ssl_ctx_flags) {
  if (!set_version_range(ctx, ssl_ctx_flags)) return SSL_TLS_VERSION_INVALID;
  if (SSL_CTX_set_ciphersuites(ctx, "") != 1) return SSL_INITERR_CIPHERS;

  char cipher_list[CIPHER_LIST_SIZE];
  const size_t prefix = std::min(sizeof(BLOCKED_CIPHERS) - 1, CIPHER_LIST_SIZE - 1);
  std::memcpy(cipher_list, BLOCKED_CIPHERS, prefix);
  const char *wanted = cipher != nullptr ? cipher : DEFAULT_CIPHERS;
  const size_t rest = std::min(std::strlen(wanted), CIPHER_LIST_SIZE - 1 - prefix);
  std::memcpy(cipher_list + prefix, wanted, rest);
  cipher_list[prefix + rest] = '\0';
  if (SSL_CTX_set_cipher_list(ctx, cipher_list) != 1) return SSL_INITERR_CIPHERS;

  if (!load_trust(ctx, ca_file, ca_path, crl_file, crl_path)) return SSL_INITERR_BAD_PATHS;
  const enum_ssl_init_error identity = load_identity(ctx, cert_file, key_file);
  if (identity != SSL_INITERR_NOERROR) return identity;

  EVP_PKEY *dh = make_dh_parameters();
  if (dh == nullptr || SSL_CTX_set0_tmp_dh_pkey(ctx, dh) != 1) {
    EVP_PKEY_free(dh);
    return SSL_INITERR_DHFAIL;
  }
  const bool verify_peer = ca_file != nullptr || ca_path != nullptr;
  SSL_CTX_set_verify(ctx, verify_peer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  return SSL_INITERR_NOERROR;
}

}  // namespace

void ssl_start(void) {
  if (ssl_initialized) return;
  ssl_initialized = true;
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                       OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                       OPENSSL_INIT_ADD_ALL_DIGESTS,
                   nullptr);
}

void vio_ssl_end(void) { ssl_initialized = false; }

const char *sslGetErrString(enum_ssl_init_error e) {
  static constexpr const char *texts[] = {
      "No error",
      "Unable to get certificate",
      "Unable to get private key",
      "Private key does not match the certificate public key",
      "SSL_CTX_set_default_verify_paths failed",
      "Failed to set ciphers to use",
      "SSL_CTX_new failed",
      "SSL context is not usable without certificate and private key",
      "SSL_CTX_set_tmp_dh failed",
      "TLS version is invalid"};
  static_assert(std::size(texts) == SSL_INITERR_LASTERR, "one text per reason");
  const int index = e;
  if (index < SSL_INITERR_NOERROR || index >= SSL_INITERR_LASTERR) return "";
  return texts[index];
}

long process_tls_version(const char *tls_version) {
  if (tls_version == nullptr) return 0;
  const std::string_view text(tls_version);
  if (same_name(text, "TLSv1,TLSv1.1,TLSv1.2")) return 0;
  if (text.size() >= TLS_VERSION_TEXT_MAX) return -1;

  struct Known {
    const char *name;
    long disable_bit;
  };
  static constexpr Known known[] = {
      {"TLSv1", VIO_SSL_NO_TLSV1}, {"TLSv1.1", VIO_SSL_NO_TLSV1_1}, {"TLSv1.2", VIO_SSL_NO_TLSV1_2}};
  long flags = VIO_SSL_NO_TLSV1 | VIO_SSL_NO_TLSV1_1 | VIO_SSL_NO_TLSV1_2;
  bool named_one = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view token = text.substr(start, comma - start);
    for (const Known &k : known) {
      if (same_name(token, k.name)) {
        flags &= ~k.disable_bit;
        named_one = true;
      }
    }
    start = comma + 1;
  }
  return named_one ? flags : -1;
}

st_VioSSLFd *new_VioSSLConnectorFd(const char *key_file, const char *cert_file,
                                   const char *ca_file, const char *ca_path, const char *cipher,
                                   enum_ssl_init_error *error, const char *crl_file,
                                   const char *crl_path, long ssl_ctx_flags) {
  if (ssl_ctx_flags < 0) {
    *error = SSL_TLS_VERSION_INVALID;
    ERR_clear_error();
    return nullptr;
  }
  auto *fd = static_cast<st_VioSSLFd *>(zq_malloc(key_memory_vio_ssl_fd, sizeof(st_VioSSLFd), 0));
  if (fd == nullptr) {
    *error = SSL_INITERR_MEMFAIL;
    return nullptr;
  }
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    *error = SSL_INITERR_MEMFAIL;
    ERR_clear_error();
    zq_free(fd);
    return nullptr;
  }
  *error = configure_context(ctx, key_file, cert_file, ca_file, ca_path, cipher, crl_file,
                             crl_path, ssl_ctx_flags);
  ERR_clear_error();
  if (*error != SSL_INITERR_NOERROR) {
    SSL_CTX_free(ctx);
    zq_free(fd);
    return nullptr;
  }
  fd->ssl_context = ctx;
  return fd;
}

void free_vio_ssl_fd(st_VioSSLFd *fd) {
  if (fd == nullptr) return;
  SSL_CTX_free(static_cast<SSL_CTX *>(fd->ssl_context));
  zq_free(fd);
}
