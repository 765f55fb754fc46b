/*
  Decoding the OK packet that ends every successful command (and, with the
  end-of-data capability, every result set): affected rows, insert id,
  status, warnings, the info text and the session state the server
  announces.  Every length sent by the server is checked against the end of
  the packet before it is used; a packet that lies about its lengths is
  "Malformed packet" and decoding stops there.
*/
#include <cstring>

#include "client_priv.h"
#include "zq_charset.h"

namespace {

// Longest character-set name taken from a session-state entry.
constexpr size_t CHARSET_VALUE_MAX = 255;
constexpr char CHARSET_CLIENT_VARIABLE[] = "character_set_client";

// A cursor over one packet; every read is checked.
struct OkReader {
  VEXDB *handle;
  unsigned char *pos;
  unsigned long packet_length;

  unsigned char *end() const {
    return handle->net.read_pos + packet_length;
  }
  size_t left() const {
    return pos < end() ? static_cast<size_t>(end() - pos) : 0;
  }
  bool integer(uint64_t *value) {
    bool error = false;
    *value = net_field_length_ll_safe(handle, &pos, packet_length, &error);
    return !error;
  }
  // A length-encoded string: *data points at its bytes in the packet.
  bool string(unsigned char **data, size_t *length) {
    uint64_t n;
    if (!integer(&n) || !buffer_check_remaining(handle, pos, packet_length, n))
      return false;
    *data = pos;
    *length = static_cast<size_t>(n);
    pos += n;
    return true;
  }
  bool skip(uint64_t n) {
    if (!buffer_check_remaining(handle, pos, packet_length, n)) return false;
    pos += n;
    return true;
  }
};

void take_charset_client(VEXDB *handle, const unsigned char *value,
                         size_t length) {
  char name[CHARSET_VALUE_MAX + 1];
  if (length > CHARSET_VALUE_MAX) length = CHARSET_VALUE_MAX;
  memcpy(name, value, length);
  name[length] = '\0';
  if (const CHARSET_INFO *cs =
          get_charset_by_csname(name, CS_STATE_PRIMARY, ZQ_REPORT_ERROR))
    handle->charset = cs;
}

bool store(VEXDB *handle, int type, const unsigned char *data, size_t length) {
  if (add_session_state_entry(handle, type, reinterpret_cast<const char *>(data),
                              length))
    return true;
  set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
  return false;
}

// Reads one session-state entry.  False when the packet is malformed or
// memory ran out (error recorded).
bool read_session_entry(OkReader *reader) {
  VEXDB *handle = reader->handle;
  uint64_t type, entry_length;
  unsigned char *data;
  size_t length;
  if (!reader->integer(&type)) return false;
  switch (type) {
    case SESSION_TRACK_SYSTEM_VARIABLES: {
      unsigned char *value;
      size_t value_length;
      if (!reader->integer(&entry_length) || !reader->string(&data, &length) ||
          !reader->string(&value, &value_length))
        return false;
      if (!store(handle, SESSION_TRACK_SYSTEM_VARIABLES, data, length) ||
          !store(handle, SESSION_TRACK_SYSTEM_VARIABLES, value, value_length))
        return false;
      // Only the variable itself switches the connection character set,
      // not every name that happens to be a prefix of it.
      if (length == sizeof(CHARSET_CLIENT_VARIABLE) - 1 &&
          memcmp(data, CHARSET_CLIENT_VARIABLE, length) == 0)
        take_charset_client(handle, value, value_length);
      return true;
    }
    case SESSION_TRACK_SCHEMA: {
      if (!reader->integer(&entry_length) || !reader->string(&data, &length) ||
          !store(handle, SESSION_TRACK_SCHEMA, data, length))
        return false;
      char *db = zq_strndup(key_memory_vexdb,
                            reinterpret_cast<const char *>(data), length, 0);
      if (db == nullptr) {
        set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
        return false;
      }
      zq_free(handle->db);
      handle->db = db;
      return true;
    }
    case SESSION_TRACK_STATE_CHANGE:
      return reader->string(&data, &length) &&
             store(handle, SESSION_TRACK_STATE_CHANGE, data, length);
    case SESSION_TRACK_GTIDS: {
      uint64_t encoding;
      return reader->integer(&entry_length) && reader->integer(&encoding) &&
             reader->string(&data, &length) &&
             store(handle, SESSION_TRACK_GTIDS, data, length);
    }
    case SESSION_TRACK_TRANSACTION_CHARACTERISTICS:
    case SESSION_TRACK_TRANSACTION_STATE:
      return reader->integer(&entry_length) && reader->string(&data, &length) &&
             store(handle, static_cast<int>(type), data, length);
    default:
      // A kind this client does not know: skip it whole.
      return reader->integer(&entry_length) && reader->skip(entry_length);
  }
}

// Reads the session-state block.  False when it is malformed or memory ran
// out (error recorded).
bool read_session_state(OkReader *reader, bool has_info) {
  VEXDB *handle = reader->handle;
  unsigned char *length_at = reader->pos;
  uint64_t total;
  if (!reader->integer(&total)) return false;
  // The info text ends where the session-state block begins.
  if (has_info) *length_at = '\0';
  if (!buffer_check_remaining(handle, reader->pos, reader->packet_length,
                              total))
    return false;
  while (total > 0) {
    unsigned char *entry_start = reader->pos;
    if (!read_session_entry(reader)) return false;
    auto consumed = static_cast<uint64_t>(reader->pos - entry_start);
    if (consumed > total) {
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return false;
    }
    total -= consumed;
  }
  return true;
}

}  // namespace

zq_bool read_ok_ex(VEXDB *handle, unsigned long length) {
  NET *net = &handle->net;
  OkReader reader{handle, net->read_pos + 1, length};
  unsigned long caps = handle->server_capabilities;
  bool end_of_rows =
      net->read_pos[0] == END_OF_DATA_MARKER && (caps & CAP_DEPRECATE_EOF);

  uint64_t affected_rows, insert_id;
  if (!reader.integer(&affected_rows) || !reader.integer(&insert_id)) return 1;
  // The end of a stored result keeps the row count as affected rows.
  if (!end_of_rows) {
    handle->affected_rows = affected_rows;
    handle->insert_id = insert_id;
  }
  if (reader.left() >= 2) {
    handle->server_status = uint2korr(reader.pos);
    reader.pos += 2;
    if (caps & CAP_PROTOCOL_41) {
      if (!buffer_check_remaining(handle, reader.pos, length, 2)) return 1;
      handle->warning_count = uint2korr(reader.pos);
      reader.pos += 2;
    } else {
      handle->warning_count = 0;
    }
  } else if (reader.left() == 1) {
    // Status bits cut in half.
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return 1;
  }

  handle->info = nullptr;
  if (!(caps & CAP_SESSION_TRACK)) {
    if (reader.left() == 0) return 0;
    uint64_t info_length;
    if (!reader.integer(&info_length)) return 1;
    if (info_length != 0) handle->info = reinterpret_cast<char *>(reader.pos);
    return 0;
  }

  VEXDB_EXTENSION *ext = vexdb_extension(handle);
  if (ext == nullptr) return 0;
  free_state_change_info(ext);
  bool ok = true;
  if (reader.left() > 0) {
    unsigned char *info;
    size_t info_length;
    ok = reader.string(&info, &info_length);
    if (ok && info_length != 0) handle->info = reinterpret_cast<char *>(info);
    if (ok && (handle->server_status & STATUS_SESSION_STATE_CHANGED))
      ok = read_session_state(&reader, info_length != 0);
    else if (ok && info_length != 0 && reader.left() > 0)
      *reader.pos = '\0';
  }
  // Also after a malformed block: what was read is kept in order.
  finish_session_state_lists(handle);
  return ok ? 0 : 1;
}
