/*
  Opening the transport of a new connection: a local-domain socket when the
  host is "localhost" and a socket path is known, otherwise TCP to every
  resolved address in turn, optionally from a bound client address.

  On success the handle's net.vio holds the connected transport and
  host_info describes it; on failure the error is recorded on the handle.
*/
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client_connect.h"
#include "zq_printf.h"
#include "zq_strings.h"

// Endpoints used when neither the call nor the options name one; library
// initialisation fills them in.
unsigned int vexdb_port = 0;
char *vexdb_unix_port = nullptr;

namespace {

// Connect time-out in milliseconds: negative means no limit.
int connect_timeout_ms(unsigned int seconds) {
  constexpr unsigned int longest = 2147483;  // largest that fits in an int
  if (seconds >= 1 && seconds <= longest) return static_cast<int>(seconds) * 1000;
  return -1;
}

bool connect_local_socket(VEXDB *handle, const char *path,
                          CONNECT_PARAMS *params) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    set_vexdb_extended_error(handle, CR_SOCKET_CREATE_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_SOCKET_CREATE_ERROR), errno);
    return false;
  }
  Vio *vio =
      vio_new(fd, VIO_TYPE_SOCKET, VIO_FLAG_LOCALHOST | VIO_FLAG_BUFFERED_READ);
  if (vio == nullptr) {
    close(fd);
    set_vexdb_error(handle, CR_CONN_UNKNOW_PROTOCOL, unknown_sqlstate);
    return false;
  }
  handle->net.vio = vio;
  strmake(params->host_info, get_client_errmsg(CR_LOCALHOST_CONNECTION),
          sizeof(params->host_info) - 1);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strmake(address.sun_path, path, sizeof(address.sun_path) - 1);
  if (vio_socket_connect(vio, reinterpret_cast<sockaddr *>(&address),
                         sizeof(address),
                         connect_timeout_ms(handle->options.connect_timeout))) {
    int error = errno;
    vio_delete(vio);
    handle->net.vio = nullptr;
    set_vexdb_extended_error(handle, CR_CONNECTION_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_CONNECTION_ERROR), path,
                             error);
    return false;
  }
  handle->options.protocol = VEXDB_PROTOCOL_SOCKET;
  params->host = "localhost";
  params->unix_socket = path;
  return true;
}

// getaddrinfo() result released on every path.
struct AddressList {
  addrinfo *list = nullptr;
  ~AddressList() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

bool bind_client_address(int fd, const addrinfo *bind_list) {
  for (const addrinfo *a = bind_list; a != nullptr; a = a->ai_next)
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) return true;
  return false;
}

bool connect_tcp(VEXDB *handle, CONNECT_PARAMS *params) {
  if (params->port == 0) params->port = vexdb_port;
  if (params->host == nullptr) params->host = "localhost";
  zq_snprintf(params->host_info, sizeof(params->host_info),
              get_client_errmsg(CR_TCP_CONNECTION), params->host);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  char port_text[16];
  snprintf(port_text, sizeof(port_text), "%u", params->port);

  AddressList targets;
  if (getaddrinfo(params->host, port_text, &hints, &targets.list) != 0) {
    set_vexdb_extended_error(handle, CR_UNKNOWN_HOST, unknown_sqlstate,
                             get_client_errmsg(CR_UNKNOWN_HOST), params->host,
                             errno);
    return false;
  }
  const char *bind_address = handle->options.ci;
  AddressList binds;
  if (bind_address != nullptr) {
    int gai_error = getaddrinfo(bind_address, nullptr, &hints, &binds.list);
    if (gai_error != 0) {
      set_vexdb_extended_error(handle, CR_UNKNOWN_HOST, unknown_sqlstate,
                               get_client_errmsg(CR_UNKNOWN_HOST),
                               bind_address, gai_error);
      return false;
    }
  }

  int timeout = connect_timeout_ms(handle->options.connect_timeout);
  int saved_error = 0;
  bool socket_created = false;
  bool connected = false;
  for (const addrinfo *t = targets.list; t != nullptr && !connected;
       t = t->ai_next) {
    int fd = socket(t->ai_family, t->ai_socktype, t->ai_protocol);
    socket_created = fd >= 0;
    if (!socket_created) {
      saved_error = errno;
      continue;
    }
    if (binds.list != nullptr && !bind_client_address(fd, binds.list)) {
      saved_error = errno;
      close(fd);
      continue;
    }
    if (handle->net.vio == nullptr) {
      handle->net.vio = vio_new(fd, VIO_TYPE_TCPIP, VIO_FLAG_BUFFERED_READ);
      if (handle->net.vio == nullptr) {
        close(fd);
        set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
        return false;
      }
    } else if (vio_reset(handle->net.vio, VIO_TYPE_TCPIP, fd, nullptr,
                         VIO_FLAG_BUFFERED_READ)) {
      close(fd);
      set_vexdb_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
      return false;
    }
    connected = !vio_socket_connect(handle->net.vio, t->ai_addr,
                                    t->ai_addrlen, timeout);
    if (!connected) saved_error = errno;
  }
  if (connected) {
    params->unix_socket = nullptr;
    return true;
  }
  if (!socket_created) {
    set_vexdb_extended_error(handle, CR_IPSOCK_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_IPSOCK_ERROR), saved_error);
  } else {
    set_vexdb_extended_error(handle, CR_CONN_HOST_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_CONN_HOST_ERROR),
                             params->host, saved_error);
  }
  return false;
}

}  // namespace

int connect_timeout_milliseconds(unsigned int seconds) {
  return connect_timeout_ms(seconds);
}

bool open_transport(VEXDB *handle, CONNECT_PARAMS *params) {
  unsigned int protocol = handle->options.protocol;
  const char *path =
      params->unix_socket != nullptr ? params->unix_socket : vexdb_unix_port;
  bool local = (protocol == VEXDB_PROTOCOL_DEFAULT ||
                protocol == VEXDB_PROTOCOL_SOCKET) &&
               path != nullptr &&
               (params->host == nullptr || strcmp(params->host, "localhost") == 0);
  if (local) return connect_local_socket(handle, path, params);
  if (protocol != VEXDB_PROTOCOL_DEFAULT && protocol != VEXDB_PROTOCOL_TCP) {
    set_vexdb_error(handle, CR_CONN_UNKNOW_PROTOCOL, unknown_sqlstate);
    return false;
  }
  return connect_tcp(handle, params);
}
