/*
  Sending commands: the one function every command goes through
  (cli_advanced_command, with the reconnect on a lost connection), the
  query calls, the catalogue listings and the small administrative
  commands, and the operation table that ties them to a handle.
*/
#include <cstdlib>
#include <cstring>

#include "client_priv.h"

namespace {

// Room for a listing query with its LIKE pattern.
constexpr size_t LISTING_QUERY_SIZE = 255;
// The pattern is copied while the output is below this position.
constexpr size_t LISTING_PATTERN_LIMIT = 250;
// Table name and pattern of COM_FIELD_LIST are cut to this length.
constexpr size_t FIELD_LIST_NAME_MAX = 128;
// Above this server version, shutdown is an SQL statement.
constexpr unsigned long SHUTDOWN_STATEMENT_VERSION = 50708;

zq_bool write_command(NET *net, enum enum_server_command command,
                      const unsigned char *header, size_t header_length,
                      const unsigned char *arg, size_t arg_length) {
  return net_write_command(net, static_cast<uchar>(command), header,
                           header_length, arg, arg_length);
}

/* Copies the pattern into query from *n on while *n is below the limit,
   each quote and backslash preceded by a backslash.  A whole multi-byte
   character is copied as it is (its trail bytes may equal a quote or a
   backslash), and a lead byte without its character gets a backslash, so
   that on the server's side it cannot swallow the escape or the quote after
   it.  Leaves *wild at the first byte not copied. */
void copy_listing_pattern(const CHARSET_INFO *cs, char *query, size_t *n,
                          const char **wild) {
  const char *p = *wild;
  const char *end = p + strlen(p);
  const bool mb = cs != nullptr && use_mb(cs);
  while (p < end && *n < LISTING_PATTERN_LIMIT) {
    uint length = mb ? zq_ismbchar(cs, p, end) : 0;
    if (length > 0) {
      if (*n + length > LISTING_PATTERN_LIMIT) break;
      memcpy(query + *n, p, length);
      *n += length;
      p += length;
      continue;
    }
    if (*p == '\'' || *p == '\\' ||
        (mb && zq_mbcharlen_ptr(cs, p, end) > 1))
      query[(*n)++] = '\\';
    query[(*n)++] = *p++;
  }
  *wild = p;
}

// Runs "base like 'wild'" (or just base) and stores its result.
VEXDB_RES *listing(VEXDB *handle, const char *base, const char *wild) {
  char query[LISTING_QUERY_SIZE];
  size_t n = strlen(base);
  memcpy(query, base, n);
  if (wild != nullptr && wild[0] != '\0') {
    static constexpr char like[] = " like '";
    memcpy(query + n, like, sizeof(like) - 1);
    n += sizeof(like) - 1;
    copy_listing_pattern(handle->charset, query, &n, &wild);
    if (*wild != '\0') query[n++] = '%';
    query[n++] = '\'';
  }
  query[n] = '\0';
  if (vexdb_query(handle, query)) return nullptr;
  return vexdb_store_result(handle);
}

}  // namespace

zq_bool cli_advanced_command(VEXDB *handle, enum enum_server_command command,
                             const unsigned char *header, size_t header_length,
                             const unsigned char *arg, size_t arg_length,
                             zq_bool skip_check, void *) {
  NET *net = &handle->net;
  if (net->vio == nullptr && vexdb_reconnect(handle)) return 1;
  if (handle->status != VEXDB_STATUS_READY ||
      (handle->server_status & STATUS_MORE_RESULTS)) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  // Unread replies of queries sent ahead come next on the wire: a command
  // that read its own reply now would take one of theirs.  Only a further
  // query sent ahead, and the quit, may follow them.
  const bool replies_unread = sent_queries_unread(handle) > 0;
  if (replies_unread && command != COM_QUIT &&
      !(command == COM_QUERY && skip_check)) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  net_clear_error(net);
  handle->info = nullptr;
  handle->affected_rows = NO_AFFECTED_ROWS;
  net_clear(net, command != COM_QUIT);

  // A peer that has gone makes the write fail, which triggers the
  // reconnect below.
  if (handle->reconnect && command != COM_QUIT &&
      !vio_is_connected(net->vio))
    net->error = NET_ERROR_UNUSABLE;

  if (write_command(net, command, header, header_length, arg, arg_length)) {
    if (net->last_errno == ER_NET_PACKET_TOO_LARGE) {
      set_vexdb_error(handle, CR_NET_PACKET_TOO_LARGE, unknown_sqlstate);
      return 1;
    }
    if (net->last_errno == ER_OUT_OF_RESOURCES) {
      // No memory to send it: no reconnect would help, and it is no lost
      // connection.
      end_server(handle);
      set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return 1;
    }
    // Replies still unread may yet arrive: the connection stays for them
    // (a failed read ends it), and no new connection may answer this query
    // in their place.
    if (replies_unread) {
      set_vexdb_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
      return 1;
    }
    end_server(handle);
    if (vexdb_reconnect(handle)) return 1;
    if (write_command(&handle->net, command, header, header_length, arg,
                      arg_length)) {
      set_vexdb_error(handle, CR_SERVER_GONE_ERROR, unknown_sqlstate);
      return 1;
    }
  }
  if (skip_check) return 0;
  handle->packet_length = cli_safe_read_with_ok(handle, true, nullptr);
  return handle->packet_length == NET_PACKET_ERROR ? 1 : 0;
}

zq_bool simple_command(VEXDB *handle, enum enum_server_command command,
                       const unsigned char *arg, size_t length,
                       zq_bool skip_check) {
  if (handle->methods == nullptr) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  return handle->methods->advanced_command(handle, command, nullptr, 0, arg,
                                           length, skip_check, nullptr);
}

int vexdb_send_query(VEXDB *handle, const char *query, unsigned long length) {
  if (sent_queries_unread(handle) == VEXDB_MAX_SENT_QUERIES) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  free_state_change_info(vexdb_extension(handle));
  if (simple_command(handle, COM_QUERY,
                     reinterpret_cast<const unsigned char *>(query), length, 1))
    return 1;
  note_sent_query(handle);
  return 0;
}

int vexdb_real_query(VEXDB *handle, const char *query, unsigned long length) {
  // The reply read here must be this query's own.
  if (sent_queries_unread(handle) > 0) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  if (vexdb_send_query(handle, query, length)) return 1;
  return vexdb_read_query_result(handle);
}

int vexdb_query(VEXDB *handle, const char *query) {
  return vexdb_real_query(handle, query,
                          static_cast<unsigned long>(strlen(query)));
}

VEXDB_RES *vexdb_list_dbs(VEXDB *handle, const char *wild) {
  return listing(handle, "show databases", wild);
}

VEXDB_RES *vexdb_list_tables(VEXDB *handle, const char *wild) {
  return listing(handle, "show tables", wild);
}

VEXDB_FIELD *cli_list_fields(VEXDB *handle) {
  free_old_query(handle);
  VEXDB_DATA *definitions = cli_read_rows(
      handle, nullptr, column_definition_values(handle->server_capabilities, true));
  if (definitions == nullptr) return nullptr;
  handle->field_count = static_cast<unsigned int>(definitions->rows);
  VEXDB_FIELD *fields =
      unpack_fields(handle, definitions->data, &handle->field_alloc,
                    handle->field_count, true, handle->server_capabilities);
  free_rows(definitions);
  return fields;
}

VEXDB_RES *vexdb_list_fields(VEXDB *handle, const char *table,
                             const char *wild) {
  unsigned char argument[2 * FIELD_LIST_NAME_MAX + 1];
  size_t table_length = strnlen(table, FIELD_LIST_NAME_MAX);
  size_t wild_length = wild ? strnlen(wild, FIELD_LIST_NAME_MAX) : 0;
  memcpy(argument, table, table_length);
  argument[table_length] = '\0';
  if (wild_length) memcpy(argument + table_length + 1, wild, wild_length);
  if (simple_command(handle, COM_FIELD_LIST, argument,
                     table_length + 1 + wild_length, 1))
    return nullptr;
  VEXDB_FIELD *fields = handle->methods->list_fields(handle);
  if (fields == nullptr) return nullptr;
  VEXDB_RES *res = cli_new_result(handle);
  if (res == nullptr) return nullptr;
  handle->fields = fields;
  cli_take_metadata(handle, res);
  res->eof = 1;
  return res;
}

VEXDB_RES *vexdb_list_processes(VEXDB *handle) {
  if (simple_command(handle, COM_PROCESS_INFO, nullptr, 0, 0)) return nullptr;
  free_old_query(handle);
  unsigned char *pos = handle->net.read_pos;
  bool malformed = false;
  uint64_t count = net_field_length_ll_safe(handle, &pos, handle->packet_length,
                                            &malformed);
  if (malformed || cli_read_result_metadata(handle, count)) return nullptr;
  return vexdb_store_result(handle);
}

int vexdb_ping(VEXDB *handle) {
  return simple_command(handle, COM_PING, nullptr, 0, 0);
}

const char *cli_read_statistics(VEXDB *handle) {
  if (handle->net.read_pos[0] == '\0') {
    set_vexdb_error(handle, CR_WRONG_HOST_INFO, unknown_sqlstate);
    return handle->net.last_error;
  }
  return reinterpret_cast<const char *>(handle->net.read_pos);
}

const char *vexdb_stat(VEXDB *handle) {
  if (simple_command(handle, COM_STATISTICS, nullptr, 0, 0))
    return handle->net.last_error;
  return handle->methods->read_statistics(handle);
}

int vexdb_kill(VEXDB *handle, unsigned long pid) {
  if (pid > UINT32_MAX) return CR_INVALID_CONN_HANDLE;
  unsigned char buffer[4];
  int4store(buffer, static_cast<uint32>(pid));
  return simple_command(handle, COM_PROCESS_KILL, buffer, sizeof(buffer), 0);
}

int vexdb_refresh(VEXDB *handle, unsigned int refresh_options) {
  unsigned char option = static_cast<unsigned char>(refresh_options & 0xFF);
  return simple_command(handle, COM_REFRESH, &option, 1, 0);
}

int vexdb_shutdown(VEXDB *handle, unsigned int shutdown_level) {
  if (vexdb_get_server_version(handle) > SHUTDOWN_STATEMENT_VERSION)
    return vexdb_query(handle, "shutdown");
  unsigned char level = static_cast<unsigned char>(shutdown_level);
  return simple_command(handle, COM_SHUTDOWN, &level, 1, 0);
}

int vexdb_dump_debug_info(VEXDB *handle) {
  return simple_command(handle, COM_DEBUG, nullptr, 0, 0);
}

int vexdb_set_server_option(VEXDB *handle, unsigned int option) {
  unsigned char buffer[2];
  int2store(buffer, static_cast<uint16>(option));
  return simple_command(handle, COM_SET_OPTION, buffer, sizeof(buffer), 0);
}

int vexdb_reset_connection(VEXDB *handle) {
  if (simple_command(handle, COM_RESET_CONNECTION, nullptr, 0, 0)) return 1;
  handle->stmts = nullptr;
  handle->insert_id = 0;
  handle->affected_rows = NO_AFFECTED_ROWS;
  free_old_query(handle);
  handle->status = VEXDB_STATUS_READY;
  return 0;
}

zq_bool vexdb_autocommit(VEXDB *handle, zq_bool auto_mode) {
  return vexdb_query(handle, auto_mode ? "set autocommit=1"
                                      : "set autocommit=0") != 0;
}

zq_bool vexdb_commit(VEXDB *handle) {
  return vexdb_query(handle, "commit") != 0;
}

zq_bool vexdb_rollback(VEXDB *handle) {
  return vexdb_query(handle, "rollback") != 0;
}

int cli_read_change_user_result(VEXDB *handle) {
  return static_cast<int>(cli_safe_read(handle, nullptr));
}

const st_vexdb_methods client_methods = {
    cli_read_query_result,
    cli_advanced_command,
    cli_read_rows,
    cli_use_result,
    cli_fetch_lengths,
    cli_flush_use_result,
    cli_read_change_user_result,
    cli_list_fields,
    nullptr,  // read_prepare_result
    nullptr,  // stmt_execute
    nullptr,  // read_binary_rows
    nullptr,  // unbuffered_fetch
    nullptr,  // free_embedded_thd
    cli_read_statistics,
    cli_read_query_result,  // next_result
    nullptr,  // read_rows_from_cursor
    free_rows,
};

unsigned long vexdb_get_server_version(VEXDB *handle) {
  if (handle->server_version == nullptr) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 0;
  }
  // Up to three dot-separated decimal parts; a suffix after the last digit
  // ("5.7.32-log") is ignored.
  unsigned long parts[3] = {0, 0, 0};
  const char *pos = handle->server_version;
  for (unsigned long &part : parts) {
    char *end;
    part = strtoul(pos, &end, 10);
    if (*end != '.') break;
    pos = end + 1;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}
