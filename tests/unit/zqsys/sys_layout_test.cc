/*
  Record layouts of the runtime library that other code relies on: block
  headers, hash links and the flag values shared across layers.
*/
#include <gtest/gtest.h>

#include "zq_sys.h"

namespace {

TEST(SysLayout, HeadersHaveTheirFixedSizes) {
  EXPECT_EQ(sizeof(zq_memory_header), 32u);
  EXPECT_EQ(sizeof(USED_MEM), 16u);
  EXPECT_EQ(sizeof(HASH_LINK), 16u);
  EXPECT_EQ(sizeof(LIST), 24u);
}

TEST(SysLayout, SharedFlagValues) {
  EXPECT_EQ(ZQ_EXIT_ON_ERROR, 8);
  EXPECT_EQ(ZQ_REPORT_ERROR, 16);
  EXPECT_EQ(ZQ_ZERO_FILL, 32);
  EXPECT_EQ(ZQ_REPORT_ERROR + ZQ_ERR_FATAL, 1040);
  EXPECT_EQ(ZQ_ERR_FATAL + ZQ_ERR_LOG, 1088);
  EXPECT_EQ(ZQ_OPEN_REPORT_MASK, 25);
  EXPECT_EQ(FN_UNPACK | FN_SAFE_PATH, 68u);
  EXPECT_EQ(FN_RELATIVE_PATH | FN_SAFE_PATH | FN_UNPACK, 196u);
}

}  // namespace
