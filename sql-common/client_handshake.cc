/*
  The two halves of the handshake that are pure packet layouts: the
  server's greeting, parsed in place in the receive buffer, and the
  client's handshake reply, which the authentication framework sends with
  the first response of the authentication plugin.  The operating-system
  user name used for an empty user also lives here.
*/
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client_connect.h"
#include "zq_strings.h"

namespace {

constexpr unsigned char GREETING_PROTOCOL_VERSION = VEXDB_PROTOCOL_VERSION;
// Thread id (4), challenge part 1 (8), filler (1).
constexpr size_t GREETING_FIXED_PART = 13;
constexpr size_t CHALLENGE_PART1_LENGTH = 8;
// From the end of the filler: capabilities (2), character set (1),
// status (2), high capabilities (2), challenge length (1), reserved (10).
constexpr size_t GREETING_EXTENSION_LENGTH = 18;
// Bytes of challenge part 2 that must be present.
constexpr size_t CHALLENGE_PART2_MINIMUM = 13;
// Fixed part of the reply with the long layout: flags, packet size,
// character set and 23 zero bytes.
constexpr size_t REPLY_FIXED_LENGTH_41 = 32;
constexpr size_t REPLY_FIXED_LENGTH_OLD = 5;
constexpr size_t REPLY_FILLER_LENGTH = 23;
constexpr size_t SHORT_RESPONSE_MAX = 250;

}  // namespace

bool parse_greeting(VEXDB *handle, unsigned long length, GREETING *greeting) {
  unsigned char *packet = handle->net.read_pos;
  unsigned char *end = packet + length;
  handle->protocol_version = packet[0];
  if (handle->protocol_version != GREETING_PROTOCOL_VERSION) {
    set_vexdb_extended_error(handle, CR_VERSION_ERROR, unknown_sqlstate,
                             get_client_errmsg(CR_VERSION_ERROR),
                             handle->protocol_version,
                             GREETING_PROTOCOL_VERSION);
    return false;
  }
  // The reader put a NUL behind the packet, so the version text ends
  // inside the buffer even when the server sent no terminator.
  greeting->server_version = reinterpret_cast<char *>(packet + 1);
  unsigned char *pos = packet + 1 + strlen(greeting->server_version) + 1;
  if (pos > end || static_cast<size_t>(end - pos) < GREETING_FIXED_PART) {
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return false;
  }
  handle->thread_id = uint4korr(pos);
  unsigned char *challenge1 = pos + 4;
  pos += GREETING_FIXED_PART;

  size_t left = static_cast<size_t>(end - pos);
  handle->server_capabilities = 0;
  if (left >= 2) handle->server_capabilities = uint2korr(pos);
  int announced_length = 0;
  if (left >= GREETING_EXTENSION_LENGTH) {
    handle->server_language = pos[2];
    handle->server_status = uint2korr(pos + 3);
    handle->server_capabilities |= static_cast<unsigned long>(uint2korr(pos + 5))
                                   << 16;
    announced_length = static_cast<signed char>(pos[7]);
  }
  unsigned char *part2 = pos + GREETING_EXTENSION_LENGTH;
  if (announced_length < 0 || left < GREETING_EXTENSION_LENGTH ||
      static_cast<size_t>(end - part2) < CHALLENGE_PART2_MINIMUM) {
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return false;
  }

  // Put both challenge parts side by side over the reserved bytes.
  unsigned char *challenge = part2 - CHALLENGE_PART1_LENGTH;
  memmove(challenge, challenge1, CHALLENGE_PART1_LENGTH);
  greeting->challenge = reinterpret_cast<char *>(challenge);
  if (handle->server_capabilities & CAP_PLUGIN_AUTH) {
    auto announced = static_cast<size_t>(announced_length);
    if (announced > static_cast<size_t>(end - challenge)) {
      greeting->challenge_length = 0;
      greeting->plugin_name = "";
    } else {
      greeting->challenge_length = static_cast<unsigned int>(announced);
      greeting->plugin_name = reinterpret_cast<char *>(challenge + announced);
    }
  } else {
    greeting->challenge_length = static_cast<unsigned int>(end - challenge);
    greeting->plugin_name = NATIVE_PASSWORD_PLUGIN_NAME;
  }
  return true;
}

void read_user_name(char *name) {
  if (geteuid() == 0) {
    strcpy(name, "root");
    return;
  }
  const char *found = getlogin();
  if (found == nullptr) {
    if (const passwd *entry = getpwuid(geteuid())) found = entry->pw_name;
  }
  if (found == nullptr) found = getenv("USER");
  if (found == nullptr) found = getenv("LOGNAME");
  if (found == nullptr) found = getenv("LOGIN");
  if (found == nullptr) found = "UNKNOWN_USER";
  strmake(name, found, USERNAME_CHAR_LENGTH);
}

int send_client_reply_packet(VCPVIO_EXT *vpvio, const unsigned char *data,
                             int data_len) {
  VEXDB *handle = vpvio->vexdb;
  NET *net = &handle->net;
  st_vexdb_options_extention *ext = handle->options.extension;
  size_t attrs_length = ext != nullptr ? ext->connection_attributes_length : 0;
  auto response_length = static_cast<size_t>(data_len);
  size_t capacity = REPLY_FIXED_LENGTH_41 + USERNAME_CHAR_LENGTH + 1 +
                    NAME_LEN + 1 + NAME_LEN + 1 + 9 + response_length + 9 +
                    attrs_length;
  auto *buffer =
      static_cast<unsigned char *>(zq_malloc(key_memory_vexdb, capacity, 0));
  if (buffer == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  unsigned char *end = buffer + capacity;

  unsigned char *pos;
  if (handle->client_flag & CAP_PROTOCOL_41) {
    int4store(buffer, static_cast<uint32>(handle->client_flag));
    int4store(buffer + 4, static_cast<uint32>(net->max_packet_size));
    buffer[8] = static_cast<unsigned char>(handle->charset->number);
    memset(buffer + 9, 0, REPLY_FILLER_LENGTH);
    pos = buffer + REPLY_FIXED_LENGTH_41;
  } else {
    int2store(buffer, static_cast<uint16>(handle->client_flag));
    int3store(buffer + 2, static_cast<uint32>(net->max_packet_size));
    pos = buffer + REPLY_FIXED_LENGTH_OLD;
  }

  // An empty user name stands for the operating-system user.
  if (handle->user == nullptr || handle->user[0] == '\0') {
    char os_user[USERNAME_CHAR_LENGTH + 1];
    read_user_name(os_user);
    pos = reinterpret_cast<unsigned char *>(
        strmake(reinterpret_cast<char *>(pos), os_user, USERNAME_CHAR_LENGTH));
  } else {
    pos = reinterpret_cast<unsigned char *>(strmake(
        reinterpret_cast<char *>(pos), handle->user, USERNAME_CHAR_LENGTH));
  }
  pos++;

  bool failed = false;
  if (response_length == 0) {
    *pos++ = 0;
  } else if (handle->server_capabilities & CAP_PLUGIN_AUTH_LENENC_DATA) {
    pos = write_length_encoded_string4(pos, end, data, data + response_length);
    failed = pos == nullptr;
  } else {
    failed = response_length > SHORT_RESPONSE_MAX;
    if (!failed) pos = write_string(pos, end, data, data + response_length);
    failed = failed || pos == nullptr;
  }
  if (failed) {
    // The plugin's response cannot travel in this reply; the framework
    // reports the failure.
    zq_free(buffer);
    return 1;
  }

  const char *db = vpvio->db;
  if (db != nullptr && db[0] != '\0' &&
      (handle->server_capabilities & CAP_CONNECT_WITH_DB)) {
    pos = reinterpret_cast<unsigned char *>(
        strmake(reinterpret_cast<char *>(pos), db, NAME_LEN));
    pos++;
    zq_free(handle->db);
    handle->db = zq_strdup(key_memory_vexdb, db, 0);
  }
  if (handle->server_capabilities & CAP_PLUGIN_AUTH) {
    pos = reinterpret_cast<unsigned char *>(strmake(
        reinterpret_cast<char *>(pos), vpvio->plugin->name, NAME_LEN));
    pos++;
  }
  pos = send_client_connect_attrs(handle, pos);

  bool write_failed =
      zq_net_write(net, buffer, static_cast<size_t>(pos - buffer)) ||
      net_flush(net);
  zq_free(buffer);
  if (write_failed) {
    set_vexdb_extended_error(handle, CR_SERVER_LOST, unknown_sqlstate,
                             get_client_errmsg(CR_SERVER_LOST_EXTENDED),
                             "sending authentication information", errno);
    return 1;
  }
  return 0;
}
