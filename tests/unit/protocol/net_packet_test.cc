/*
  Tests of the plain packet framing: splitting and joining at 0xFFFFFF,
  commands, collection until flush, sequence numbers, buffer growth and the
  packet limit, and the error state after time-outs, end of file and write
  failures.
*/
#include <poll.h>

#include <cstring>

#include "net_test_peer.h"
#include "vexdb_com.h"

namespace net_test {
namespace {

// Drives a NET over one end of a socket pair while a thread on the other end collects what is sent
// or feeds crafted bytes. Tests that check the sent bytes start collect(), write, and then call
// collected(), which ends the sending side so that the collecting thread sees end of stream and
// can be joined. Reading tests pass bytes to feed() and check the returned length, buffer
// positions and packet number. NetWrite and NetRead name the same fixture, which has room for one
// peer thread, so tests needing a fresh connection per case call TearDown() and SetUp()
// themselves.
constexpr size_t MAX_PAYLOAD = 0xFFFFFF;

using NetWrite = NetPeer;
using NetRead = NetPeer;

TEST_F(NetWrite, LogicalPacketsAreSplitAtMaxLength) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  // A piece shorter than 0xFFFFFF ends the logical packet, so a payload of exactly 0xFFFFFF bytes
  // needs an empty piece after it, and an empty payload is still one piece.
  const Case cases[] = {{0, {0}},
                        {1, {1}},
                        {MAX_PAYLOAD - 1, {MAX_PAYLOAD - 1}},
                        {MAX_PAYLOAD, {MAX_PAYLOAD, 0}},
                        {MAX_PAYLOAD + 1, {MAX_PAYLOAD, 1}},
                        {2 * MAX_PAYLOAD + 3, {MAX_PAYLOAD, MAX_PAYLOAD, 3}}};
  // The reader has to run before the writes: the cases add up to about 80 MB, far more than the
  // socket buffer holds, and the writer would stall.
  collect();
  std::string expected;
  // The number runs on across the cases, since nothing clears the NET between them. The six
  // packets give ten pieces numbered 0 to 9, which is why `at` below serves both as index and as
  // expected number.
  unsigned seq = 0;
  for (const Case &c : cases) {
    const std::string payload = pattern(c.length, static_cast<unsigned>(c.length));
    ASSERT_FALSE(zq_net_write(&net_, reinterpret_cast<const uchar *>(payload.data()), payload.size()))
        << c.length;
    expected += frame(payload, &seq);
  }
  ASSERT_FALSE(net_flush(&net_));
  const std::string wire = collected();
  ASSERT_EQ(wire.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both multi-megabyte strings.
  EXPECT_TRUE(wire == expected) << "the bytes on the wire differ from the framing";

  std::vector<Piece> pieces = split_plain(wire);
  size_t at = 0;
  for (const Case &c : cases) {
    for (size_t length : c.pieces) {
      ASSERT_LT(at, pieces.size());
      EXPECT_EQ(pieces[at].length, length) << "packet of " << c.length << ", piece " << at;
      EXPECT_EQ(pieces[at].seq, at) << "packet of " << c.length;
      at++;
    }
  }
  EXPECT_EQ(at, pieces.size());
}

TEST_F(NetWrite, CommandCarriesCommandByteHeaderAndData) {
  struct Case {
    size_t head_len;
    size_t data_len;
    std::vector<size_t> pieces;
  };
  // The lengths include the command byte: 1 + 3 + 10 = 14, and 1 + 0 + (0xFFFFFF + 5) splits into
  // 0xFFFFFF and 6.
  const Case cases[] = {{0, 0, {1}},
                        {3, 10, {14}},
                        {3, MAX_PAYLOAD - 4, {MAX_PAYLOAD, 0}},    // total exactly 0xFFFFFF
                        {0, MAX_PAYLOAD + 5, {MAX_PAYLOAD, 6}}};
  for (const Case &c : cases) {
    SCOPED_TRACE("header " + std::to_string(c.head_len) + " data " + std::to_string(c.data_len));
    // collected() has shut down the sending side, so each case needs a new socket pair. SetUp()
    // does not empty received_, hence the clear by hand.
    TearDown();
    received_.clear();
    SetUp();
    collect();
    const std::string head = pattern(c.head_len, 1);
    const std::string data = pattern(c.data_len, 2);
    net_clear(&net_, true);
    ASSERT_FALSE(net_write_command(&net_, COM_QUERY, reinterpret_cast<const uchar *>(head.data()),
                                   head.size(), reinterpret_cast<const uchar *>(data.data()),
                                   data.size()));
    // net_write_command flushes by itself.
    std::vector<Piece> pieces = split_plain(collected());
    ASSERT_EQ(pieces.size(), c.pieces.size());
    std::string joined;
    for (size_t i = 0; i < pieces.size(); i++) {
      EXPECT_EQ(pieces[i].length, c.pieces[i]) << "piece " << i;
      EXPECT_EQ(pieces[i].seq, i);
      joined += pieces[i].payload;
    }
    EXPECT_TRUE(joined == std::string(1, COM_QUERY) + head + data);
  }
}

TEST_F(NetWrite, SmallPacketsWaitForTheFlush) {
  const std::string a = pattern(10), b = pattern(20, 3);
  ASSERT_FALSE(zq_net_write(&net_, reinterpret_cast<const uchar *>(a.data()), a.size()));
  ASSERT_FALSE(zq_net_write(&net_, reinterpret_cast<const uchar *>(b.data()), b.size()));
  // SetUp() zeroes the counter when it wraps the Vio, so this counts only the two writes above.
  EXPECT_EQ(CallCounter::writes, 0);
  // A poll with no wait returns 0 when no bytes are readable. The collecting thread starts only
  // afterwards, because it would drain early bytes and hide them.
  pollfd p{peer_, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing may reach the peer before the flush";
  collect();
  ASSERT_FALSE(net_flush(&net_));
  EXPECT_EQ(CallCounter::writes, 1);
  unsigned seq = 0;
  std::string expected = frame(a, &seq);
  expected += frame(b, &seq);
  EXPECT_TRUE(collected() == expected);
}

TEST_F(NetWrite, WithoutTransportNothingIsWritten) {
  Vio *saved = net_.vio;
  net_.vio = nullptr;
  const uchar byte = 1;
  // A missing transport counts as success, not as an error, and the byte is not queued either:
  // write_pos stays at the start of the buffer.
  EXPECT_FALSE(zq_net_write(&net_, &byte, 1));
  EXPECT_EQ(net_.write_pos, net_.buff);
  net_.vio = saved;
}

TEST_F(NetWrite, FailureIsStickyAndSkipsTheTransport) {
  close(peer_);
  // The descriptor is already closed; -1 stops TearDown() from closing the same number again.
  peer_ = -1;
  // Larger than the initial 8192-byte buffer, so the write must reach the transport instead of
  // waiting for a flush.
  const std::string data = pattern(100000);
  EXPECT_TRUE(zq_net_write(&net_, reinterpret_cast<const uchar *>(data.data()), data.size()));
  EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
  EXPECT_EQ(net_.last_errno, ER_NET_ERROR_ON_WRITE);
  EXPECT_EQ(net_.reading_or_writing, NET_IDLE);
  // Once the NET is unusable, a later command has to fail before it calls the write slot, so the
  // count must not move.
  const int writes = CallCounter::writes;
  EXPECT_TRUE(net_write_command(&net_, COM_PING, nullptr, 0, nullptr, 0));
  EXPECT_EQ(CallCounter::writes, writes);
}

TEST_F(NetWrite, ExpiredWriteLimitIsReported) {
  zq_net_set_write_timeout(&net_, 0);
  EXPECT_EQ(net_.write_timeout, 0u);
  EXPECT_EQ(vio_->write_timeout, 0);
  // Nobody reads the peer end, so the socket buffer fills up.
  const std::string data = pattern(8 << 20);
  // Either call may be the one that meets the full socket, so a failure of the first or, if that
  // succeeds, of the flush is accepted.
  EXPECT_TRUE(zq_net_write(&net_, reinterpret_cast<const uchar *>(data.data()), data.size()) ||
              net_flush(&net_));
  EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
  EXPECT_EQ(net_.last_errno, ER_NET_WRITE_INTERRUPTED);
}

TEST_F(NetRead, SplitPacketsAreJoinedInPlace) {
  const size_t lengths[] = {0, 5, MAX_PAYLOAD - 1, MAX_PAYLOAD, MAX_PAYLOAD + 10, 2 * MAX_PAYLOAD};
  std::string wire;
  unsigned seq = 0;
  for (size_t length : lengths) wire += frame(pattern(length, static_cast<unsigned>(length)), &seq);
  feed(wire);
  unsigned expected_seq = 0;
  for (size_t length : lengths) {
    const unsigned long got = zq_net_read(&net_);
    ASSERT_EQ(got, length) << "packet of " << length;
    EXPECT_TRUE(payload_read(got) == pattern(length, static_cast<unsigned>(length)))
        << "content of the packet of " << length;
    EXPECT_EQ(net_.read_pos[got], 0) << "terminator after the packet of " << length;
    EXPECT_EQ(net_.read_pos, net_.buff);
    // A packet takes length / 0xFFFFFF + 1 pieces, so the expected number goes 1, 2, 3, 5, 7, 10
    // over the six lengths.
    expected_seq += static_cast<unsigned>(length / MAX_PAYLOAD + 1);
    EXPECT_EQ(net_.pkt_nr, expected_seq) << "packet of " << length;
    EXPECT_EQ(net_.where_b, 0u);
  }
}

// The row path's reader takes a packet where it lies only when the whole
// of it, with the expected number, is already in the read-ahead buffer,
// no longer than asked and below the first byte given; else it takes
// nothing and the plain reader gets the packet, errors and all.
TEST_F(NetRead, InPlaceTakesOnlyWholeBufferedPackets) {
  unsigned seq = 0;
  std::string wire;
  for (const char *payload : {"abc", "\xfe" "end", "xyz", "long row"}) wire += frame(payload, &seq);
  wire += le3(2) + '\x09' + "no";  // a wrong number
  feed(wire);
  // Joining the feeder first puts all the packets in the socket, so that one read can bring the
  // later ones into the read-ahead buffer along with the first.
  wait_peer();
  // The plain transport's reader, so that the read-ahead buffer is used.
  vio_->read = CallCounter::real_read;
  const uchar *packet = nullptr;
  EXPECT_EQ(zq_net_take_in_place(&net_, 0xFE, 100, &packet), 0u) << "nothing buffered yet";
  ASSERT_EQ(zq_net_read(&net_), 3u);  // fills the read-ahead buffer
  EXPECT_EQ(zq_net_take_in_place(&net_, 0xFE, 100, &packet), 0u) << "first byte 0xFE";
  // The refusal consumed nothing, so the plain reader still gets this packet whole: the 0xFE byte
  // and "end".
  ASSERT_EQ(zq_net_read(&net_), 4u);
  ASSERT_EQ(zq_net_take_in_place(&net_, 0xFE, 100, &packet), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(packet), 3), "xyz");
  EXPECT_EQ(net_.pkt_nr, 3u);
  // The packet has 8 bytes: a maximum of 7 refuses it and leaves it in place, and a maximum of 8
  // then takes it.
  EXPECT_EQ(zq_net_take_in_place(&net_, 0xFE, 7, &packet), 0u) << "longer than asked";
  ASSERT_EQ(zq_net_take_in_place(&net_, 0xFE, 8, &packet), 8u);
  EXPECT_EQ(zq_net_take_in_place(&net_, 0xFE, 100, &packet), 0u) << "a wrong number";
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
}

TEST_F(NetRead, SequenceMismatchFailsWithoutErrorNumber) {
  // The packet carries number 1 where 0 is expected. The 77 set below must survive, which shows
  // that this failure leaves last_errno alone.
  feed(le3(3) + '\x01' + "abc");
  net_.last_errno = 77;
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.last_errno, 77u);
  EXPECT_EQ(net_.error, NET_ERROR_NONE);
}

TEST_F(NetRead, MismatchInTheSecondPieceFailsTheWholePacket) {
  // The first piece is full and correctly numbered, so the reader goes on to a second one, which
  // carries 5 instead of 1.
  std::string wire = le3(MAX_PAYLOAD) + '\x00' + pattern(MAX_PAYLOAD) + le3(2) + '\x05' + "zz";
  feed(wire);
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.where_b, 0u);
}

TEST_F(NetRead, SequenceWrapsAfter255) {
  // The wire holds only the low 8 bits of the number, while pkt_nr keeps counting: 255 matches
  // 0xFF, 256 matches 0x00, and 257 is left.
  net_.pkt_nr = 255;
  feed(le3(1) + '\xff' + "a" + le3(1) + '\x00' + "b");
  EXPECT_EQ(zq_net_read(&net_), 1u);
  EXPECT_EQ(zq_net_read(&net_), 1u);
  EXPECT_EQ(payload_read(1), "b");
  EXPECT_EQ(net_.pkt_nr, 257u);
}

TEST_F(NetRead, BufferGrowsInPagesAndIsReused) {
  EXPECT_EQ(net_.max_packet, 8192u);
  unsigned seq = 0;
  std::string wire = frame(pattern(10000), &seq);
  wire += frame(pattern(9000), &seq);
  feed(wire);
  ASSERT_EQ(zq_net_read(&net_), 10000u);
  // 10000 bytes do not fit in 8192, and the new size is rounded up to whole 4096-byte pages: 3 *
  // 4096 = 12288.
  EXPECT_EQ(net_.max_packet, 12288u);
  EXPECT_EQ(net_.buff_end, net_.buff + 12288);
  const uchar *buffer = net_.buff;
  ASSERT_EQ(zq_net_read(&net_), 9000u);
  EXPECT_EQ(net_.buff, buffer) << "a smaller packet must reuse the grown buffer";
  EXPECT_TRUE(payload_read(9000) == pattern(9000));
}

TEST_F(NetRead, PacketNeedingTheLimitIsRefused) {
  struct Case {
    size_t length;
    bool refused;
  };
  // The limit counts what the logical packet needs, across its pieces.
  const size_t limit = MAX_PAYLOAD + 100;
  // The limit itself is already refused: 0xFFFFFF + 99 bytes pass and 0xFFFFFF + 100 do not,
  // although neither piece alone comes near the limit.
  const Case cases[] = {{limit - 1, false}, {limit, true}, {100, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    TearDown();
    SetUp();
    net_.max_packet_size = limit;
    unsigned seq = 0;
    feed(frame(pattern(c.length), &seq), true);
    const unsigned long got = zq_net_read(&net_);
    if (c.refused) {
      EXPECT_EQ(got, NET_PACKET_ERROR);
      EXPECT_EQ(net_.error, NET_ERROR_PACKET_REFUSED);
      EXPECT_EQ(net_.last_errno, ER_NET_PACKET_TOO_LARGE);
      EXPECT_LT(net_.max_packet, limit) << "the buffer must not grow to the refused size";
    } else {
      EXPECT_EQ(got, c.length);
      EXPECT_EQ(net_.error, NET_ERROR_NONE);
    }
  }
}

TEST_F(NetRead, LimitAppliesEvenWhenTheBufferHasRoom) {
  // 1500 bytes fit in the initial 8192-byte buffer, so the limit must be checked even when no
  // growth is needed.
  net_.max_packet_size = 1000;
  unsigned seq = 0;
  feed(frame(pattern(1500), &seq));
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.last_errno, ER_NET_PACKET_TOO_LARGE);
}

TEST_F(NetRead, ExpiredReadLimitIsReported) {
  // No peer thread is started, so no bytes ever arrive and the zero limit expires.
  zq_net_set_read_timeout(&net_, 0);
  EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
  EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
  EXPECT_EQ(net_.last_errno, ER_NET_READ_INTERRUPTED);
  EXPECT_EQ(net_.reading_or_writing, NET_IDLE);
}

TEST_F(NetRead, PeerClosingMidPacketIsAReadError) {
  struct Case {
    const char *name;
    std::string bytes;
  };
  // The half header needs an explicit length because its second byte is zero. In the last case a
  // full piece promises another, so end of stream there still cuts a packet short.
  const Case cases[] = {{"nothing", ""},
                        {"half a header", std::string("\x05\x00", 2)},
                        {"half a payload", le3(100) + '\x00' + pattern(50)},
                        {"between pieces", le3(MAX_PAYLOAD) + '\x00' + pattern(MAX_PAYLOAD)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    feed(c.bytes, true);
    EXPECT_EQ(zq_net_read(&net_), NET_PACKET_ERROR);
    EXPECT_EQ(net_.error, NET_ERROR_UNUSABLE);
    EXPECT_EQ(net_.last_errno, ER_NET_READ_ERROR);
  }
}

TEST_F(NetRead, ClearRestartsTheSequence) {
  net_.pkt_nr = 9;
  net_.compress_pkt_nr = 4;
  const uchar byte = 'q';
  // Leaves an unflushed packet in the buffer; net_clear must drop it, moving write_pos back to the
  // start, as well as reset both counters.
  ASSERT_FALSE(zq_net_write(&net_, &byte, 1));
  net_clear(&net_, true);
  EXPECT_EQ(net_.pkt_nr, 0u);
  EXPECT_EQ(net_.compress_pkt_nr, 0u);
  EXPECT_EQ(net_.write_pos, net_.buff);
}

// Both sides are packet layers: what one writes the other reads back.
TEST_F(NetRead, RoundTripBetweenTwoPacketLayers) {
  Vio *other = vio_new(peer_, VIO_TYPE_SOCKET, 0);
  // The descriptor now belongs to the second Vio, so TearDown() must not close it.
  peer_ = -1;
  NET writer{};
  ASSERT_FALSE(zq_net_init(&writer, other, NET_DEFAULT_LIMITS));
  const size_t lengths[] = {3, MAX_PAYLOAD, 40000, 2 * MAX_PAYLOAD + 1};
  // Writing needs its own thread: these packets exceed the socket buffer, so writer and reader
  // have to run at the same time.
  peer_thread_ = std::thread([&] {
    for (size_t length : lengths) {
      const std::string p = pattern(length, 9);
      zq_net_write(&writer, reinterpret_cast<const uchar *>(p.data()), p.size());
    }
    net_flush(&writer);
  });
  for (size_t length : lengths) {
    ASSERT_EQ(zq_net_read(&net_), length);
    EXPECT_TRUE(payload_read(length) == pattern(length, 9)) << length;
  }
  // The thread uses `writer` by reference, so it must finish before the NET and its Vio are torn
  // down.
  wait_peer();
  net_end(&writer);
  vio_delete(other);
}

}  // namespace
}  // namespace net_test
