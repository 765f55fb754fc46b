/*
  The packet layer of the client library.

  Every message exchanged with the server travels in packets framed here: a
  3-byte little-endian payload length and a 1-byte sequence number, then the
  payload.  A logical packet of 0xFFFFFF bytes or more is split into full
  physical packets of 0xFFFFFF bytes followed by one shorter (possibly empty)
  packet; the reader joins them in place.  The NET record owns one byte
  buffer used both to collect outgoing data and to receive packets, the
  sequence counters and the network error state.

  Compressed framing is a mode of the same entry points: once `compress` is
  set (see net_switch_to_compression()), every block sent travels in a
  compressed packet with a 7-byte header and incoming compressed packets are
  decompressed in the receive buffer.

  A NET belongs to one connection and is used by one thread at a time.
*/
#ifndef VEXDB_NET_INCLUDED
#define VEXDB_NET_INCLUDED

#include "vexdb_com.h"
#include "vio.h"
#include "zq_global.h"

// Length of the ordinary packet header and of the extra compressed header.
constexpr unsigned NET_HEADER_SIZE = 4;
constexpr unsigned COMP_HEADER_SIZE = 3;
// Spare bytes kept behind max_packet: both headers and the reader's NUL.
constexpr unsigned NET_BUFFER_SLACK = NET_HEADER_SIZE + COMP_HEADER_SIZE;
// Largest payload of one physical packet; a piece of exactly this length
// announces that another piece of the same logical packet follows.
constexpr unsigned long MAX_PACKET_LENGTH = 0xFFFFFFUL;
// The receive buffer grows in steps of this many bytes.
constexpr unsigned long NET_BUFFER_GROWTH = 4096;
// Blocks shorter than this are never compressed.
constexpr unsigned long MIN_COMPRESS_LENGTH = 50;
// Result of the read entry points on failure.
constexpr unsigned long NET_PACKET_ERROR = ~0UL;
// Read and write time-out installed by zq_net_local_init(): 365 days.
constexpr unsigned NET_DEFAULT_TIMEOUT = 31536000;

// Values of NET::error.
constexpr unsigned char NET_ERROR_NONE = 0;
constexpr unsigned char NET_ERROR_PACKET_REFUSED = 1;  // connection still usable
constexpr unsigned char NET_ERROR_UNUSABLE = 2;        // sticky until a new NET

// Values of NET::reading_or_writing.
constexpr unsigned char NET_IDLE = 0;
constexpr unsigned char NET_READING = 1;
constexpr unsigned char NET_WRITING = 2;

struct NET {
  Vio *vio;             // the transport; null when the connection is closed
  uchar *buff;          // packet buffer of max_packet + NET_BUFFER_SLACK bytes
  uchar *buff_end;      // buff + max_packet
  uchar *write_pos;     // end of the data collected for sending
  uchar *read_pos;      // payload of the last packet read (NUL-terminated)
  int fd;               // descriptor of vio, copied at initialisation
  unsigned long remain_in_buf;    // compressed: decompressed bytes after it
  unsigned long buf_length;       // compressed: decompressed bytes in buff
  unsigned long where_b;          // offset of the next physical packet
  unsigned long max_packet;       // usable size of buff
  unsigned long max_packet_size;  // refuse packets needing this many bytes
  uint32 pkt_nr;           // sequence counter; the wire carries its low byte
  uint32 compress_pkt_nr;  // sequence counter of compressed packets
  uint32 write_timeout;    // seconds
  uint32 read_timeout;     // seconds
  uchar reading_or_writing;  // NET_IDLE, NET_READING or NET_WRITING
  char save_char;  // compressed: the byte under the reader's NUL
  zq_bool compress;
  struct NET_INFLATE *inflate;  // compressed: the frame being read, or null
  uint32 last_errno;  // last network or server error number
  uchar error;        // NET_ERROR_NONE, _PACKET_REFUSED or _UNUSABLE
  char last_error[VEXDB_ERRMSG_SIZE];
  char sqlstate[SQLSTATE_LENGTH + 1];
};

/* ---- Set-up and tear-down ---- */

// The limits a new NET starts with.  The packet layer knows nothing of
// options: its user passes them in (the client library passes the
// process-wide values of its options, which start as the defaults below).
struct NET_LIMITS {
  unsigned long max_allowed_packet;  // largest packet accepted
  unsigned long net_buffer_length;   // initial size of the packet buffer
};
constexpr NET_LIMITS NET_DEFAULT_LIMITS = {1024UL * 1024UL * 1024UL, 8192};

// Initialises net over vio (which may be null): the buffer size and packet
// limit of limits, 365-day time-outs, a cleared error state and counters,
// and a fresh buffer.  With a vio, copies its descriptor and switches on
// no-delay.  Returns true when the buffer cannot be allocated.
zq_bool zq_net_init(NET *net, Vio *vio, const NET_LIMITS &limits);

// Sets the time-outs, max_packet (the buffer length, cut to 32 bits) and
// max_packet_size (the larger of buffer length and max allowed packet).
void zq_net_local_init(NET *net, const NET_LIMITS &limits);

// Frees the buffer; net->buff becomes null.
void net_end(NET *net);

// Prepares for a new command: both sequence counters become 0 and the
// write buffer is emptied.  check_buffer has no effect.
void net_clear(NET *net, bool check_buffer);

// Stores the time-out (seconds) and applies it to the transport, if any.
void zq_net_set_read_timeout(NET *net, uint timeout);
void zq_net_set_write_timeout(NET *net, uint timeout);

// Switches net to compressed framing for the rest of the connection; the
// caller does this once, right after authentication, between commands.
void net_switch_to_compression(NET *net);

/* ---- Writing ---- */

// Frames one logical packet of len bytes into the buffer, splitting it at
// MAX_PACKET_LENGTH; full buffers are sent, the rest waits for net_flush().
// Without a transport nothing is written and the result is false.  Returns
// true on failure (error state in net).
zq_bool zq_net_write(NET *net, const uchar *data, size_t len);

// Frames one logical packet made of the command byte, head_len bytes of
// header and len bytes of data behind what the buffer holds, without
// flushing (full buffers are sent), numbered from the current counter.
// Returns true on failure.
zq_bool net_put_command(NET *net, uchar command, const uchar *header,
                        size_t head_len, const uchar *data, size_t len);

// net_put_command(), then net_flush().  Returns true on failure.
zq_bool net_write_command(NET *net, uchar command, const uchar *header,
                          size_t head_len, const uchar *data, size_t len);

// Sends what has been collected.  Returns true on failure.  In compressed
// mode the reply is afterwards expected with the compressed counter.
zq_bool net_flush(NET *net);

// Appends len bytes to the buffer, sending full buffers and writing large
// data straight from the caller's memory.  Returns true on failure.
zq_bool net_write_buff(NET *net, const uchar *data, size_t len);

// Sends len bytes to the transport (as one compressed packet in compressed
// mode).  Fails at once once the connection is unusable.  Returns true on
// failure with error and last_errno set.
zq_bool net_write_packet(NET *net, const uchar *data, size_t len);

/* ---- Reading ---- */

// Reads one logical packet.  Returns its length with read_pos at its first
// byte and a NUL right after it, or NET_PACKET_ERROR: on a sequence
// mismatch (error state unchanged), a packet needing max_packet_size bytes
// or more (error 1, ER_NET_PACKET_TOO_LARGE), or a transport failure
// (error 2, ER_NET_READ_ERROR / ER_NET_READ_INTERRUPTED /
// ER_NET_UNCOMPRESS_ERROR).  The payload stays valid until the next read.
unsigned long zq_net_read(NET *net);
// The next packet without a copy, for a reader that copies it itself: when
// the whole packet (plain framing, one piece) already lies in the
// transport's read-ahead buffer, is at most `longest` bytes long and its
// first byte is below first_below, sets *packet to it there (valid until
// the next read; no terminator behind it) and returns its length.
// Otherwise returns 0 having taken nothing, and zq_net_read reads the
// packet.
unsigned long zq_net_take_in_place(NET *net, uchar first_below, size_t longest,
                                   const uchar **packet);

// Grows the buffer to hold at least length bytes (rounded up to
// NET_BUFFER_GROWTH).  Returns true, with the old buffer kept, when length
// reaches max_packet_size or memory runs out.
zq_bool net_realloc(NET *net, size_t length);

/* ---- Compression ---- */

// Compresses *len bytes of packet in place.  Returns false with *complen =
// the original length and *len = the compressed length when compressed;
// false with *complen = 0 when *len is below MIN_COMPRESS_LENGTH; true
// (data unchanged, to be sent raw) when compression fails or does not make
// the data shorter.
zq_bool zq_compress(uchar *packet, size_t *len, size_t *complen);

// Returns a new zq_malloc'ed buffer with the compressed form of *len bytes
// of packet, setting *complen to the original length and *len to the
// compressed length; null when not shorter, on a zlib failure or without
// memory.
uchar *zq_compress_alloc(const uchar *packet, size_t *len, size_t *complen);

// Decompresses len bytes of packet in place; the caller provides room for
// *complen bytes.  *complen = 0 means the data was stored raw (*complen
// becomes len); otherwise *complen becomes the decompressed length.
// Returns true when the data cannot be decompressed into *complen bytes.
zq_bool zq_uncompress(uchar *packet, size_t len, size_t *complen);

#endif  // VEXDB_NET_INCLUDED
