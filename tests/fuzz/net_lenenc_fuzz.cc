/*
  Fuzz target of the checked length-encoded readers: walks a packet as a
  sequence of length-encoded strings the way reply parsers do, using only
  the checked forms, so that no read may leave the packet.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vexdb.h"
#include "vexdb_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so that the sanitizer sees any byte past the end.
  std::unique_ptr<uchar[]> packet(new uchar[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(packet.get(), data, size);
  auto handle = std::make_unique<VEXDB>();
  handle->net.read_pos = packet.get();

  uchar *pos = packet.get();
  for (;;) {
    bool is_error = false;
    const uint64 length = net_field_length_ll_safe(handle.get(), &pos, size, &is_error);
    if (is_error) break;
    if (length == LENENC_NULL) continue;
    if (!buffer_check_remaining(handle.get(), pos, size, length)) break;
    volatile uchar sink = length > 0 ? pos[length - 1] : 0;
    (void)sink;
    pos += length;
  }
  return 0;
}
