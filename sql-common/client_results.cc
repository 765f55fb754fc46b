/*
  Results of a statement: reading the first reply (OK, or the metadata of a
  result set), storing or streaming the rows, fetching, freeing, draining
  what the caller did not read, and following multiple results.

  The handle's status guards the connection: VEXDB_STATUS_GET_RESULT while
  metadata waits for vexdb_store_result()/vexdb_use_result(), and
  VEXDB_STATUS_USE_RESULT while a row-by-row result still has rows on the
  wire.  A command in any other state than ready fails with 2014.
*/
#include <cstring>

#include "client_priv.h"
#include "zq_assert.h"

namespace {

// Declines a server request to send a local file: an empty packet tells
// the server that no data follows.  Reading files named by the peer would
// let any server read the client's files.
bool decline_local_file(VEXDB *handle) {
  NET *net = &handle->net;
  // The pointer only has to be valid: the length passed is 0, so this byte is not sent.
  static const unsigned char no_data[1] = {0};
  // Without the flush the empty packet could stay in the write buffer while the client waits for
  // the server's answer. If either step fails, the connection is closed first and the error
  // recorded after that.
  if (zq_net_write(net, no_data, 0) || net_flush(net)) {
    end_server(handle);
    set_vexdb_error(handle, CR_SERVER_LOST, unknown_sqlstate);
    return false;
  }
  return true;
}

}  // namespace

// One block holds the record and, right behind it, one length per column, so a single zq_free()
// releases both: with 3 columns and 8-byte longs, 24 bytes follow the record. The zero fill
// matters as well, since fetching and freeing branch on data, handle and eof. The handle's
// field_count must be set before the call.
VEXDB_RES *cli_new_result(VEXDB *handle) {
  auto *res = static_cast<VEXDB_RES *>(zq_malloc(
      key_memory_vexdb,
      sizeof(VEXDB_RES) + sizeof(unsigned long) * handle->field_count,
      ZQ_ZERO_FILL));
  if (res == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  res->lengths = reinterpret_cast<unsigned long *>(res + 1);
  res->methods = handle->methods;
  res->field_count = handle->field_count;
  return res;
}

void cli_take_metadata(VEXDB *handle, VEXDB_RES *res) {
  // The arena is copied by value, so for a moment both records refer to the same blocks. The
  // handle then gets a fresh arena; otherwise free_old_query() would free the definitions that res
  // now owns.
  res->fields = handle->fields;
  res->field_alloc = handle->field_alloc;
  handle->fields = nullptr;
  init_alloc_root(key_memory_vexdb, &handle->field_alloc, RESULT_ARENA_BLOCK,
                  0);
}

namespace {

// Null fields mean that no result set is waiting. That returns false without recording an error,
// so a caller can tell a statement without rows from a failure.
bool check_pending_result(VEXDB *handle) {
  if (handle->fields == nullptr) return false;
  if (handle->status != VEXDB_STATUS_GET_RESULT) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return false;
  }
  return true;
}

// Ends a row-by-row result: no more rows will be read for it.
void end_row_by_row(VEXDB_RES *res) {
  VEXDB *handle = res->handle;
  // eof has to be set whenever the handle pointer is cleared, because the fetch functions test eof
  // before they follow the pointer.
  res->eof = 1;
  handle->status = VEXDB_STATUS_READY;
  // The owner may be another result by now, so only this result's own entry is withdrawn.
  if (handle->unbuffered_fetch_owner == &res->unbuffered_fetch_cancelled)
    handle->unbuffered_fetch_owner = nullptr;
  res->handle = nullptr;
}

}  // namespace

void free_old_query(VEXDB *handle) {
  // The column definitions live in this arena, so the fields pointer is stale from here on and is
  // cleared below.
  free_root(&handle->field_alloc, ZQ_FLAGS_NONE);
  init_alloc_root(key_memory_vexdb, &handle->field_alloc, RESULT_ARENA_BLOCK,
                  0);
  handle->fields = nullptr;
  handle->field_count = 0;
  handle->warning_count = 0;
  handle->info = nullptr;
}

// The number at the front of the reply decides: 0 is an OK packet, LENENC_NULL a request for a
// local file, and any other value the column count. With a count of 3, three definitions are read
// and the result set is left waiting.
zq_bool cli_read_query_result(VEXDB *handle) {
  unsigned long length = cli_safe_read(handle, nullptr);
  if (length == NET_PACKET_ERROR) return 1;
  free_old_query(handle);

  for (;;) {
    unsigned char *pos = handle->net.read_pos;
    bool malformed = false;
    uint64_t count = net_field_length_ll_safe(handle, &pos, length, &malformed);
    if (malformed) return 1;
    if (count == 0) return read_ok_ex(handle, length);
    if (count != LENENC_NULL) {
      // The column count carries no status, so with autocommit off the handle itself notes that a
      // transaction is open.
      if (!(handle->server_status & STATUS_AUTOCOMMIT))
        handle->server_status |= STATUS_IN_TRANS;
      return cli_read_result_metadata(handle, count);
    }
    // A request to send a local file.
    if (!(handle->options.client_flag & CAP_LOCAL_FILES)) {
      // The server may ask for a file only if the client offered CAP_LOCAL_FILES, so without it
      // the request breaks the protocol.
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return 1;
    }
    if (sent_queries_unread(handle) > 0) {
      // The queries sent ahead are already where the server now expects
      // the file: no answer can come in its place.  The connection ends.
      end_server(handle);
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return 1;
    }
    if (!decline_local_file(handle)) return 1;
    // What follows the empty packet is the statement's actual reply, so it goes round the loop and
    // is judged like the first one.
    length = cli_safe_read(handle, nullptr);
    if (length == NET_PACKET_ERROR) return 1;
  }
}

zq_bool vexdb_read_query_result(VEXDB *handle) {
  if (handle->methods == nullptr) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  // This has to precede the read, because it sets the sequence number that the reply of the oldest
  // query sent ahead will carry.
  if (start_sent_reply(handle)) return 1;
  return handle->methods->read_query_result(handle);
}

VEXDB_RES *vexdb_store_result(VEXDB *handle) {
  if (!check_pending_result(handle)) return nullptr;
  handle->status = VEXDB_STATUS_READY;
  VEXDB_RES *res = cli_new_result(handle);
  if (res == nullptr) return nullptr;
  res->eof = 1;
  // The rows are read with the handle's definitions, so the metadata moves to res only afterwards.
  // If reading fails, res owns nothing beyond its own block and zq_free() is enough.
  res->data =
      handle->methods->read_rows(handle, handle->fields, handle->field_count);
  if (res->data == nullptr) {
    zq_free(res);
    return nullptr;
  }
  res->row_count = res->data->rows;
  handle->affected_rows = res->row_count;
  res->data_cursor = res->data->data;
  cli_take_metadata(handle, res);
  handle->unbuffered_fetch_owner = nullptr;
  return res;
}

VEXDB_RES *cli_use_result(VEXDB *handle) {
  if (!check_pending_result(handle)) return nullptr;
  VEXDB_RES *res = cli_new_result(handle);
  if (res == nullptr) return nullptr;
  // The array has one slot more than there are columns, as read_one_row() requires. It is reused
  // for each row, so the pointers of a row last only until the next fetch.
  res->row = static_cast<VEXDB_ROW>(zq_malloc(
      key_memory_vexdb, sizeof(char *) * (handle->field_count + 1), 0));
  if (res->row == nullptr) {
    zq_free(res);
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  // Metadata and status are untouched up to here, so after a failed allocation the result is still
  // pending.
  cli_take_metadata(handle, res);
  res->handle = handle;
  res->current_field = 0;
  // Through this pointer, vexdb_free_result() on another result can raise the flag of this one
  // after draining its rows.
  handle->unbuffered_fetch_owner = &res->unbuffered_fetch_cancelled;
  handle->status = VEXDB_STATUS_USE_RESULT;
  return res;
}

VEXDB_RES *vexdb_use_result(VEXDB *handle) {
  if (handle->methods == nullptr) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return nullptr;
  }
  return handle->methods->use_result(handle);
}

VEXDB_ROW vexdb_fetch_row(VEXDB_RES *res) {
  // A stored result walks its list without using the connection. A null cursor means the end, or
  // an empty result from the start.
  if (res->data != nullptr) {
    if (res->data_cursor == nullptr) {
      res->current_row = nullptr;
      return nullptr;
    }
    VEXDB_ROW row = res->data_cursor->data;
    res->data_cursor = res->data_cursor->next;
    return res->current_row = row;
  }
  if (res->eof) return nullptr;
  VEXDB *handle = res->handle;
  // The stream was ended by something else, so nothing may be read for this result. The flag tells
  // a cancelled fetch from a call out of order.
  if (handle->status != VEXDB_STATUS_USE_RESULT) {
    set_vexdb_error(handle,
                    res->unbuffered_fetch_cancelled ? CR_FETCH_CANCELED
                                                    : CR_COMMANDS_OUT_OF_SYNC,
                    unknown_sqlstate);
  } else if (read_one_row(handle, res->field_count, res->row, res->lengths) ==
             0) {
    res->row_count++;
    return res->current_row = res->row;
  }
  // The end of the rows and a failure both arrive here and both return null; the caller tells them
  // apart by the handle's error.
  end_row_by_row(res);
  return nullptr;
}

int vexdb_fetch_row_packet(VEXDB_RES *res, const unsigned char **packet,
                           unsigned long *length) {
  ZQ_ASSERT(res->data == nullptr);
  if (res->eof) return 1;
  VEXDB *handle = res->handle;
  // The row is handed out undecoded, so vexdb_fetch_lengths() must not go on reporting an earlier
  // one.
  res->current_row = nullptr;
  // This value remains for the out-of-sync case; otherwise read_row_packet() replaces it.
  int status = -1;
  if (handle->status != VEXDB_STATUS_USE_RESULT) {
    set_vexdb_error(handle,
                    res->unbuffered_fetch_cancelled ? CR_FETCH_CANCELED
                                                    : CR_COMMANDS_OUT_OF_SYNC,
                    unknown_sqlstate);
  } else {
    unsigned char *at;
    status = read_row_packet(handle, &at, length);
    if (status == 0) {
      res->row_count++;
      *packet = at;
      return 0;
    }
  }
  end_row_by_row(res);
  return status;
}

size_t vexdb_fetch_row_packets(VEXDB_RES *res, unsigned char *to, size_t room,
                               unsigned long *rows) {
  ZQ_ASSERT(res->data == nullptr);
  *rows = 0;
  // eof is tested first because the handle pointer is null once the result has ended. A wrong
  // status records no error here; the next vexdb_fetch_row_packet() reports it.
  if (res->eof || res->handle->status != VEXDB_STATUS_USE_RESULT) return 0;
  NET *net = &res->handle->net;
  size_t used = 0;
  const unsigned char *packet;
  // A packet whose first byte begins a value is a row; the end of the
  // rows, an error and a packet not yet whole go the way of every packet.
  while (room - used >= VEXDB_ROW_RECORD_SLACK) {
    // The loop condition keeps this subtraction from wrapping below zero. With 1000 bytes of room
    // and 300 used, a packet may have at most 700 bytes less the slack.
    const unsigned long length = zq_net_take_in_place(net, END_OF_DATA_MARKER,
                                                      room - used - VEXDB_ROW_RECORD_SLACK, &packet);
    if (!length) break;
    used += vexdb_put_row_record(to + used, packet, length);
    ++*rows;
  }
  res->row_count += *rows;
  return used;
}

// Decoding needs no handle, so a malformed row comes back as an error number, which
// vexdb_set_row_error() can then record.
unsigned int vexdb_unpack_row(unsigned char *packet, unsigned long length,
                              unsigned int columns, VEXDB_ROW row,
                              unsigned long *lengths) {
  return unpack_row(packet, length, columns, row, lengths);
}

void vexdb_set_row_error(VEXDB *handle, unsigned int error) {
  ZQ_ASSERT(error == CR_UNKNOWN_ERROR || error == CR_MALFORMED_PACKET);
  set_vexdb_error(handle, error, unknown_sqlstate);
}

unsigned long *vexdb_fetch_lengths(VEXDB_RES *res) {
  if (res->current_row == nullptr) return nullptr;
  // read_one_row() has already filled in the lengths of a row read off the wire; those of a stored
  // row are worked out only now.
  if (res->data != nullptr)
    res->methods->fetch_lengths(res->lengths, res->current_row,
                                res->field_count);
  return res->lengths;
}

void vexdb_free_result(VEXDB_RES *res) {
  if (res == nullptr) return;
  // The pointer is set only while a row-by-row result has not ended, so stored and finished
  // results skip the connection.
  if (VEXDB *handle = res->handle) {
    if (handle->unbuffered_fetch_owner == &res->unbuffered_fetch_cancelled)
      handle->unbuffered_fetch_owner = nullptr;
    if (handle->status == VEXDB_STATUS_USE_RESULT) {
      // Unread rows would otherwise be taken for the reply to the next command. The 0 drains this
      // result alone and leaves further ones to vexdb_next_result().
      handle->methods->flush_use_result(handle, 0);
      handle->status = VEXDB_STATUS_READY;
      // This result's entry was withdrawn above, so an owner found here is another result whose
      // rows have just been drained. Its next fetch fails with CR_FETCH_CANCELED.
      if (handle->unbuffered_fetch_owner != nullptr)
        *handle->unbuffered_fetch_owner = 1;
    }
  }
  free_rows(res->data);
  free_root(&res->field_alloc, ZQ_FLAGS_NONE);
  zq_free(res->row);
  zq_free(res);
}

bool flush_one_result(VEXDB *handle) {
  bool is_data_packet;
  unsigned long length;
  // A first byte of 0 does not end the loop: among rows it is an empty first value, not an OK
  // packet.
  do {
    length = cli_safe_read(handle, &is_data_packet);
    if (length == NET_PACKET_ERROR) return true;
  } while (handle->net.read_pos[0] == 0 || is_data_packet);
  return (handle->server_capabilities & CAP_PROTOCOL_41) &&
         read_end_of_rows(handle, length);
}

void cli_flush_use_result(VEXDB *handle, zq_bool flush_all_results) {
  if (flush_one_result(handle) || !flush_all_results) return;
  bool deprecate_eof = handle->server_capabilities & CAP_DEPRECATE_EOF;
  while (handle->server_status & STATUS_MORE_RESULTS) {
    unsigned long length = cli_safe_read(handle, nullptr);
    if (length == NET_PACKET_ERROR) return;
    unsigned char *pos = handle->net.read_pos;
    // A statement without a result set: its OK packet carries the status
    // that tells whether more results follow.
    if (pos[0] == 0 || (deprecate_eof && pos[0] == END_OF_DATA_MARKER &&
                        length < MAX_PACKET_LENGTH)) {
      // This refreshes server_status, so the loop condition sees whether another result follows.
      if (read_ok_ex(handle, length)) return;
      continue;
    }
    // Without EOF packets nothing separates the definitions from the rows, so they are counted
    // off: 3 columns mean 3 packets. Otherwise the first flush stops at the EOF behind the
    // definitions and the second at the end of the rows.
    if (deprecate_eof) {
      bool malformed = false;
      uint64_t count = net_field_length_ll_safe(handle, &pos, length, &malformed);
      if (malformed || count > UINT32_MAX) return;
      MEM_ROOT scratch;
      init_alloc_root(key_memory_vexdb, &scratch, RESULT_ARENA_BLOCK, 0);
      VEXDB_FIELD *fields = cli_read_metadata_ex(
          handle, &scratch, static_cast<unsigned long>(count),
          column_definition_values(handle->server_capabilities, false));
      // The definitions were read only to get past them. Afterwards fields is compared with null
      // but not followed.
      free_root(&scratch, ZQ_FLAGS_NONE);
      if (fields == nullptr) return;
    } else if (flush_one_result(handle)) {
      return;
    }
    if (flush_one_result(handle)) return;
  }
}

// Returns 0 when a further result was begun, -1 when there is none and 1 on error. A result that
// is pending or still being read row by row has to be finished first.
int vexdb_next_result(VEXDB *handle) {
  if (handle->status != VEXDB_STATUS_READY) {
    set_vexdb_error(handle, CR_COMMANDS_OUT_OF_SYNC, unknown_sqlstate);
    return 1;
  }
  net_clear_error(&handle->net);
  handle->affected_rows = ~static_cast<uint64_t>(0);
  if (handle->server_status & STATUS_MORE_RESULTS)
    return handle->methods->next_result(handle) ? 1 : 0;
  return -1;
}
