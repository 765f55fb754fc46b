/*
  Reading the rows and column definitions of a text-protocol result.

  read_one_row() is the row-by-row path: it leaves the values where they
  arrived in the receive buffer, NUL-terminates each by overwriting the
  length byte that follows it, and fills the caller's pointer and length
  arrays, so a row costs no allocation and no copy.  cli_read_rows() stores
  a whole result: each row becomes one arena block holding its pointer
  array and a copy of its values.  Column definitions are rows of a fixed
  number of values, decoded by unpack_field().
*/
#include <cstring>

#include "client_priv.h"
#include "zq_assert.h"

namespace {

// The fixed block of a long-layout column definition.
constexpr size_t FIELD_BLOCK_LENGTH = 12;
// Column definitions the field array first has room for.
constexpr unsigned long FIELD_ARRAY_FIRST = 64;

// True when a length-encoded integer starts at pos and lies wholly before
// end.
bool length_fits(const unsigned char *pos, const unsigned char *end) {
  return pos < end &&
         net_field_length_size(pos) <= static_cast<size_t>(end - pos);
}

// Reads the length prefix of a value at *pos, which lies before end, and
// steps past it.  Returns false when the value would not end inside the
// packet: a length past the end, or the 8-byte form of a length no packet
// holds.  *is_null tells a NULL marker.
bool read_value_length(unsigned char **pos, const unsigned char *end,
                       unsigned long *length, bool *is_null) {
  *is_null = **pos == LENENC_NULL_MARKER;
  if (*is_null) {
    ++*pos;
    *length = 0;
    return true;
  }
  *length = net_field_length(pos);
  return *length != LENENC_NULL &&
         *length <= static_cast<unsigned long>(end - *pos);
}

bool is_numeric_type(enum_field_types type) {
  switch (type) {
    case VEXDB_TYPE_DECIMAL:
    case VEXDB_TYPE_TINY:
    case VEXDB_TYPE_SHORT:
    case VEXDB_TYPE_LONG:
    case VEXDB_TYPE_FLOAT:
    case VEXDB_TYPE_DOUBLE:
    case VEXDB_TYPE_NULL:
    case VEXDB_TYPE_LONGLONG:
    case VEXDB_TYPE_INT24:
    case VEXDB_TYPE_YEAR:
    case VEXDB_TYPE_NEWDECIMAL:
      return true;
    default:
      return false;
  }
}

// An arena copy of a metadata text; a NULL value becomes "".
char *copy_text(MEM_ROOT *alloc, const char *value, unsigned long length,
                unsigned int *length_out) {
  if (value == nullptr) length = 0;
  if (length_out != nullptr) *length_out = static_cast<unsigned int>(length);
  return strmake_root(alloc, value != nullptr ? value : "", length);
}

}  // namespace

bool read_end_of_rows(VEXDB *handle, unsigned long length) {
  const unsigned char *pos = handle->net.read_pos;
  if (handle->server_capabilities & CAP_DEPRECATE_EOF) {
    if (length > 1) return read_ok_ex(handle, length);
  } else if (length >= EOF_PACKET_LENGTH) {
    handle->warning_count = uint2korr(pos + 1);
    handle->server_status = uint2korr(pos + 3);
  } else if (length > 1) {
    // Counters cut short: the status bits that tell whether more follows
    // are unknown.
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return true;
  }
  return false;
}

unsigned int unpack_row(unsigned char *pos, unsigned long length, unsigned int columns,
                        VEXDB_ROW row, unsigned long *lengths) {
  // The terminators are written behind the values read: without a value
  // there would be nothing to write behind.
  ZQ_ASSERT(columns > 0);
  unsigned char *end = pos + length;
  unsigned char *previous_end = nullptr;
  for (unsigned int i = 0; i < columns; i++) {
    unsigned long value_length;
    bool is_null = false;
    // A value must end inside its packet: its terminator is written right
    // behind it.  A length that does not fit is an error, never a shorter
    // value.  The common case, a length of one byte, skips the general
    // decoding.
    if (pos < end && *pos < LENENC_NULL_MARKER) {
      value_length = *pos++;
      if (value_length > static_cast<unsigned long>(end - pos)) return CR_UNKNOWN_ERROR;
    } else if (!length_fits(pos, end) ||
               !read_value_length(&pos, end, &value_length, &is_null)) {
      return CR_UNKNOWN_ERROR;
    }
    if (is_null) {
      row[i] = nullptr;
      lengths[i] = 0;
    } else {
      row[i] = reinterpret_cast<char *>(pos);
      lengths[i] = value_length;
      pos += value_length;
    }
    // The length byte just read is no longer needed: it terminates the
    // value before it.
    if (previous_end != nullptr) *previous_end = '\0';
    previous_end = pos;
  }
  // Bytes after the last value: the row has more values than the result
  // has columns.
  if (pos != end) return CR_MALFORMED_PACKET;
  row[columns] = reinterpret_cast<char *>(previous_end) + 1;
  // At the end of the packet this is the byte of room behind it.
  *previous_end = '\0';
  return 0;
}

int read_row_packet(VEXDB *handle, unsigned char **packet, unsigned long *length) {
  bool is_data_packet;
  *length = cli_safe_read(handle, &is_data_packet);
  if (*length == NET_PACKET_ERROR) return -1;
  *packet = handle->net.read_pos;
  if ((*packet)[0] != 0 && !is_data_packet)
    return read_end_of_rows(handle, *length) ? -1 : 1;
  return 0;
}

int read_one_row(VEXDB *handle, unsigned int columns, VEXDB_ROW row,
                 unsigned long *lengths) {
  ZQ_ASSERT(columns > 0);
  unsigned char *packet;
  unsigned long length;
  if (const int status = read_row_packet(handle, &packet, &length)) return status;
  // The reader leaves a terminator behind the packet, so the last value
  // has its room.
  if (const unsigned int error = unpack_row(packet, length, columns, row, lengths)) {
    set_vexdb_error(handle, error, unknown_sqlstate);
    return -1;
  }
  return 0;
}

VEXDB_DATA *cli_read_rows(VEXDB *handle, VEXDB_FIELD *fields,
                          unsigned int columns) {
  bool is_data_packet;
  unsigned long length = cli_safe_read(handle, &is_data_packet);
  if (length == NET_PACKET_ERROR) return nullptr;
  auto *result = static_cast<VEXDB_DATA *>(
      zq_malloc(key_memory_vexdb, sizeof(VEXDB_DATA), ZQ_ZERO_FILL));
  if (result == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  init_alloc_root(key_memory_vexdb, &result->alloc, RESULT_ARENA_BLOCK, 0);
  result->fields = columns;

  VEXDB_ROWS **link = &result->data;
  while (is_data_packet) {
    unsigned char *pos = handle->net.read_pos;
    unsigned char *end = pos + length;
    auto *row =
        static_cast<VEXDB_ROWS *>(alloc_root(&result->alloc, sizeof(VEXDB_ROWS)));
    // Pointer array and values in one block; the values with their
    // terminators never need more room than the packet.
    size_t pointers = (columns + 1) * sizeof(char *);
    char *block = row != nullptr ? static_cast<char *>(
                                       alloc_root(&result->alloc, pointers + length))
                                 : nullptr;
    if (block == nullptr) {
      free_rows(result);
      set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return nullptr;
    }
    result->rows++;
    row->data = reinterpret_cast<VEXDB_ROW>(block);
    row->length = length;
    *link = row;
    link = &row->next;

    char *to = block + pointers;
    char *to_end = to + length;
    for (unsigned int i = 0; i < columns; i++) {
      // Column definitions read for vexdb_list_fields() may end before
      // their optional last value; such a value is NULL.  A result row
      // must carry every value.
      if (pos == end && fields == nullptr) {
        row->data[i] = nullptr;
        continue;
      }
      if (!length_fits(pos, end)) {
        free_rows(result);
        set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
        return nullptr;
      }
      unsigned long value_length;
      bool is_null;
      bool fits = read_value_length(&pos, end, &value_length, &is_null);
      if (fits && is_null) {
        row->data[i] = nullptr;
        continue;
      }
      if (!fits || value_length >= static_cast<unsigned long>(to_end - to)) {
        free_rows(result);
        set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
        return nullptr;
      }
      row->data[i] = to;
      memcpy(to, pos, value_length);
      to[value_length] = '\0';
      to += value_length + 1;
      pos += value_length;
      if (fields != nullptr && fields[i].max_length < value_length)
        fields[i].max_length = value_length;
    }
    row->data[columns] = to;
    if (pos != end) {
      // More values than the result has columns.
      free_rows(result);
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return nullptr;
    }

    length = cli_safe_read(handle, &is_data_packet);
    if (length == NET_PACKET_ERROR) {
      free_rows(result);
      return nullptr;
    }
  }
  *link = nullptr;
  if (read_end_of_rows(handle, length)) {
    free_rows(result);
    return nullptr;
  }
  return result;
}

void free_rows(VEXDB_DATA *cur) {
  if (cur == nullptr) return;
  free_root(&cur->alloc, ZQ_FLAGS_NONE);
  zq_free(cur);
}

void cli_fetch_lengths(unsigned long *to, VEXDB_ROW column,
                       unsigned int field_count) {
  // Values are stored back to back, each followed by a NUL, and the extra
  // slot closes the last one: a value's length is the distance to the
  // next non-null value minus its terminator.
  unsigned long *open_length = nullptr;
  const char *open_start = nullptr;
  for (unsigned int i = 0; i <= field_count; i++) {
    const char *value = column[i];
    if (value == nullptr) {
      to[i] = 0;
      continue;
    }
    if (open_start != nullptr)
      *open_length = static_cast<unsigned long>(value - open_start - 1);
    if (i == field_count) break;
    open_start = value;
    open_length = &to[i];
  }
}

unsigned int column_definition_values(unsigned long server_capabilities,
                                      bool default_value) {
  return ((server_capabilities & CAP_PROTOCOL_41) ? 7 : 5) +
         (default_value ? 1 : 0);
}

namespace {

// Decodes a column definition from its values and their exact lengths.
zq_bool decode_field(VEXDB *handle, MEM_ROOT *alloc, bool default_value,
                     unsigned long server_capabilities, char **value,
                     const unsigned long *lengths, VEXDB_FIELD *field) {
  bool long_layout = server_capabilities & CAP_PROTOCOL_41;
  memset(field, 0, sizeof(*field));

  if (long_layout) {
    field->catalog = copy_text(alloc, value[0], lengths[0], &field->catalog_length);
    field->db = copy_text(alloc, value[1], lengths[1], &field->db_length);
    field->table = copy_text(alloc, value[2], lengths[2], &field->table_length);
    field->org_table =
        copy_text(alloc, value[3], lengths[3], &field->org_table_length);
    field->name = copy_text(alloc, value[4], lengths[4], &field->name_length);
    field->org_name =
        copy_text(alloc, value[5], lengths[5], &field->org_name_length);
    if (value[6] == nullptr || lengths[6] != FIELD_BLOCK_LENGTH) {
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return 1;
    }
    const auto *block = reinterpret_cast<const unsigned char *>(value[6]);
    field->charsetnr = uint2korr(block);
    field->length = uint4korr(block + 2);
    field->type = static_cast<enum_field_types>(block[6]);
    field->flags = uint2korr(block + 7);
    field->decimals = block[9];
  } else {
    field->table = copy_text(alloc, value[0], lengths[0], &field->table_length);
    field->org_table = field->table;
    field->org_table_length = field->table_length;
    field->name = copy_text(alloc, value[1], lengths[1], &field->name_length);
    field->db = copy_text(alloc, "", 0, &field->db_length);
    field->catalog = copy_text(alloc, "", 0, &field->catalog_length);
    bool long_flag = server_capabilities & CAP_LONG_FLAG;
    if (value[2] == nullptr || lengths[2] < 3 || value[3] == nullptr ||
        lengths[3] < 1 || value[4] == nullptr ||
        lengths[4] < (long_flag ? 3u : 2u)) {
      set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return 1;
    }
    const auto *flags = reinterpret_cast<const unsigned char *>(value[4]);
    field->length = uint3korr(reinterpret_cast<const unsigned char *>(value[2]));
    field->type = static_cast<enum_field_types>(
        static_cast<unsigned char>(value[3][0]));
    field->flags = long_flag ? uint2korr(flags) : flags[0];
    field->decimals = long_flag ? flags[2] : flags[1];
  }
  if (field->name == nullptr || field->table == nullptr ||
      field->db == nullptr || field->catalog == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  if (is_numeric_type(field->type)) field->flags |= FIELD_IS_NUMERIC;
  const unsigned int def_index =
      column_definition_values(server_capabilities, false);
  if (default_value && value[def_index] != nullptr)
    field->def = copy_text(alloc, value[def_index], lengths[def_index],
                           &field->def_length);
  return 0;
}

}  // namespace

zq_bool unpack_field(VEXDB *handle, MEM_ROOT *alloc, bool default_value,
                     unsigned long server_capabilities, VEXDB_ROWS *row,
                     VEXDB_FIELD *field) {
  // A stored row holds its values back to back, so their lengths follow
  // from their positions.
  unsigned long lengths[8];
  cli_fetch_lengths(lengths, row->data,
                    column_definition_values(server_capabilities, default_value));
  return decode_field(handle, alloc, default_value, server_capabilities,
                      row->data, lengths, field);
}

VEXDB_FIELD *unpack_fields(VEXDB *handle, VEXDB_ROWS *data, MEM_ROOT *alloc,
                           unsigned int fields, bool default_value,
                           unsigned long server_capabilities) {
  auto *result = static_cast<VEXDB_FIELD *>(
      alloc_root(alloc, sizeof(VEXDB_FIELD) * (fields ? fields : 1)));
  if (result == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  VEXDB_FIELD *field = result;
  for (VEXDB_ROWS *row = data; row != nullptr; row = row->next, field++)
    if (unpack_field(handle, alloc, default_value, server_capabilities, row,
                     field))
      return nullptr;
  return result;
}

VEXDB_FIELD *cli_read_metadata_ex(VEXDB *handle, MEM_ROOT *alloc,
                                  unsigned long count, unsigned int columns) {
  if (count > SIZE_MAX / sizeof(VEXDB_FIELD)) {
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return nullptr;
  }
  // The array grows with the definitions that actually arrive, so a column
  // count alone, however large, never makes the client reserve memory.
  unsigned long capacity = count < FIELD_ARRAY_FIRST ? count : FIELD_ARRAY_FIRST;
  auto *fields = static_cast<VEXDB_FIELD *>(
      alloc_root(alloc, sizeof(VEXDB_FIELD) * (capacity ? capacity : 1)));
  VEXDB_ROWS row{};
  row.data = static_cast<VEXDB_ROW>(
      alloc_root(alloc, sizeof(char *) * (columns + 1)));
  if (fields == nullptr || row.data == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return nullptr;
  }
  unsigned long lengths[8];
  for (unsigned long i = 0; i < count; i++) {
    int got = read_one_row(handle, columns, row.data, lengths);
    if (got != 0) {
      // The rows ended before every column was described.
      if (got == 1) set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
      return nullptr;
    }
    if (i == capacity) {
      capacity = count - capacity < capacity ? count : 2 * capacity;
      auto *grown =
          static_cast<VEXDB_FIELD *>(alloc_root(alloc, sizeof(VEXDB_FIELD) * capacity));
      if (grown == nullptr) {
        set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
        return nullptr;
      }
      memcpy(grown, fields, sizeof(VEXDB_FIELD) * i);
      fields = grown;
    }
    // The values lie in the receive buffer between their length bytes:
    // use the lengths the reader found.
    if (decode_field(handle, alloc, false, handle->server_capabilities,
                     row.data, lengths, &fields[i]))
      return nullptr;
  }
  if (!(handle->server_capabilities & CAP_DEPRECATE_EOF)) {
    unsigned long length = cli_safe_read(handle, nullptr);
    if (length == NET_PACKET_ERROR) return nullptr;
    const unsigned char *pos = handle->net.read_pos;
    if (pos[0] == END_OF_DATA_MARKER && length >= EOF_PACKET_LENGTH) {
      handle->warning_count = uint2korr(pos + 1);
      handle->server_status = uint2korr(pos + 3);
    }
  }
  return fields;
}

VEXDB_FIELD *cli_read_metadata(VEXDB *handle, unsigned long count,
                               unsigned int columns) {
  return cli_read_metadata_ex(handle, &handle->field_alloc, count, columns);
}

zq_bool cli_read_result_metadata(VEXDB *handle, uint64_t count) {
  if (count > UINT32_MAX) {
    set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
    return 1;
  }
  handle->fields = cli_read_metadata(
      handle, static_cast<unsigned long>(count),
      column_definition_values(handle->server_capabilities, false));
  if (handle->fields == nullptr) {
    free_old_query(handle);
    return 1;
  }
  handle->status = VEXDB_STATUS_GET_RESULT;
  handle->field_count = static_cast<unsigned int>(count);
  return 0;
}
