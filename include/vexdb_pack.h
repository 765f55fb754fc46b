/*
  Wire value encodings inside packet payloads.

  Fixed-width little-endian integers (2, 3, 4 and 8 bytes), the
  length-encoded integer (one byte up to 250; 0xFB the NULL marker; 0xFC,
  0xFD and 0xFE followed by 2, 3 and 8 bytes), length-encoded strings and
  one-byte-length strings.  Readers take the address of a cursor and
  advance it; only the checked forms look at the end of the packet, so a
  caller parsing lengths sent by the peer uses them before each read.
  Writers return the position just after what they wrote.
*/
#ifndef VEXDB_PACK_INCLUDED
#define VEXDB_PACK_INCLUDED

#include "zq_global.h"

struct VEXDB;

// Result of the length readers for the NULL marker 0xFB.
constexpr unsigned long LENENC_NULL = ~0UL;
// The first byte of a length-encoded integer that stands for SQL NULL.
constexpr uchar LENENC_NULL_MARKER = 251;

/* ---- Fixed-width little-endian helpers ---- */

inline void int2store(uchar *p, uint16 v) {
  p[0] = static_cast<uchar>(v);
  p[1] = static_cast<uchar>(v >> 8);
}
inline void int3store(uchar *p, uint32 v) {
  p[0] = static_cast<uchar>(v);
  p[1] = static_cast<uchar>(v >> 8);
  p[2] = static_cast<uchar>(v >> 16);
}
inline void int4store(uchar *p, uint32 v) {
  int2store(p, static_cast<uint16>(v));
  int2store(p + 2, static_cast<uint16>(v >> 16));
}
inline void int8store(uchar *p, uint64 v) {
  int4store(p, static_cast<uint32>(v));
  int4store(p + 4, static_cast<uint32>(v >> 32));
}
inline uint16 uint2korr(const uchar *p) {
  return static_cast<uint16>(p[0] | (p[1] << 8));
}
inline uint32 uint3korr(const uchar *p) {
  return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
         (static_cast<uint32>(p[2]) << 16);
}
inline uint32 uint4korr(const uchar *p) {
  return uint2korr(p) | (static_cast<uint32>(uint2korr(p + 2)) << 16);
}
inline uint64 uint8korr(const uchar *p) {
  return uint4korr(p) | (static_cast<uint64>(uint4korr(p + 4)) << 32);
}

/* ---- Length-encoded integers: readers ---- */

// Reads a length-encoded integer at *packet and advances past it.  Returns
// LENENC_NULL for 0xFB; of the 9-byte form only the low 32 bits.
unsigned long net_field_length(uchar **packet);

// As net_field_length(), but the 9-byte form yields all 64 bits.
uint64 net_field_length_ll(uchar **packet);

// As net_field_length(), but every value other than LENENC_NULL is clamped
// to at most max_length (keeps a column length inside its packet).
unsigned long net_field_length_checked(uchar **packet,
                                       unsigned long max_length);

// Total size (1, 3, 4 or 9) of the length-encoded integer starting at pos,
// from its first byte alone; 0xFB counts as 1.
unsigned net_field_length_size(const uchar *pos);

// Checked net_field_length_ll() for a packet of packet_length bytes starting
// at the handle's read_pos.  When fewer bytes than the encoding needs remain
// at *packet, records client error 2027 (Malformed packet) on the handle,
// sets *is_error, leaves the cursor and returns 0; otherwise clears
// *is_error.
uint64 net_field_length_ll_safe(VEXDB *handle, uchar **packet,
                                unsigned long packet_length, bool *is_error);

// True when at least bytes_to_read bytes remain between pos and the end of
// the handle's current packet of packet_length bytes; otherwise records
// client error 2027 on the handle and returns false.  A position past the
// end has no bytes remaining.
zq_bool buffer_check_remaining(VEXDB *handle, const uchar *pos,
                               unsigned long packet_length,
                               size_t bytes_to_read);

/* ---- Writers ---- */

// Writes length in the shortest form that cannot be mistaken for the NULL
// marker (251 takes three bytes); at most 9 bytes.
uchar *net_store_length(uchar *packet, uint64 length);

// Number of bytes net_store_length() writes for length.
unsigned net_length_size(uint64 length);

// Writes src..src_end as a length-encoded string.  Returns the position
// after it, or null when the copied bytes would reach or pass dest_end.
uchar *write_length_encoded_string4(uchar *dest, uchar *dest_end,
                                    const uchar *src, const uchar *src_end);

// Writes src..src_end as a one-byte-length string.  Returns the position
// after it, or null when the string is longer than 250 bytes or would reach
// or pass dest_end.
uchar *write_string(uchar *dest, uchar *dest_end, const uchar *src,
                    const uchar *src_end);

#endif  // VEXDB_PACK_INCLUDED
