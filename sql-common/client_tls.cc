/*
  The TLS step of the connect path: the TLS request packet that replaces
  the handshake reply, the handshake itself over the connected socket, and
  the optional check of the server's identity.  After it every packet of
  the connection travels over TLS with the sequence numbers continuing.
*/
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>

#include "client_connect.h"

namespace {

constexpr size_t TLS_REQUEST_LENGTH_41 = 32;
constexpr size_t TLS_REQUEST_LENGTH_OLD = 5;
// Longest TLS library error text kept.
constexpr size_t TLS_ERROR_TEXT_SIZE = 512;

bool send_tls_request(VEXDB *handle) {
  NET *net = &handle->net;
  unsigned char request[TLS_REQUEST_LENGTH_41] = {};
  size_t length;
  if (handle->client_flag & CAP_PROTOCOL_41) {
    int4store(request, static_cast<uint32>(handle->client_flag));
    int4store(request + 4, static_cast<uint32>(net->max_packet_size));
    request[8] = static_cast<unsigned char>(handle->charset->number);
    length = TLS_REQUEST_LENGTH_41;
  } else {
    int2store(request, static_cast<uint16>(handle->client_flag));
    int3store(request + 2, static_cast<uint32>(net->max_packet_size));
    length = TLS_REQUEST_LENGTH_OLD;
  }
  if (zq_net_write(net, request, length) || net_flush(net)) {
    set_vexdb_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                             get_client_errmsg(CR_SERVER_LOST_EXTENDED),
                             "sending connection information to server",
                             errno);
    return false;
  }
  return true;
}

void set_tls_error(VEXDB *handle, const char *text) {
  set_vexdb_extended_error(handle, CR_SSL_CONNECTION_ERROR, unknown_sqlstate,
                           get_client_errmsg(CR_SSL_CONNECTION_ERROR), text);
}

}  // namespace

bool negotiate_tls(VEXDB *handle, const char *host) {
  if (!send_tls_request(handle)) return false;

  st_vexdb_options *options = &handle->options;
  st_vexdb_options_extention *ext = options->extension;
  enum_ssl_init_error init_error = SSL_INITERR_NOERROR;
  st_VioSSLFd *connector = new_VioSSLConnectorFd(
      options->ssl_key, options->ssl_cert, options->ssl_ca,
      options->ssl_capath, options->ssl_cipher, &init_error, ext->ssl_crl,
      ext->ssl_crlpath, ext->ssl_ctx_flags);
  if (connector == nullptr) {
    set_tls_error(handle, sslGetErrString(init_error));
    return false;
  }
  handle->connector_fd = connector;

  unsigned long tls_error = 0;
  if (sslconnect(connector, handle->net.vio,
                 static_cast<long>(options->connect_timeout), &tls_error)) {
    char text[TLS_ERROR_TEXT_SIZE];
    ERR_error_string_n(tls_error, text, sizeof(text));
    set_tls_error(handle, text);
    return false;
  }
  if (handle->client_flag & CAP_SSL_VERIFY_SERVER_CERT) {
    const char *why = nullptr;
    if (ssl_verify_server_cert(handle->net.vio, host, &why)) {
      set_tls_error(handle, why);
      return false;
    }
  }
  return true;
}

const char *vexdb_get_ssl_cipher(VEXDB *handle) {
  Vio *vio = handle->net.vio;
  if (vio == nullptr || vio->type != VIO_TYPE_SSL || vio->ssl_arg == nullptr)
    return nullptr;
  return SSL_get_cipher_name(static_cast<SSL *>(vio->ssl_arg));
}
