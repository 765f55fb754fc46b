/*
  Error state of a connection handle and the reader of one server reply.

  A handle's error lives in its NET record (number, message, SQLSTATE);
  failures without a handle go to two process-wide variables.  Every server
  reply is read through cli_safe_read_with_ok(), which turns a failed read
  into a client error (after closing the connection) and an error packet
  into the server's number, SQLSTATE and message.
*/
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "client_priv.h"
#include "zq_printf.h"
#include "zq_strings.h"

// Error packet layout: marker, 2-byte number, optional '#' + SQLSTATE.
constexpr unsigned char ERROR_PACKET_MARKER = 0xFF;
constexpr unsigned long ERROR_HEADER_LENGTH = 3;
constexpr unsigned long SQLSTATE_MARKER_LENGTH = 1 + SQLSTATE_LENGTH;
// Without the end-of-data OK packet, an EOF packet is shorter than this.
constexpr unsigned long EOF_PACKET_LIMIT = 8;

unsigned int vexdb_server_last_errno = 0;
char vexdb_server_last_error[VEXDB_ERRMSG_SIZE] = "";

void set_vexdb_error(VEXDB *handle, int errcode, const char *sqlstate) {
  const char *message = get_client_errmsg(errcode);
  if (handle == nullptr) {
    vexdb_server_last_errno = static_cast<unsigned>(errcode);
    strmake(vexdb_server_last_error, message, VEXDB_ERRMSG_SIZE - 1);
    return;
  }
  NET *net = &handle->net;
  net->last_errno = static_cast<uint32>(errcode);
  strmake(net->last_error, message, sizeof(net->last_error) - 1);
  strmake(net->sqlstate, sqlstate, SQLSTATE_LENGTH);
}

void set_vexdb_extended_error(VEXDB *handle, int errcode,
                              const char *sqlstate, const char *format, ...) {
  NET *net = &handle->net;
  va_list args;
  va_start(args, format);
  net->last_errno = static_cast<uint32>(errcode);
  zq_vsnprintf(net->last_error, sizeof(net->last_error), format, args);
  va_end(args);
  strmake(net->sqlstate, sqlstate, SQLSTATE_LENGTH);
}

void set_lost_connection_stage(VEXDB *handle, const char *stage) {
  if (handle->net.last_errno != CR_SERVER_LOST) return;
  set_vexdb_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                           get_client_errmsg(CR_SERVER_LOST_EXTENDED), stage,
                           errno);
}

void net_clear_error(NET *net) {
  net->last_errno = 0;
  net->last_error[0] = '\0';
  strcpy(net->sqlstate, not_error_sqlstate);
}

unsigned int vexdb_errno(VEXDB *handle) {
  return handle ? handle->net.last_errno : vexdb_server_last_errno;
}

const char *vexdb_error(VEXDB *handle) {
  return handle ? handle->net.last_error : vexdb_server_last_error;
}

const char *vexdb_sqlstate(VEXDB *handle) {
  return handle ? handle->net.sqlstate : cant_connect_sqlstate;
}

// Decodes the error packet of length bytes at pos into the handle.
static void decode_error_packet(VEXDB *handle, const unsigned char *pos,
                                unsigned long length) {
  NET *net = &handle->net;
  if (length <= ERROR_HEADER_LENGTH) {
    set_vexdb_error(handle, CR_UNKNOWN_ERROR, unknown_sqlstate);
    return;
  }
  unsigned errcode = uint2korr(pos + 1);
  pos += ERROR_HEADER_LENGTH;
  length -= ERROR_HEADER_LENGTH;
  if ((handle->server_capabilities & CAP_PROTOCOL_41) && pos[0] == '#') {
    // A marker without its five characters would make the message start
    // past the end of the packet.
    if (length < SQLSTATE_MARKER_LENGTH) {
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return;
    }
    memcpy(net->sqlstate, pos + 1, SQLSTATE_LENGTH);
    net->sqlstate[SQLSTATE_LENGTH] = '\0';
    pos += SQLSTATE_MARKER_LENGTH;
    length -= SQLSTATE_MARKER_LENGTH;
  } else {
    strcpy(net->sqlstate, unknown_sqlstate);
  }
  net->last_errno = errcode;
  size_t message_length =
      length < sizeof(net->last_error) - 1 ? length : sizeof(net->last_error) - 1;
  memcpy(net->last_error, pos, message_length);
  net->last_error[message_length] = '\0';
}

unsigned long cli_safe_read_with_ok(VEXDB *handle, bool parse_ok,
                                    bool *is_data_packet) {
  NET *net = &handle->net;
  if (is_data_packet) *is_data_packet = false;
  unsigned long length = net->vio != nullptr ? zq_net_read(net) : 0;

  if (length == 0 || length == NET_PACKET_ERROR) {
    // A packet that could not be held says so: too large for the limit,
    // or no memory for it.  Only the rest is a lost connection.
    unsigned error = CR_SERVER_LOST;
    if (net->last_errno == ER_NET_PACKET_TOO_LARGE)
      error = CR_NET_PACKET_TOO_LARGE;
    else if (net->last_errno == ER_OUT_OF_RESOURCES)
      error = CR_OUT_OF_MEMORY;
    end_server(handle);
    set_vexdb_error(handle, error, unknown_sqlstate);
    return NET_PACKET_ERROR;
  }

  const unsigned char *pos = net->read_pos;
  if (pos[0] == ERROR_PACKET_MARKER) {
    decode_error_packet(handle, pos, length);
    handle->server_status &= ~STATUS_MORE_RESULTS;
    return NET_PACKET_ERROR;
  }
  if (pos[0] == 0 && parse_ok)
    return read_ok_ex(handle, length) ? NET_PACKET_ERROR : length;

  if (is_data_packet) *is_data_packet = true;
  if (handle->server_capabilities & CAP_DEPRECATE_EOF) {
    if (pos[0] == END_OF_DATA_MARKER && length <= MAX_PACKET_LENGTH) {
      if (is_data_packet) *is_data_packet = false;
      if (parse_ok && read_ok_ex(handle, length)) return NET_PACKET_ERROR;
    }
  } else if (pos[0] == END_OF_DATA_MARKER && length < EOF_PACKET_LIMIT) {
    if (is_data_packet) *is_data_packet = false;
  }
  return length;
}

unsigned long cli_safe_read(VEXDB *handle, bool *is_data_packet) {
  return cli_safe_read_with_ok(handle, false, is_data_packet);
}
