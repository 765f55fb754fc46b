/*
  Pieces of the packet layer shared between the plain framing
  (net_serv.cc) and the compressed framing (net_compress.cc).  Not part of
  the library's interface.
*/
#ifndef NET_PRIV_INCLUDED
#define NET_PRIV_INCLUDED

#include "vexdb_net.h"

// Reads exactly count bytes from the transport into pos, retrying
// interrupted calls.  Returns true on end of file or failure, with error
// NET_ERROR_UNUSABLE and last_errno ER_NET_READ_INTERRUPTED (time-out) or
// ER_NET_READ_ERROR.
zq_bool net_read_raw_loop(NET *net, uchar *pos, size_t count);

// Writes exactly count bytes, retrying interrupted calls.  Returns true on
// failure with error NET_ERROR_UNUSABLE and last_errno
// ER_NET_WRITE_INTERRUPTED (time-out) or ER_NET_ERROR_ON_WRITE.
zq_bool net_write_raw_loop(NET *net, const uchar *pos, size_t count);

// Reads the header of one physical packet (4 bytes, 7 in compressed mode)
// to buff + where_b, checks its sequence number and grows the buffer so
// that buff + where_b holds the larger of its payload and *complen (the
// uncompressed length of a compressed packet, 0 otherwise).  Returns the
// payload length, still to be read with net_read_payload, or
// NET_PACKET_ERROR.
unsigned long net_read_header(NET *net, size_t *complen);

// Reads the length payload bytes of the packet whose header was just read
// to to.  True on failure (error state set as by net_read_raw_loop).
zq_bool net_read_payload(NET *net, uchar *to, size_t length);

// Returns a new block holding the compressed packet (7-byte header and the
// payload, compressed or raw) for len bytes of data, with *len set to its
// length; null when out of memory.  Advances compress_pkt_nr.
uchar *net_compress_block(NET *net, const uchar *data, size_t *len);

// False when a compressed payload of length bytes cannot decompress to
// complen bytes (beyond zlib's largest ratio), so that the claim is refused
// before any room is made for it.
bool net_compressed_length_plausible(size_t length, size_t complen);

// zq_net_read() in compressed framing.
unsigned long net_read_compressed(NET *net);

// Frees the state of the compressed frame being read, if any.
void net_inflate_end(NET *net);

#endif  // NET_PRIV_INCLUDED
