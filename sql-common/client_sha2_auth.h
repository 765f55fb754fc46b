/*
  The two SHA-256 based authentication plugins of the client library,
  "sha256_password" and "caching_sha2_password", and the server public key
  they share.  Registered by the plugin registry (client_plugin.cc).
*/
#ifndef VEXDB_CLIENT_SHA2_AUTH_INCLUDED
#define VEXDB_CLIENT_SHA2_AUTH_INCLUDED

#include <openssl/evp.h>

#include "client_priv.h"

// The server's RSA public key for handle: the process-wide cached key, else
// the key read (once, into the cache) from the option
// server_public_key_path.  Null when neither is available; a key file that
// is missing or not PEM gives a warning.  The key stays owned by the cache.
EVP_PKEY *rsa_init(VEXDB *handle);

int sha256_password_init(char *errbuf, size_t errbuf_len, int argc, va_list args);
int sha256_password_deinit(void);
int caching_sha2_password_init(char *errbuf, size_t errbuf_len, int argc, va_list args);
int caching_sha2_password_deinit(void);

int sha256_password_auth_client(st_plugin_vio *vio, VEXDB *handle);
int caching_sha2_password_auth_client(st_plugin_vio *vio, VEXDB *handle);

extern st_vexdb_client_plugin_AUTHENTICATION sha256_password_client_plugin;
extern st_vexdb_client_plugin_AUTHENTICATION caching_sha2_password_client_plugin;

#endif  // VEXDB_CLIENT_SHA2_AUTH_INCLUDED
