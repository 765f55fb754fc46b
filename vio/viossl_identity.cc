/*
  The server identity check run after a TLS handshake when the connection
  asked for verification of the server certificate: the chain must have
  verified, and the certificate must name the host the client connected
  to, either as a host name or as an IP address.
*/
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "vio.h"

int ssl_verify_server_cert(Vio *vio, const char *server_hostname, const char **errptr) {
  SSL *ssl = static_cast<SSL *>(vio->ssl_arg);
  if (ssl == nullptr) {
    *errptr = "No SSL pointer found";
    return 1;
  }
  if (server_hostname == nullptr) {
    *errptr = "No server hostname supplied";
    return 1;
  }
  X509 *cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) {
    *errptr = "Could not get server certificate";
    return 1;
  }
  int result = 0;
  if (SSL_get_verify_result(ssl) != X509_V_OK) {
    *errptr = "Failed to verify the server certificate";
    result = 1;
  } else if (X509_check_host(cert, server_hostname, 0, 0, nullptr) != 1 &&
             X509_check_ip_asc(cert, server_hostname, 0) != 1) {
    *errptr = "Failed to verify the server certificate via X509 certificate matching functions";
    result = 1;
  }
  X509_free(cert);
  return result;
}
