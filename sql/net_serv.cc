/*
  The packet layer: framing of logical packets into physical packets of at
  most 0xFFFFFF payload bytes, sequence checks, the shared send/receive
  buffer with its growth up to max_packet_size, and the network error
  state.  The compressed framing of net_compress.cc plugs into the same
  entry points when NET::compress is set.

  Reads assemble a logical packet in place: every physical packet is read
  straight into the buffer at its final position, so the payload is copied
  from the transport exactly once.  The buffer grows only on receiving and
  never shrinks, so a connection that has seen its largest packet reads
  without further allocation.
*/
#include <algorithm>
#include <cstring>

#include "net_priv.h"
#include "vexdb_net.h"
#include "vexdb_pack.h"
#include "zq_alloc.h"
#include "zq_assert.h"

namespace {

constexpr PSI_memory_key key_memory_NET_buff = 0;
constexpr size_t VIO_FAILURE = static_cast<size_t>(-1);

// Builds the 4-byte header of a physical packet and advances the counter.
// REQUIRES: length <= MAX_PACKET_LENGTH (three bytes carry it).
void store_header(NET *net, uchar *header, size_t length) {
  ZQ_ASSERT(length <= MAX_PACKET_LENGTH);
  int3store(header, static_cast<uint32>(length));
  header[3] = static_cast<uchar>(net->pkt_nr++);
}

// net_read_header() without the reading state.
unsigned long read_and_check_header(NET *net, size_t *complen) {
  *complen = 0;
  const size_t header_size = NET_HEADER_SIZE + (net->compress ? COMP_HEADER_SIZE : 0);
  if (net_read_raw_loop(net, net->buff + net->where_b, header_size)) return NET_PACKET_ERROR;
  const uchar *header = net->buff + net->where_b;
  if (header[3] != static_cast<uchar>(net->pkt_nr)) return NET_PACKET_ERROR;
  net->compress_pkt_nr = ++net->pkt_nr;
  if (net->compress) *complen = uint3korr(header + NET_HEADER_SIZE);
  const size_t length = uint3korr(header);
  if (length == 0) return 0;

  // The limit applies to what the packet needs in the buffer, whether or
  // not the buffer already has room for it.
  const size_t needed = net->where_b + std::max(length, *complen);
  if (needed >= net->max_packet_size) {
    net->error = NET_ERROR_PACKET_REFUSED;
    net->last_errno = ER_NET_PACKET_TOO_LARGE;
    return NET_PACKET_ERROR;
  }
  if (net->compress && !net_compressed_length_plausible(length, *complen)) {
    net->error = NET_ERROR_UNUSABLE;
    net->last_errno = ER_NET_UNCOMPRESS_ERROR;
    return NET_PACKET_ERROR;
  }
  // A compressed frame is read in pieces (net_compress.cc): the buffer
  // grows only with the packets taken out of it.
  if (!net->compress && needed >= net->max_packet && net_realloc(net, needed))
    return NET_PACKET_ERROR;
  return length;
}

}  // namespace

zq_bool net_read_raw_loop(NET *net, uchar *pos, size_t count) {
  bool eof = false;
  while (count > 0) {
    const size_t got = net->vio->read(net->vio, pos, count);
    if (got == 0) {
      eof = true;
      break;
    }
    if (got == VIO_FAILURE) {
      if (net->vio->should_retry(net->vio)) continue;
      break;
    }
    pos += got;
    count -= got;
  }
  if (count == 0) return false;
  net->error = NET_ERROR_UNUSABLE;
  net->last_errno =
      !eof && net->vio->was_timeout(net->vio) ? ER_NET_READ_INTERRUPTED : ER_NET_READ_ERROR;
  return true;
}

zq_bool net_write_raw_loop(NET *net, const uchar *pos, size_t count) {
  while (count > 0) {
    const size_t written = net->vio->write(net->vio, pos, count);
    if (written == VIO_FAILURE) {
      if (net->vio->should_retry(net->vio)) continue;
      break;
    }
    // A transport that accepts nothing makes no progress: give up rather
    // than spin.
    if (written == 0) break;
    pos += written;
    count -= written;
  }
  if (count == 0) return false;
  net->error = NET_ERROR_UNUSABLE;
  net->last_errno =
      net->vio->was_timeout(net->vio) ? ER_NET_WRITE_INTERRUPTED : ER_NET_ERROR_ON_WRITE;
  return true;
}

unsigned long net_read_header(NET *net, size_t *complen) {
  net->reading_or_writing = NET_READING;
  const unsigned long length = read_and_check_header(net, complen);
  net->reading_or_writing = NET_IDLE;
  return length;
}

zq_bool net_read_payload(NET *net, uchar *to, size_t length) {
  net->reading_or_writing = NET_READING;
  const zq_bool failed = net_read_raw_loop(net, to, length);
  net->reading_or_writing = NET_IDLE;
  return failed;
}

void zq_net_local_init(NET *net, const NET_LIMITS &limits) {
  net->max_packet = static_cast<uint32>(limits.net_buffer_length);
  zq_net_set_read_timeout(net, NET_DEFAULT_TIMEOUT);
  zq_net_set_write_timeout(net, NET_DEFAULT_TIMEOUT);
  net->max_packet_size = std::max(limits.net_buffer_length, limits.max_allowed_packet);
}

zq_bool zq_net_init(NET *net, Vio *vio, const NET_LIMITS &limits) {
  net->vio = vio;
  zq_net_local_init(net, limits);
  net->buff = static_cast<uchar *>(
      zq_malloc(key_memory_NET_buff, net->max_packet + NET_BUFFER_SLACK, 0));
  if (net->buff == nullptr) return true;
  net->buff_end = net->buff + net->max_packet;
  net->error = NET_ERROR_NONE;
  net->pkt_nr = net->compress_pkt_nr = 0;
  net->compress = false;
  net->inflate = nullptr;
  net->reading_or_writing = NET_IDLE;
  net->where_b = net->remain_in_buf = net->buf_length = 0;
  net->last_errno = 0;
  net->last_error[0] = '\0';
  net->read_pos = net->write_pos = net->buff;
  if (vio != nullptr) {
    net->fd = vio_fd(vio);
    vio->fastsend(vio);
  }
  return false;
}

void net_end(NET *net) {
  zq_free(net->buff);
  net->buff = nullptr;
  net_inflate_end(net);
}

void net_clear(NET *net, bool) {
  net->pkt_nr = net->compress_pkt_nr = 0;
  net->write_pos = net->buff;
}

void zq_net_set_read_timeout(NET *net, uint timeout) {
  net->read_timeout = timeout;
  if (net->vio != nullptr) vio_timeout(net->vio, 0, static_cast<int>(std::min<uint>(timeout, INT32_MAX)));
}

void zq_net_set_write_timeout(NET *net, uint timeout) {
  net->write_timeout = timeout;
  if (net->vio != nullptr) vio_timeout(net->vio, 1, static_cast<int>(std::min<uint>(timeout, INT32_MAX)));
}

void net_switch_to_compression(NET *net) { net->compress = true; }

zq_bool net_realloc(NET *net, size_t length) {
  if (length >= net->max_packet_size) {
    net->error = NET_ERROR_PACKET_REFUSED;
    net->last_errno = ER_NET_PACKET_TOO_LARGE;
    return true;
  }
  const size_t rounded = (length + NET_BUFFER_GROWTH - 1) / NET_BUFFER_GROWTH * NET_BUFFER_GROWTH;
  auto *grown = static_cast<uchar *>(
      zq_realloc(key_memory_NET_buff, net->buff, rounded + NET_BUFFER_SLACK, 0));
  if (grown == nullptr) {
    net->error = NET_ERROR_PACKET_REFUSED;
    net->last_errno = ER_OUT_OF_RESOURCES;
    return true;
  }
  net->buff = net->write_pos = grown;
  net->max_packet = rounded;
  net->buff_end = grown + rounded;
  return false;
}

/* ---- Writing ---- */

zq_bool net_write_packet(NET *net, const uchar *data, size_t len) {
  if (net->error == NET_ERROR_UNUSABLE) return true;
  if (net->vio == nullptr) {
    net->error = NET_ERROR_UNUSABLE;
    net->last_errno = ER_NET_ERROR_ON_WRITE;
    return true;
  }
  net->reading_or_writing = NET_WRITING;
  uchar *compressed = nullptr;
  if (net->compress) {
    compressed = net_compress_block(net, data, &len);
    if (compressed == nullptr) {
      net->error = NET_ERROR_UNUSABLE;
      net->last_errno = ER_OUT_OF_RESOURCES;
      net->reading_or_writing = NET_IDLE;
      return true;
    }
    data = compressed;
  }
  const zq_bool failed = net_write_raw_loop(net, data, len);
  zq_free(compressed);
  net->reading_or_writing = NET_IDLE;
  return failed;
}

zq_bool net_write_buff(NET *net, const uchar *data, size_t len) {
  // In compressed mode no block larger than one compressed packet can
  // carry is collected.
  const uchar *limit = net->compress && net->max_packet > MAX_PACKET_LENGTH
                           ? net->buff + MAX_PACKET_LENGTH
                           : net->buff_end;
  const size_t room = static_cast<size_t>(limit - net->write_pos);
  if (len > room) {
    if (net->write_pos != net->buff) {
      std::memcpy(net->write_pos, data, room);
      const size_t block = static_cast<size_t>(net->write_pos + room - net->buff);
      if (net_write_packet(net, net->buff, block)) return true;
      net->write_pos = net->buff;
      data += room;
      len -= room;
    }
    if (net->compress) {
      while (len > MAX_PACKET_LENGTH) {
        if (net_write_packet(net, data, MAX_PACKET_LENGTH)) return true;
        data += MAX_PACKET_LENGTH;
        len -= MAX_PACKET_LENGTH;
      }
    }
    // Data larger than the buffer goes out straight from the caller.
    if (len > net->max_packet) return net_write_packet(net, data, len);
  }
  if (len > 0) std::memcpy(net->write_pos, data, len);
  net->write_pos += len;
  return false;
}

zq_bool zq_net_write(NET *net, const uchar *data, size_t len) {
  if (net->vio == nullptr) return false;
  uchar header[NET_HEADER_SIZE];
  while (len >= MAX_PACKET_LENGTH) {
    store_header(net, header, MAX_PACKET_LENGTH);
    if (net_write_buff(net, header, NET_HEADER_SIZE) ||
        net_write_buff(net, data, MAX_PACKET_LENGTH))
      return true;
    data += MAX_PACKET_LENGTH;
    len -= MAX_PACKET_LENGTH;
  }
  store_header(net, header, len);
  return net_write_buff(net, header, NET_HEADER_SIZE) || net_write_buff(net, data, len);
}

zq_bool net_put_command(NET *net, uchar command, const uchar *header, size_t head_len,
                        const uchar *data, size_t len) {
  size_t total = 1 + head_len + len;
  uchar head[NET_HEADER_SIZE + 1];
  size_t head_size = NET_HEADER_SIZE + 1;  // header plus the command byte
  head[NET_HEADER_SIZE] = command;
  bool failed = false;

  if (total >= MAX_PACKET_LENGTH) {
    // The first piece holds the command byte and the whole header.
    size_t piece = MAX_PACKET_LENGTH - 1 - head_len;
    do {
      store_header(net, head, MAX_PACKET_LENGTH);
      if (net_write_buff(net, head, head_size) || net_write_buff(net, header, head_len) ||
          net_write_buff(net, data, piece)) {
        failed = true;
        break;
      }
      data += piece;
      total -= MAX_PACKET_LENGTH;
      piece = MAX_PACKET_LENGTH;
      head_len = 0;
      head_size = NET_HEADER_SIZE;
    } while (total >= MAX_PACKET_LENGTH);
    len = total;
  }
  if (!failed) {
    store_header(net, head, total);
    failed = net_write_buff(net, head, head_size) || net_write_buff(net, header, head_len) ||
             net_write_buff(net, data, len);
  }
  return failed;
}

zq_bool net_write_command(NET *net, uchar command, const uchar *header, size_t head_len,
                          const uchar *data, size_t len) {
  const zq_bool failed = net_put_command(net, command, header, head_len, data, len);
  return net_flush(net) || failed;
}

zq_bool net_flush(NET *net) {
  zq_bool failed = false;
  if (net->write_pos != net->buff) {
    failed = net_write_packet(net, net->buff, static_cast<size_t>(net->write_pos - net->buff));
    net->write_pos = net->buff;
  }
  // The reply to a compressed request continues the compressed count.
  if (net->compress) net->pkt_nr = net->compress_pkt_nr;
  return failed;
}

/* ---- Reading ---- */

namespace {

// Reads one physical packet of plain framing to buff + where_b.
unsigned long net_read_packet(NET *net) {
  size_t complen;
  const unsigned long length = net_read_header(net, &complen);
  if (length == 0 || length == NET_PACKET_ERROR) return length;
  return net_read_payload(net, net->buff + net->where_b, length) ? NET_PACKET_ERROR : length;
}

// The common case of the row path: a whole packet, shorter than a piece,
// with the expected number, that fits the buffer as it is, already in the
// transport's read-ahead buffer.  Returns the length of such a packet at
// the transport's read position, or 0: then the general reader deals with
// the packet (and with every error).
size_t buffered_packet_length(const NET *net) {
  const Vio *vio = net->vio;
  if (!vio_reads_buffered(vio)) return 0;
  const auto *header = reinterpret_cast<const uchar *>(vio->read_pos);
  const size_t buffered = static_cast<size_t>(vio->read_end - vio->read_pos);
  if (buffered < NET_HEADER_SIZE) return 0;
  const size_t length = uint3korr(header);
  if (length == 0 || length >= MAX_PACKET_LENGTH || buffered - NET_HEADER_SIZE < length ||
      header[3] != static_cast<uchar>(net->pkt_nr))
    return 0;
  const size_t needed = net->where_b + length;
  if (needed >= net->max_packet || needed >= net->max_packet_size) return 0;
  return length;
}

// Takes the packet buffered_packet_length found: returns its payload in
// the transport's buffer and steps past it.
const uchar *take_buffered(NET *net, size_t length) {
  Vio *vio = net->vio;
  const auto *payload = reinterpret_cast<const uchar *>(vio->read_pos) + NET_HEADER_SIZE;
  net->compress_pkt_nr = ++net->pkt_nr;
  vio->read_pos += NET_HEADER_SIZE + length;
  return payload;
}

// Takes such a packet into the packet buffer with one copy and returns
// its length, or returns NET_PACKET_ERROR having taken nothing.
unsigned long net_take_buffered_packet(NET *net) {
  const size_t length = buffered_packet_length(net);
  if (!length) return NET_PACKET_ERROR;
  memcpy(net->buff + net->where_b, take_buffered(net, length), length);
  return length;
}

// Reads one logical packet in plain framing: the pieces land one after the
// other at where_b, each header overwritten by the next payload.
unsigned long net_read_plain(NET *net) {
  const unsigned long start = net->where_b;
  const unsigned long buffered = net_take_buffered_packet(net);
  if (buffered != NET_PACKET_ERROR) {
    net->read_pos = net->buff + start;
    net->read_pos[buffered] = '\0';
    return buffered;
  }
  unsigned long length = net_read_packet(net);
  unsigned long total = length;
  while (length == MAX_PACKET_LENGTH) {
    net->where_b += MAX_PACKET_LENGTH;
    length = net_read_packet(net);
    if (length == NET_PACKET_ERROR) break;
    total += length;
  }
  net->where_b = start;
  net->read_pos = net->buff + start;
  if (length == NET_PACKET_ERROR) return NET_PACKET_ERROR;
  net->read_pos[total] = '\0';
  return total;
}

}  // namespace

unsigned long zq_net_take_in_place(NET *net, uchar first_below, size_t longest,
                                   const uchar **packet) {
  if (net->vio == nullptr || net->compress) return 0;
  const size_t length = buffered_packet_length(net);
  if (!length || length > longest ||
      static_cast<uchar>(net->vio->read_pos[NET_HEADER_SIZE]) >= first_below)
    return 0;
  *packet = take_buffered(net, length);
  return length;
}

unsigned long zq_net_read(NET *net) {
  if (net->vio == nullptr) {
    net->error = NET_ERROR_UNUSABLE;
    net->last_errno = ER_NET_READ_ERROR;
    return NET_PACKET_ERROR;
  }
  return net->compress ? net_read_compressed(net) : net_read_plain(net);
}
