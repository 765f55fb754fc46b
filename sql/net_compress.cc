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

#include <algorithm>
#include <cstring>
#include <new>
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

// Bytes of a frame's payload read from the socket at a time, and the
// least a refill of the buffer produces.
constexpr size_t INFLATE_INPUT_SIZE = 64 * 1024;
constexpr size_t INFLATE_STEP = 64 * 1024;

}  // namespace

// The compressed packet (frame) being read.  Its contents are produced
// into the packet buffer piece by piece as the packets in it are taken,
// so a frame of 16 MiB costs the buffer no more than the packets do.
struct NET_INFLATE {
  z_stream z;
  bool z_ready;      // z is initialised
  bool active;       // a frame is being read
  bool stored;       // its payload is stored raw
  bool ended;        // its zlib stream has ended
  size_t comp_left;  // bytes of the payload still on the socket
  size_t raw_left;   // bytes of its contents not produced yet
  uchar input[INFLATE_INPUT_SIZE];
};

void net_inflate_end(NET *net) {
  if (net->inflate == nullptr) return;
  if (net->inflate->z_ready) inflateEnd(&net->inflate->z);
  zq_free(net->inflate);
  net->inflate = nullptr;
}

namespace {

bool uncompress_failed(NET *net) {
  net->error = NET_ERROR_UNUSABLE;
  net->last_errno = ER_NET_UNCOMPRESS_ERROR;
  return true;
}

// Reads the header of the next frame and starts it.
bool start_frame(NET *net, NET_INFLATE *f, size_t buf_length) {
  const unsigned long saved_where_b = net->where_b;
  net->where_b = buf_length;
  size_t complen = 0;
  const unsigned long length = net_read_header(net, &complen);
  net->where_b = saved_where_b;
  if (length == NET_PACKET_ERROR) return true;
  f->stored = complen == 0;
  f->comp_left = length;
  f->raw_left = f->stored ? length : complen;
  f->active = f->raw_left > 0;
  f->ended = false;
  if (f->stored) return false;
  f->z.avail_in = 0;
  if (!f->z_ready) {
    f->z = z_stream{};
    if (inflateInit(&f->z) != Z_OK) return uncompress_failed(net);
    f->z_ready = true;
  } else if (inflateReset(&f->z) != Z_OK) {
    return uncompress_failed(net);
  }
  return false;
}

// Inflates into the room z.next_out/avail_out describes until it is full
// or the stream ends, reading the payload from the socket as needed.
bool inflate_some(NET *net, NET_INFLATE *f) {
  while (f->z.avail_out > 0 && !f->ended) {
    if (f->z.avail_in == 0) {
      if (f->comp_left == 0) return uncompress_failed(net);
      const size_t n = std::min(f->comp_left, sizeof(f->input));
      if (net_read_payload(net, f->input, n)) return true;
      f->comp_left -= n;
      f->z.next_in = f->input;
      f->z.avail_in = static_cast<uInt>(n);
    }
    const int ret = inflate(&f->z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END)
      f->ended = true;
    else if (ret != Z_OK)
      return uncompress_failed(net);
  }
  return false;
}

// Produces up to `want` more bytes of the frame's contents (at least
// INFLATE_STEP unless the frame ends first; none when it ends at once) at buff + *buf_length, growing the buffer as
// needed, and starts the next frame first when none is being read.
bool produce(NET *net, size_t want, size_t *buf_length) {
  if (net->inflate == nullptr) {
    net->inflate = static_cast<NET_INFLATE *>(zq_malloc(key_memory_compress, sizeof(NET_INFLATE), 0));
    if (net->inflate == nullptr) {
      net->error = NET_ERROR_UNUSABLE;
      net->last_errno = ER_OUT_OF_RESOURCES;
      return true;
    }
    net->inflate->z_ready = false;
    net->inflate->active = false;
  }
  NET_INFLATE *f = net->inflate;
  while (!f->active)
    if (start_frame(net, f, *buf_length)) return true;
  const size_t step = std::min(f->raw_left, std::max(want, INFLATE_STEP));
  if (*buf_length + step >= net->max_packet && net_realloc(net, *buf_length + step)) return true;
  uchar *to = net->buff + *buf_length;
  if (f->stored) {
    if (net_read_payload(net, to, step)) return true;
    f->comp_left -= step;
    f->raw_left -= step;
    *buf_length += step;
    f->active = f->raw_left > 0;
    return false;
  }
  f->z.next_out = to;
  f->z.avail_out = static_cast<uInt>(step);
  if (inflate_some(net, f)) return true;
  const size_t produced = step - f->z.avail_out;
  f->raw_left -= produced;
  *buf_length += produced;
  if (f->raw_left == 0 && !f->ended) {
    // The header's length is reached: the stream must end here.
    uchar spare;
    f->z.next_out = &spare;
    f->z.avail_out = 1;
    if (inflate_some(net, f) || !f->ended || f->z.avail_out == 0) return uncompress_failed(net);
  }
  if (f->ended) {
    // Contents shorter than the header said are taken as they are; what
    // follows the stream in the payload is passed over.
    while (f->comp_left > 0) {
      const size_t n = std::min(f->comp_left, sizeof(f->input));
      if (net_read_payload(net, f->input, n)) return true;
      f->comp_left -= n;
    }
    f->active = false;
  }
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
  if (scratch.size() < *complen) {
    try {
      scratch.resize(*complen);
    } catch (const std::bad_alloc &) {
      return true;
    }
  }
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
    // and produce more of the frame behind it.
    move_to_front(net->buff, first_packet_offset, &buf_length, &start_of_packet);
    first_packet_offset = 0;
    const size_t missing = available >= NET_HEADER_SIZE
                               ? NET_HEADER_SIZE + uint3korr(net->buff + start_of_packet) - available
                               : NET_HEADER_SIZE - available;
    if (produce(net, missing, &buf_length)) return NET_PACKET_ERROR;
  }

  net->read_pos = net->buff + first_packet_offset + NET_HEADER_SIZE;
  const unsigned long length = start_of_packet - first_packet_offset - NET_HEADER_SIZE;
  net->save_char = static_cast<char>(net->buff[start_of_packet]);
  net->buff[start_of_packet] = '\0';
  net->remain_in_buf = buf_length - start_of_packet;
  net->buf_length = buf_length;
  return length;
}
