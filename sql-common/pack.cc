/*
  Readers and writers of the length-encoded integer and of the string forms
  built on it.  The plain readers trust the packet; the checked readers
  compare against the end of the handle's current packet and are used
  wherever a length sent by the peer decides what is read next.
*/
#include <cstring>

#include "vexdb.h"
#include "vexdb_errmsg.h"
#include "vexdb_pack.h"

namespace {

// First bytes of the multi-byte forms.
constexpr uchar LENENC_2_BYTES = 252;
constexpr uchar LENENC_3_BYTES = 253;

// Largest length written as a single byte.
constexpr uint64 LENENC_1_BYTE_MAX = 250;
// Longest string of the one-byte-length form.
constexpr size_t ONE_BYTE_STRING_MAX = 250;

// Decodes the value at *packet and advances; returns LENENC_NULL as all
// ones of uint64 for the NULL marker.
uint64 read_length(uchar **packet) {
  uchar *pos = *packet;
  switch (pos[0]) {
    case LENENC_NULL_MARKER:
      *packet = pos + 1;
      return ~uint64{0};
    case LENENC_2_BYTES:
      *packet = pos + 3;
      return uint2korr(pos + 1);
    case LENENC_3_BYTES:
      *packet = pos + 4;
      return uint3korr(pos + 1);
    default:
      if (pos[0] < LENENC_NULL_MARKER) {
        *packet = pos + 1;
        return pos[0];
      }
      *packet = pos + 9;
      return uint8korr(pos + 1);
  }
}

// The start of the handle's current packet.
const uchar *packet_start(VEXDB *handle) { return handle->net.read_pos; }

// The peer's lengths do not fit its packet: the caller abandons it.
void set_malformed(VEXDB *handle) {
  set_vexdb_error(handle, CR_MALFORMED_PACKET, unknown_sqlstate);
}

// Bytes left between pos and the end of the current packet; 0 when pos is
// already past the end.
size_t bytes_remaining(VEXDB *handle, const uchar *pos, unsigned long packet_length) {
  const uchar *end = packet_start(handle) + packet_length;
  return pos < end ? static_cast<size_t>(end - pos) : 0;
}

}  // namespace

unsigned long net_field_length(uchar **packet) {
  const bool is_null = **packet == LENENC_NULL_MARKER;
  const uint64 value = read_length(packet);
  return is_null ? LENENC_NULL : static_cast<unsigned long>(static_cast<uint32>(value));
}

uint64 net_field_length_ll(uchar **packet) {
  const bool is_null = **packet == LENENC_NULL_MARKER;
  const uint64 value = read_length(packet);
  return is_null ? uint64{LENENC_NULL} : value;
}

unsigned long net_field_length_checked(uchar **packet, unsigned long max_length) {
  const unsigned long value = net_field_length(packet);
  if (value == LENENC_NULL) return value;
  return value < max_length ? value : max_length;
}

unsigned net_field_length_size(const uchar *pos) {
  if (pos[0] < LENENC_2_BYTES) return 1;
  if (pos[0] == LENENC_2_BYTES) return 3;
  if (pos[0] == LENENC_3_BYTES) return 4;
  return 9;
}

uint64 net_field_length_ll_safe(VEXDB *handle, uchar **packet, unsigned long packet_length,
                                bool *is_error) {
  // The first byte is looked at only when it lies inside the packet.
  const size_t remaining = bytes_remaining(handle, *packet, packet_length);
  if (remaining == 0 || remaining < net_field_length_size(*packet)) {
    set_malformed(handle);
    *is_error = true;
    return 0;
  }
  *is_error = false;
  return net_field_length_ll(packet);
}

zq_bool buffer_check_remaining(VEXDB *handle, const uchar *pos, unsigned long packet_length,
                               size_t bytes_to_read) {
  if (bytes_remaining(handle, pos, packet_length) >= bytes_to_read) return true;
  set_malformed(handle);
  return false;
}

unsigned net_length_size(uint64 length) {
  if (length <= LENENC_1_BYTE_MAX) return 1;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 9;
}

uchar *net_store_length(uchar *packet, uint64 length) {
  switch (net_length_size(length)) {
    case 1:
      *packet = static_cast<uchar>(length);
      return packet + 1;
    case 3:
      packet[0] = LENENC_2_BYTES;
      int2store(packet + 1, static_cast<uint16>(length));
      return packet + 3;
    case 4:
      packet[0] = LENENC_3_BYTES;
      int3store(packet + 1, static_cast<uint32>(length));
      return packet + 4;
    default:
      packet[0] = 254;
      int8store(packet + 1, length);
      return packet + 9;
  }
}

uchar *write_length_encoded_string4(uchar *dest, uchar *dest_end, const uchar *src,
                                    const uchar *src_end) {
  const size_t length = static_cast<size_t>(src_end - src);
  if (dest >= dest_end || static_cast<size_t>(dest_end - dest) <= net_length_size(length) + length)
    return nullptr;
  uchar *to = net_store_length(dest, length);
  if (length > 0) std::memcpy(to, src, length);
  return to + length;
}

uchar *write_string(uchar *dest, uchar *dest_end, const uchar *src, const uchar *src_end) {
  const size_t length = static_cast<size_t>(src_end - src);
  if (length > ONE_BYTE_STRING_MAX) return nullptr;
  if (dest >= dest_end || static_cast<size_t>(dest_end - dest) <= 1 + length) return nullptr;
  *dest++ = static_cast<uchar>(length);
  if (length > 0) std::memcpy(dest, src, length);
  return dest + length;
}
