/*
  Fuzz target of the packet reader.  The first input byte chooses plain or
  compressed framing and the packet limit; the rest is the byte stream the
  peer sends, served by a transport that reads from memory in chunks of
  varying size.  Logical packets are read until the reader fails; the
  sanitizers judge every read and write of the buffer.
*/
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexdb_net.h"
#include "vio.h"

namespace {

const uint8_t *stream_pos;
const uint8_t *stream_end;
size_t chunk = 1;

// Read slot serving the fuzzer's bytes; 0 at the end is end of file.
size_t read_from_memory(Vio *, uchar *buf, size_t size) {
  size_t n = static_cast<size_t>(stream_end - stream_pos);
  n = std::min({n, size, chunk});
  std::memcpy(buf, stream_pos, n);
  stream_pos += n;
  chunk = chunk * 3 % 9973 + 1;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  stream_pos = data + 1;
  stream_end = data + size;
  chunk = 1 + (mode >> 4);

  Vio *vio = vio_new(-1, VIO_TYPE_TCPIP, 0);
  if (vio == nullptr) return 0;
  vio->read = read_from_memory;
  NET net{};
  if (zq_net_init(&net, vio, NET_DEFAULT_LIMITS)) {
    vio_delete(vio);
    return 0;
  }
  if (mode & 1) net_switch_to_compression(&net);
  net.max_packet_size = (mode & 2) ? 300 : (1u << 20);
  for (int i = 0; i < 64; i++) {
    const unsigned long len = zq_net_read(&net);
    if (len == NET_PACKET_ERROR) break;
    // The payload and its terminator must be inside the buffer.
    volatile uchar sink = net.read_pos[0] ^ net.read_pos[len];
    (void)sink;
    if (len > 0) sink = net.read_pos[len - 1];
  }
  net_end(&net);
  vio_delete(vio);
  return 0;
}
