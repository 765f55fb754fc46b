/*
  Compressed framing of the packet layer.

  Each block the packet layer sends (a flushed buffer, or a large piece
  written straight from the caller) travels as one compressed packet: a
  3-byte payload length, a sequence byte, a 3-byte uncompressed length (0
  when the payload is stored raw) and a zlib stream or the raw bytes.  The
  uncompressed contents are ordinary packets with 4-byte headers, so a
  logical packet may span several compressed packets and one compressed
  packet may hold several logical packets; the reader keeps decompressed
  bytes that belong to later packets in the buffer between calls.
*/
#include <zlib.h>

#include <cstring>
#include <vector>

#include "net_priv.h"
#include "vexdb_net.h"
#include "vexdb_pack.h"
#include "zq_alloc.h"
#include "zq_assert.h"

namespace {

constexpr PSI_memory_key key_memory_compress = 0;

// Room zlib may need to compress len bytes: a stored stream grows a little.
size_t compress_bound(size_t len) { return len * 120 / 100 + 12; }

// Moves the bytes [from, *buf_length) of buff to the start and adjusts the
// offsets that point into them.
void move_to_front(uchar *buff, size_t from, size_t *buf_length, size_t *start_of_packet) {
  if (from == 0) return;
  std::memmove(buff, buff + from, *buf_length - from);
  *buf_length -= from;
  *start_of_packet -= from;
}

// Reads the payload of length bytes of the compressed packet whose header
// was just read and leaves its uncompressed contents at to, with *complen
// (the header's uncompressed length, 0 for a payload stored raw) set to
// their length.  A compressed payload is read into a scratch block kept per
// thread and inflated straight into the buffer, so the contents are copied
// once and reading allocates nothing once the block has grown.
bool read_compressed_payload(NET *net, uchar *to, size_t length, size_t *complen) {
  if (*complen == 0) {
    *complen = length;
    return length > 0 && net_read_payload(net, to, length);
  }
  thread_local std::vector<uchar> scratch;
  if (scratch.size() < length) scratch.resize(length);
  if (length > 0 && net_read_payload(net, scratch.data(), length)) return true;
  uLongf out_len = *complen;
  if (uncompress(to, &out_len, scratch.data(), length) != Z_OK) {
    net->error = NET_ERROR_UNUSABLE;
    net->last_errno = ER_NET_UNCOMPRESS_ERROR;
    return true;
  }
  *complen = out_len;
  return false;
}

}  // namespace

bool net_compressed_length_plausible(size_t length, size_t complen) {
  // Deflate turns at most 1 bit into one 258-byte match, so no stream
  // grows by more than 1032 times its size.
  constexpr size_t zlib_max_ratio = 1032;
  return complen == 0 || complen / zlib_max_ratio <= length;
}

uchar *zq_compress_alloc(const uchar *packet, size_t *len, size_t *complen) {
  uLongf out_len = compress_bound(*len);
  auto *out = static_cast<uchar *>(zq_malloc(key_memory_compress, out_len, 0));
  if (out == nullptr) return nullptr;
  if (compress(out, &out_len, packet, *len) != Z_OK || out_len >= *len) {
    zq_free(out);
    return nullptr;
  }
  *complen = *len;
  *len = out_len;
  return out;
}

zq_bool zq_compress(uchar *packet, size_t *len, size_t *complen) {
  if (*len < MIN_COMPRESS_LENGTH) {
    *complen = 0;
    return false;
  }
  size_t original = *len;
  uchar *compressed = zq_compress_alloc(packet, len, complen);
  if (compressed == nullptr) {
    *len = original;
    return true;
  }
  std::memcpy(packet, compressed, *len);
  zq_free(compressed);
  return false;
}

zq_bool zq_uncompress(uchar *packet, size_t len, size_t *complen) {
  if (*complen == 0) {
    *complen = len;
    return false;
  }
  // One scratch block per thread, kept between calls, so that reading a
  // compressed stream does not allocate per packet once it has grown.
  thread_local std::vector<uchar> scratch;
  if (scratch.size() < *complen) scratch.resize(*complen);
  uLongf out_len = *complen;
  if (uncompress(scratch.data(), &out_len, packet, len) != Z_OK) return true;
  std::memcpy(packet, scratch.data(), out_len);
  *complen = out_len;
  return false;
}

uchar *net_compress_block(NET *net, const uchar *data, size_t *len) {
  // Both lengths of the header have three bytes; the writer never
  // collects a larger block.
  ZQ_ASSERT(*len <= MAX_PACKET_LENGTH);
  constexpr size_t header_size = NET_HEADER_SIZE + COMP_HEADER_SIZE;
  auto *block = static_cast<uchar *>(zq_malloc(key_memory_compress, *len + header_size, 0));
  if (block == nullptr) return nullptr;
  if (*len > 0) std::memcpy(block + header_size, data, *len);

  size_t payload = *len;
  size_t complen = 0;
  if (zq_compress(block + header_size, &payload, &complen)) complen = 0;
  int3store(block, static_cast<uint32>(payload));
  block[3] = static_cast<uchar>(net->compress_pkt_nr++);
  int3store(block + NET_HEADER_SIZE, static_cast<uint32>(complen));
  *len = payload + header_size;
  return block;
}

unsigned long net_read_compressed(NET *net) {
  // Decompressed bytes held in buff are [0, buf_length); the logical packet
  // under construction starts at first_packet_offset and the next piece to
  // look at at start_of_packet.
  size_t buf_length = 0;
  size_t first_packet_offset = 0;
  size_t start_of_packet = 0;
  if (net->remain_in_buf > 0) {
    buf_length = net->buf_length;
    first_packet_offset = start_of_packet = buf_length - net->remain_in_buf;
    net->buff[start_of_packet] = static_cast<uchar>(net->save_char);
  }
  const unsigned long saved_where_b = net->where_b;
  bool continued = false;  // the previous piece had length 0xFFFFFF

  for (;;) {
    const size_t available = buf_length - start_of_packet;
    if (available >= NET_HEADER_SIZE) {
      uchar *piece = net->buff + start_of_packet;
      const size_t piece_length = uint3korr(piece);
      if (available >= NET_HEADER_SIZE + piece_length) {
        if (continued) {
          // Join the payloads: drop this piece's header.
          std::memmove(piece, piece + NET_HEADER_SIZE, available - NET_HEADER_SIZE);
          buf_length -= NET_HEADER_SIZE;
          start_of_packet += piece_length;
        } else {
          start_of_packet += NET_HEADER_SIZE + piece_length;
        }
        if (piece_length != MAX_PACKET_LENGTH) break;
        continued = true;
        move_to_front(net->buff, first_packet_offset, &buf_length, &start_of_packet);
        first_packet_offset = 0;
        continue;
      }
    }

    // The piece is incomplete: keep only the unfinished data, at the front,
    // and read the next compressed packet behind it.
    move_to_front(net->buff, first_packet_offset, &buf_length, &start_of_packet);
    first_packet_offset = 0;
    net->where_b = buf_length;
    size_t complen = 0;
    const unsigned long packet_length = net_read_header(net, &complen);
    net->where_b = saved_where_b;
    if (packet_length == NET_PACKET_ERROR ||
        read_compressed_payload(net, net->buff + buf_length, packet_length, &complen))
      return NET_PACKET_ERROR;
    buf_length += complen;
  }

  net->read_pos = net->buff + first_packet_offset + NET_HEADER_SIZE;
  const unsigned long length = start_of_packet - first_packet_offset - NET_HEADER_SIZE;
  net->save_char = static_cast<char>(net->buff[start_of_packet]);
  net->buff[start_of_packet] = '\0';
  net->remain_in_buf = buf_length - start_of_packet;
  net->buf_length = buf_length;
  return length;
}
