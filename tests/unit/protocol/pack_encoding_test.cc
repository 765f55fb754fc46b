/*
  Tests of the wire value encodings: the length-encoded integer in all its
  forms (and the NULL marker), the checked readers at the end of a packet,
  and the string writers at the end of their destination.
*/
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexdb.h"
#include "vexdb_pack.h"

namespace {

// Checks the wire encodings against literal bytes and then reads the same buffers back. The
// integer readers take a pointer to a cursor and advance it, so the tests check where it stops as
// well as the value. PackChecked points a handle's net.read_pos at a short packet, because the
// checked functions find the packet's end from that position plus a length, and they record errors
// in the same net. The string writers get destinations one byte apart to pin down the exact size
// at which they return null.
std::vector<uchar> bytes(std::initializer_list<int> list) {
  std::vector<uchar> v;
  for (int b : list) v.push_back(static_cast<uchar>(b));
  return v;
}

TEST(PackStoreLength, ShortestFormThatIsNotTheNullMarker) {
  struct Case {
    uint64 value;
    std::vector<uchar> encoded;
  };
  // The values sit on both sides of each change of form. 251 would be 0xFB as a single byte, which
  // is the NULL marker, so it already takes the 0xFC form with two bytes.
  const Case cases[] = {
      {0, bytes({0x00})},
      {250, bytes({0xFA})},
      {251, bytes({0xFC, 0xFB, 0x00})},
      {65535, bytes({0xFC, 0xFF, 0xFF})},
      {65536, bytes({0xFD, 0x00, 0x00, 0x01})},
      {16777215, bytes({0xFD, 0xFF, 0xFF, 0xFF})},
      {16777216, bytes({0xFE, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
      {0x0102030405060708ULL, bytes({0xFE, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
  };
  for (const Case &c : cases) {
    uchar buf[16];
    const uchar *end = net_store_length(buf, c.value);
    EXPECT_EQ(std::vector<uchar>(buf, const_cast<uchar *>(end)), c.encoded) << c.value;
    // The size computed from the value and the size read from the first byte must both agree with
    // what was stored.
    EXPECT_EQ(net_length_size(c.value), c.encoded.size()) << c.value;
    EXPECT_EQ(net_field_length_size(buf), c.encoded.size()) << c.value;
    uchar *pos = buf;
    EXPECT_EQ(net_field_length_ll(&pos), c.value) << c.value;
    EXPECT_EQ(pos, end) << c.value;
  }
}

TEST(PackFieldLength, NullMarkerAndLongForms) {
  // The second byte is not part of the marker; it is there to show that the cursor moves by one
  // byte only.
  uchar null_marker[] = {0xFB, 0x07};
  uchar *pos = null_marker;
  EXPECT_EQ(net_field_length(&pos), LENENC_NULL);
  EXPECT_EQ(pos, null_marker + 1);
  pos = null_marker;
  EXPECT_EQ(net_field_length_ll(&pos), uint64{LENENC_NULL});
  EXPECT_EQ(net_field_length_size(null_marker), 1u);
  pos = null_marker;
  EXPECT_EQ(net_field_length_checked(&pos, 3), LENENC_NULL) << "NULL is not clamped";

  // 0xFF reads like 0xFE; the short reader keeps only the low 32 bits.
  uchar big[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  pos = big;
  // The low four bytes give 1 and the high four give 2. The short reader drops the 2 but still
  // steps over all nine bytes.
  EXPECT_EQ(net_field_length(&pos), 1u);
  EXPECT_EQ(pos, big + 9);
  pos = big;
  EXPECT_EQ(net_field_length_ll(&pos), 0x0000000200000001ULL);
  EXPECT_EQ(net_field_length_size(big), 9u);
}

TEST(PackFieldLength, CheckedReaderClampsToTheMaximum) {
  uchar three[] = {0xFD, 0x70, 0x11, 0x01};  // 70000
  uchar *pos = three;
  // Only the returned value is clamped: the cursor passes the whole four-byte encoding, so the
  // next field is read from the right place.
  EXPECT_EQ(net_field_length_checked(&pos, 100), 100u);
  EXPECT_EQ(pos, three + 4);
  pos = three;
  EXPECT_EQ(net_field_length_checked(&pos, 100000), 70000u);
}

class PackChecked : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = std::make_unique<VEXDB>();
    // The checked functions receive only a cursor and a packet length, so the start of the packet
    // has to come from here.
    handle_->net.read_pos = packet_;
  }
  // The packet is the first kPacketLength bytes; the rest lets a cursor
  // point past its end.
  static constexpr unsigned long kPacketLength = 8;
  std::unique_ptr<VEXDB> handle_;
  uchar packet_[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xFD, 0x01, 0x02};
};

TEST_F(PackChecked, SafeReaderRefusesToRunPastThePacket) {
  // At offset 5 the first byte announces four bytes; only three remain.
  uchar *pos = packet_ + 5;
  bool is_error = false;
  EXPECT_EQ(net_field_length_ll_safe(handle_.get(), &pos, kPacketLength, &is_error), 0u);
  EXPECT_TRUE(is_error);
  EXPECT_EQ(pos, packet_ + 5) << "the cursor must not move";
  EXPECT_EQ(handle_->net.last_errno, 2027u);
  EXPECT_STREQ(handle_->net.last_error, "Malformed packet");
  EXPECT_STREQ(handle_->net.sqlstate, "HY000");

  // is_error is still true from the refused read, so the check below also proves that a good read
  // resets it.
  pos = packet_ + 1;
  EXPECT_EQ(net_field_length_ll_safe(handle_.get(), &pos, kPacketLength, &is_error), 2u);
  EXPECT_FALSE(is_error);
  EXPECT_EQ(pos, packet_ + 2);

  pos = packet_ + kPacketLength;
  // 0x05 is a valid one-byte length, so only the check against the packet's end can refuse it.
  packet_[kPacketLength] = 0x05;
  net_field_length_ll_safe(handle_.get(), &pos, kPacketLength, &is_error);
  EXPECT_TRUE(is_error) << "no bytes remain at the end";
}

TEST_F(PackChecked, RemainingBytesAtAndPastTheEnd) {
  struct Case {
    size_t offset;
    size_t wanted;
    bool ok;
  };
  // Wanting zero bytes succeeds even past the end. At offset 10 an unsigned 8 - 10 would wrap to a
  // huge count, and {10, 1} would wrongly pass.
  const Case cases[] = {{0, 8, true}, {0, 9, false}, {7, 1, true}, {8, 0, true},
                        {8, 1, false}, {10, 0, true}, {10, 1, false}};
  for (const Case &c : cases) {
    // Cleared for each case, as the 2027 of an earlier refusal would otherwise still be there
    // after a success.
    handle_->net.last_errno = 0;
    EXPECT_EQ(buffer_check_remaining(handle_.get(), packet_ + c.offset, kPacketLength, c.wanted) != 0,
              c.ok)
        << "offset " << c.offset << " wanted " << c.wanted;
    EXPECT_EQ(handle_->net.last_errno, c.ok ? 0u : 2027u)
        << "offset " << c.offset << " wanted " << c.wanted;
  }
}

TEST(PackWriteString, OneByteLengthAtTheLimits) {
  const std::string s250(250, 'a'), s251(251, 'b');
  const auto *src250 = reinterpret_cast<const uchar *>(s250.data());
  const auto *src251 = reinterpret_cast<const uchar *>(s251.data());
  uchar buf[300];
  // The length byte and 250 characters fill 251 bytes. The result must end before the
  // destination's end, so 252 bytes of room are enough and 251 are not.
  uchar *end = write_string(buf, buf + 252, src250, src250 + 250);
  ASSERT_EQ(end, buf + 251);
  EXPECT_EQ(buf[0], 250);
  EXPECT_EQ(std::memcmp(buf + 1, s250.data(), 250), 0);
  EXPECT_EQ(write_string(buf, buf + 251, src250, src250 + 250), nullptr) << "would reach the end";
  // There is room for 252 bytes here, but a one-byte length stops at 250, since 251 is the NULL
  // marker.
  EXPECT_EQ(write_string(buf, buf + 300, src251, src251 + 251), nullptr) << "too long";
  EXPECT_EQ(write_string(buf, buf + 2, src250, src250), buf + 1) << "empty string";
}

TEST(PackWriteString, LengthEncodedStringAtTheEnd) {
  const std::string s(300, 'c');
  const auto *src = reinterpret_cast<const uchar *>(s.data());
  uchar buf[400];
  // 300 bytes take a 3-byte length: 303 bytes in all.
  uchar *end = write_length_encoded_string4(buf, buf + 304, src, src + 300);
  ASSERT_EQ(end, buf + 303);
  uchar *pos = buf;
  EXPECT_EQ(net_field_length(&pos), 300u);
  EXPECT_EQ(std::memcmp(pos, s.data(), 300), 0);
  // As with write_string, an exact fit is refused: 303 bytes need a destination of at least 304.
  EXPECT_EQ(write_length_encoded_string4(buf, buf + 303, src, src + 300), nullptr);
}

TEST(PackFixedWidth, LittleEndianHelpersRoundTrip) {
  uchar buf[8];
  // The bytes of each value differ, so a wrong byte order shows. The 2-, 3- and 4-byte values also
  // have their top bit set, which would expose sign extension.
  int2store(buf, 0xA1B2);
  EXPECT_EQ(buf[0], 0xB2);
  EXPECT_EQ(uint2korr(buf), 0xA1B2);
  int3store(buf, 0xC1D2E3);
  EXPECT_EQ(buf[2], 0xC1);
  EXPECT_EQ(uint3korr(buf), 0xC1D2E3u);
  int4store(buf, 0xF1E2D3C4u);
  EXPECT_EQ(buf[3], 0xF1);
  EXPECT_EQ(uint4korr(buf), 0xF1E2D3C4u);
  int8store(buf, 0x0102030405060708ULL);
  EXPECT_EQ(buf[0], 0x08);
  EXPECT_EQ(buf[7], 0x01);
  EXPECT_EQ(uint8korr(buf), 0x0102030405060708ULL);
}

}  // namespace
