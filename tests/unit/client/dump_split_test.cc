// Split tables of --parallel: the key ranges cover the key's values without
// a gap or an overlap over the whole signed and unsigned 64-bit ranges, the
// integer key types are told from the others, and a range's channel gives
// its blocks back in order whether they waited in memory or in the file.
#include "dump_split.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dump_split_channel.h"
#include "dump_test_support.h"

namespace {

// The key limits are text, so one table can hold signed and unsigned keys as well as input that is
// no number.
struct SpanCase {
  const char *name;
  const char *lowest, *highest;
  bool is_unsigned;
  uint64_t estimate, rows_per_range;
  std::vector<std::string> bounds;  // lower bounds of ranges 1.. ; empty: not split
};

// The number of ranges is the estimate divided by rows_per_range, rounded up, but at most one per
// key value. In "even", 60 / 4 gives 15 ranges of 4 values, starting at 1, 5, 9 and so on; 5 / 4
// gives 2, while 4 / 4 gives 1, which is no split. In "negative with gaps", 27 / 4 gives 7 ranges
// over 124157 values, so range 1 starts at -700 + 17736 = 17036. The whole 64-bit ranges have 2^64
// values, a count that itself does not fit 64 bits.
const SpanCase SPAN_CASES[] = {
    {"even", "1", "60", false, 60, 4, {"5", "9", "13", "17", "21", "25", "29", "33", "37", "41",
                                       "45", "49", "53", "57"}},
    {"one past the limit", "200", "204", true, 5, 4, {"202"}},
    {"at the limit", "10", "13", false, 4, 4, {}},
    {"fewer values than pieces", "20", "30", false, 60, 4,
     {"21", "22", "23", "24", "25", "26", "27", "28", "29", "30"}},
    {"two values", "-1", "0", false, 1000, 1, {"0"}},
    {"one value", "5", "5", false, 100, 4, {}},
    {"negative with gaps", "-700", "123456", false, 27, 4,
     {"17036", "34773", "52510", "70246", "87983", "105720"}},
    {"whole signed range", "-9223372036854775808", "9223372036854775807", false, 7, 4, {"0"}},
    {"whole signed range in four", "-9223372036854775808", "9223372036854775807", false, 16, 4,
     {"-4611686018427387904", "0", "4611686018427387904"}},
    {"whole unsigned range", "0", "18446744073709551615", true, 7, 4, {"9223372036854775808"}},
    {"whole unsigned range in four", "0", "18446744073709551615", true, 13, 4,
     {"4611686018427387904", "9223372036854775808", "13835058055282163712"}},
    {"top of the unsigned range", "18446744073709551613", "18446744073709551615", true, 100, 1,
     {"18446744073709551614", "18446744073709551615"}},
    {"bottom of the signed range", "-9223372036854775808", "-9223372036854775806", false, 100, 1,
     {"-9223372036854775807", "-9223372036854775806"}},
    {"no rows per range", "1", "60", false, 60, 0, {}},
    {"maximum below minimum", "9", "1", false, 60, 4, {}},
    {"empty bound", "", "60", false, 60, 4, {}},
    {"no number", "1", "6x", false, 60, 4, {}},
    {"a fraction", "1.5", "60", false, 60, 4, {}},
    {"negative for an unsigned key", "-1", "60", true, 60, 4, {}},
    {"past the unsigned range", "0", "18446744073709551616", true, 60, 4, {}},
    {"past the signed range", "-9223372036854775809", "0", false, 60, 4, {}},
};

class SpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanTest, RangesCoverTheKeyEvenly) {
  const SpanCase &c = GetParam();
  SPLIT_KEY_SPAN plan;
  const bool split = plan_key_span(c.lowest, c.highest, c.is_unsigned, c.estimate,
                                   c.rows_per_range, &plan);
  // An assertion that ends the test, since the plan is looked at below only after a successful
  // split.
  ASSERT_EQ(split, !c.bounds.empty());
  if (!split) return;
  // Range 0 has no entry in bounds, so there is one piece more than bounds, and the loop starts at
  // 1.
  ASSERT_EQ(plan.pieces, c.bounds.size() + 1);
  std::vector<std::string> bounds;
  for (uint64_t i = 1; i < plan.pieces; i++) {
    // The longest bounds, such as -9223372036854775808, take 20 characters and a terminator.
    char text[24];
    range_lower_bound(plan, i, text);
    bounds.push_back(text);
  }
  EXPECT_EQ(bounds, c.bounds);
}

INSTANTIATE_TEST_SUITE_P(Spans, SpanTest, ::testing::ValuesIn(SPAN_CASES),
                         [](const ::testing::TestParamInfo<SpanCase> &info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "two values" becomes two_values. Names must stay distinct
                           // after the replacement.
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(SplitKeyTypeTest, IntegerTypesAndTheirKind) {
  struct {
    const char *type;
    bool integer, is_unsigned;
  } cases[] = {
      {"int(11)", true, false},         {"bigint(20) unsigned", true, true},
      {"tinyint(4) unsigned zerofill", true, true}, {"INT UNSIGNED", true, true},
      {"integer", true, false},         {"mediumint(9)", true, false},
      {"smallint", true, false},        {"decimal(10,2)", false, false},
      {"varchar(20)", false, false},    {"bit(8)", false, false},
      {"intx", false, false},           {"point", false, false},
      {"", false, false},               {"double unsigned", false, false},
  };
  // "intx" and "point" guard against matching a mere prefix or substring. The unsigned flag is
  // compared only for integer types, so nothing is required of it for the others.
  for (const auto &c : cases) {
    bool is_unsigned = false;
    EXPECT_EQ(is_integer_key_type(c.type, &is_unsigned), c.integer) << c.type;
    if (c.integer) {
      EXPECT_EQ(is_unsigned, c.is_unsigned) << c.type;
    }
  }
}

class SplitChannelTest : public PrivateDirectoryTest {
 protected:
  // A block of `length` bytes that tells its number.
  static char *block(unsigned number, size_t length) {
    // The block comes from malloc because the channel takes it over: the tests never free a block
    // they have put, but do free each one they take.
    char *bytes = static_cast<char *>(malloc(length));
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>(number + i);
    return bytes;
  }
  static bool is_block(const char *bytes, size_t length, unsigned number, size_t expected) {
    if (length != expected) return false;
    for (size_t i = 0; i < length; i++)
      if (bytes[i] != static_cast<char>(number + i)) return false;
    return true;
  }
};

TEST_F(SplitChannelTest, BlocksComeBackInOrderThroughMemoryAndFile) {
  // bound 100: blocks 0-1 in memory, 2 passes the bound (all to the file),
  // 3 follows into the file; once the file is read, 5 waits in memory again.
  SPLIT_CHANNEL *channel = split_channel_open(100);
  ASSERT_NE(channel, nullptr);
  // Blocks 0 and 1 make 90 bytes, within the bound of 100; block 2 would make 120. Block 4 is
  // empty and must still come back as a block of its own.
  const size_t sizes[] = {40, 50, 30, 10, 0, 20};
  size_t length;
  int error;
  for (unsigned n = 0; n < 4; n++)
    ASSERT_EQ(split_channel_put(channel, block(n, sizes[n]), sizes[n]), 0);
  EXPECT_EQ(split_channel_memory(channel), 0u);
  // Each block in the file costs 8 bytes besides its content: 4 * 8 + (40 + 50 + 30 + 10) = 162.
  EXPECT_EQ(split_channel_file_bytes(channel), 4 * 8 + 130u);
  for (unsigned n = 0; n < 4; n++) {
    char *got = split_channel_take(channel, &length, &error);
    ASSERT_NE(got, nullptr) << n;
    EXPECT_TRUE(is_block(got, length, n, sizes[n])) << n;
    free(got);
  }
  EXPECT_EQ(split_channel_file_bytes(channel), 0u);
  for (unsigned n = 4; n < 6; n++)
    ASSERT_EQ(split_channel_put(channel, block(n, sizes[n]), sizes[n]), 0);
  EXPECT_EQ(split_channel_memory(channel), 20u);
  // Sends the waiting blocks out of memory without losing them: blocks 4 and 5 are still taken, in
  // order, after the close.
  EXPECT_EQ(split_channel_release_memory(channel), 0);
  EXPECT_EQ(split_channel_memory(channel), 0u);
  split_channel_close(channel);
  for (unsigned n = 4; n < 6; n++) {
    char *got = split_channel_take(channel, &length, &error);
    ASSERT_NE(got, nullptr) << n;
    EXPECT_TRUE(is_block(got, length, n, sizes[n])) << n;
    free(got);
  }
  // A null block means the end or a failure; error 0 says it is the end.
  EXPECT_EQ(split_channel_take(channel, &length, &error), nullptr);
  EXPECT_EQ(error, 0);
  split_channel_free(channel);
}

TEST_F(SplitChannelTest, TheWriterTakesWhileTheWorkerPuts) {
  SPLIT_CHANNEL *channel = split_channel_open(4096);
  constexpr unsigned BLOCKS = 2000;
  std::thread worker([channel] {
    for (unsigned n = 0; n < BLOCKS; n++) {
      // Sizes run from 0 to 1499, with empty blocks at n = 0 and n = 1500, so the 4096 bytes hold
      // only a few blocks when the writer falls behind.
      const size_t size = (n * 37) % 1500;
      ASSERT_EQ(split_channel_put(channel, block(n, size), size), 0);
    }
    split_channel_close(channel);
  });
  unsigned taken = 0;
  size_t length;
  int error;
  // The loop ends at the first null, so take must not return null merely because the worker has
  // put nothing yet; otherwise the count below would fall short.
  while (char *got = split_channel_take(channel, &length, &error)) {
    EXPECT_TRUE(is_block(got, length, taken, (taken * 37) % 1500)) << taken;
    free(got);
    taken++;
  }
  // The worker still uses the channel until it has closed it, so the join has to come before the
  // free.
  worker.join();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(taken, BLOCKS);
  split_channel_free(channel);
}

// With a bound of 10, the second block overshoots and the third follows it. Nothing is taken, so
// freeing the blocks is left to split_channel_free; a leak would show only under a leak checker.
TEST_F(SplitChannelTest, AnUnreadChannelIsFreedWithItsBlocks) {
  SPLIT_CHANNEL *channel = split_channel_open(10);
  ASSERT_EQ(split_channel_put(channel, block(1, 5), 5), 0);
  ASSERT_EQ(split_channel_put(channel, block(2, 50), 50), 0);
  ASSERT_EQ(split_channel_put(channel, block(3, 5), 5), 0);
  split_channel_close(channel);
  split_channel_free(channel);
}

}  // namespace
