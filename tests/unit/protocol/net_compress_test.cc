/*
  Tests of the compressed framing: which blocks are compressed and which
  travel raw, the sequence counters, large writes in pieces, reading
  several packets from one compressed packet and one packet from several,
  and refusal of corrupt or oversized compressed packets.
*/
#include <cstring>
#include <random>

#include "net_test_peer.h"
#include "vexdb_com.h"

namespace net_test {
namespace {

constexpr size_t MAX_PAYLOAD = 0xFFFFFF;

std::string random_bytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class NetCompressed : public NetPeer {
 protected:
  void SetUp() override {
    NetPeer::SetUp();
    net_switch_to_compression(&net_);
  }
};

TEST(ZqCompress, ShortIncompressibleAndCompressibleData) {
  std::string shortdata = pattern(49);
  size_t len = shortdata.size(), complen = 99;
  EXPECT_FALSE(zq_compress(reinterpret_cast<uchar *>(shortdata.data()), &len, &complen));
  EXPECT_EQ(complen, 0u);
  EXPECT_EQ(len, 49u);

  std::string noise = random_bytes(1000);
  const std::string noise_copy = noise;
  len = noise.size();
  EXPECT_TRUE(zq_compress(reinterpret_cast<uchar *>(noise.data()), &len, &complen));
  EXPECT_EQ(len, 1000u);
  EXPECT_TRUE(noise == noise_copy) << "data that is not compressed stays as it was";

  std::string text(1000, 'z');
  len = text.size();
  ASSERT_FALSE(zq_compress(reinterpret_cast<uchar *>(text.data()), &len, &complen));
  EXPECT_EQ(complen, 1000u);
  EXPECT_LT(len, 1000u);
  size_t out = complen;
  ASSERT_FALSE(zq_uncompress(reinterpret_cast<uchar *>(text.data()), len, &out));
  EXPECT_EQ(out, 1000u);
  EXPECT_TRUE(text == std::string(1000, 'z'));

  size_t stored = 0;
  EXPECT_FALSE(zq_uncompress(reinterpret_cast<uchar *>(text.data()), 7, &stored));
  EXPECT_EQ(stored, 7u) << "a stored payload keeps its length";
}

TEST_F(NetCompressed, BlocksTravelRawOrCompressed) {
  struct Case {
    const char *name;
    std::string data;
    bool raw;
  };
  const Case cases[] = {{"40-byte command", pattern(39), true},
                        {"random bytes", random_bytes(1000), true},
                        {"repetitive text", std::string(1000, 'r'), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    received_.clear();
    SetUp();
    collect();
    net_clear(&net_, true);
    ASSERT_FALSE(net_write_command(&net_, COM_QUERY, nullptr, 0,
                                   reinterpret_cast<const uchar *>(c.data.data()), c.data.size()));
    EXPECT_EQ(net_.pkt_nr, 1u) << "the reply continues the compressed count";
    std::vector<CompressedPiece> packets = split_compressed(collected());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].seq, 0u);
    EXPECT_EQ(packets[0].uncompressed_length == 0, c.raw);
    unsigned seq = 0;
    EXPECT_TRUE(packets[0].inflated() == frame(std::string(1, COM_QUERY) + c.data, &seq));
  }
}

TEST_F(NetCompressed, LargeWriteGoesOutInPiecesOfAtMostMaxLength) {
  collect();
  const std::string data = pattern(MAX_PAYLOAD + 100);
  ASSERT_FALSE(zq_net_write(&net_, reinterpret_cast<const uchar *>(data.data()), data.size()));
  ASSERT_FALSE(net_flush(&net_));
  std::string inner;
  unsigned seq = 0;
  for (const CompressedPiece &p : split_compressed(collected())) {
    EXPECT_EQ(p.seq, seq++);
    const std::string block = p.inflated();
    EXPECT_LE(block.size(), MAX_PAYLOAD);
    inner += block;
  }
  unsigned inner_seq = 0;
  EXPECT_TRUE(inner == frame(data, &inner_seq)) << "the inner stream is the plain framing";
}

TEST_F(NetCompressed, SeveralPacketsFromOneCompressedPacket) {
  unsigned seq = 1;
  std::string rows = frame("first row", &seq);
  rows += frame("second row", &seq);
  rows += frame("", &seq);
  feed(compressed_packet(rows, 0, false) + compressed_packet(frame("last", &seq), 1, true));
  const char *expected[] = {"first row", "second row", "", "last"};
  int reads_before = 0;
  for (int i = 0; i < 4; i++) {
    if (i == 1) reads_before = CallCounter::reads;
    const unsigned long len = zq_net_read(&net_);
    ASSERT_NE(len, NET_PACKET_ERROR) << i;
    EXPECT_EQ(payload_read(len), expected[i]);
    EXPECT_EQ(net_.read_pos[len], 0);
    if (i == 2) {
      EXPECT_EQ(CallCounter::reads, reads_before) << "rows 2 and 3 come from the buffer";
    }
  }
  EXPECT_EQ(net_.remain_in_buf, 0u);
}

TEST_F(NetCompressed, OnePacketFromSeveralCompressedPackets) {
  // A 0xFFFFFF packet and its empty end piece, then a small packet, cut
  // inside the first header, the payload, the empty piece's header and the
  // small packet's header.
  unsigned seq = 0;
  const std::string big = pattern(MAX_PAYLOAD, 5);
  std::string inner = frame(big, &seq);
  inner += frame("after", &seq);
  const size_t cuts[] = {2, 70000, MAX_PAYLOAD + 6, MAX_PAYLOAD + 10, inner.size()};
  std::string wire;
  size_t at = 0;
  unsigned cseq = 0;
  for (size_t cut : cuts) {
    wire += compressed_packet(inner.substr(at, cut - at), cseq, cseq % 2 == 1);
    cseq++;
    at = cut;
  }
  feed(wire);
  ASSERT_EQ(zq_net_read(&net_), MAX_PAYLOAD);
  EXPECT_TRUE(payload_read(MAX_PAYLOAD) == big);
  EXPECT_EQ(net_.read_pos[MAX_PAYLOAD], 0);
  ASSERT_EQ(zq_net_read(&net_), 5u);
  EXPECT_EQ(payload_read(5), "after") << "the empty end piece was consumed";
}

TEST_F(NetCompressed, CorruptStreamIsAnUncompressError) {
  unsigned seq = 0;
  std::string packet = compressed_packet(frame(std::string(500, 'k'), &seq), 0, false);
  packet[9] ^= 0x55;
  packet[10] ^= 0x55;
  feed(packet);
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
  EXPECT_EQ(net_.last_errno, ER_NET_UNCOMPRESS_ERROR);
}

TEST_F(NetCompressed, PayloadThatDoesNotInflateToItsClaimIsAnUncompressError) {
  unsigned seq = 0;
  const std::string inner = frame(std::string(500, 'k'), &seq);
  std::string shorter_claim = compressed_packet(inner, 0, false);
  shorter_claim.replace(4, 3, le3(inner.size() - 1));
  const struct {
    const char *name;
    std::string packet;
  } cases[] = {{"empty payload claiming contents", le3(0) + '\x00' + le3(100)},
               {"contents longer than claimed", shorter_claim}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    feed(c.packet);
    EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
    EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
    EXPECT_EQ(net_.last_errno, ER_NET_UNCOMPRESS_ERROR);
  }
}

TEST_F(NetCompressed, WrongSequenceFailsTheRead) {
  unsigned seq = 0;
  feed(compressed_packet(frame("x", &seq), 3, true));
  net_.last_errno = 0;
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.last_errno, 0u);
}

TEST_F(NetCompressed, AbsurdUncompressedLengthIsRefusedWithoutGrowing) {
  net_.max_packet_size = 100000;
  feed(le3(10) + '\x00' + le3(MAX_PAYLOAD) + std::string(10, 'j'));
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.last_errno, ER_NET_PACKET_TOO_LARGE);
  EXPECT_EQ(net_.max_packet, 8192u);
}

TEST_F(NetCompressed, ImpossibleRatioIsRefusedWithoutGrowingEvenUnderALargeLimit) {
  net_.max_packet_size = 1UL << 30;
  feed(le3(10) + '\x00' + le3(MAX_PAYLOAD) + std::string(10, 'j'));
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.last_errno, ER_NET_UNCOMPRESS_ERROR);
  EXPECT_EQ(net_.max_packet, 8192u) << "no room was made for the claimed length";
}

TEST_F(NetCompressed, HighestRealRatioStillDecompresses) {
  // Zeros compress about as well as anything can.
  const std::string zeros(0xFFFFF0, '\0');
  std::string inner = le3(zeros.size()) + '\x00' + zeros;
  size_t len = inner.size(), complen = 0;
  std::string packed = inner;
  ASSERT_FALSE(zq_compress(reinterpret_cast<uchar *>(packed.data()), &len, &complen));
  packed.resize(len);
  feed(le3(len) + '\x00' + le3(complen) + packed);
  ASSERT_EQ(zq_net_read(&net_), zeros.size());
  EXPECT_TRUE(payload_read(zeros.size()) == zeros);
}

TEST_F(NetCompressed, RoundTripBetweenTwoPacketLayers) {
  Vio *other = vio_new(peer_, VIO_TYPE_SOCKET, 0);
  peer_ = -1;
  NET writer{};
  ASSERT_FALSE(zq_net_init(&writer, other, NET_DEFAULT_LIMITS));
  net_switch_to_compression(&writer);
  const size_t lengths[] = {3, 60, MAX_PAYLOAD, 40000, 2 * MAX_PAYLOAD + 1, 0};
  peer_thread_ = std::thread([&] {
    for (size_t length : lengths) {
      const std::string p = length == 40000 ? random_bytes(length) : pattern(length, 9);
      zq_net_write(&writer, reinterpret_cast<const uchar *>(p.data()), p.size());
    }
    net_flush(&writer);
  });
  for (size_t length : lengths) {
    ASSERT_EQ(zq_net_read(&net_), length);
    const std::string expected = length == 40000 ? random_bytes(length) : pattern(length, 9);
    EXPECT_TRUE(payload_read(length) == expected) << length;
  }
  wait_peer();
  net_end(&writer);
  vio_delete(other);
}

}  // namespace
}  // namespace net_test
