/*
  Heap wrappers, the arena MEM_ROOT, the process arena and the multi-buffer
  allocator: sizes of blocks, reuse after recycling, capacity limits and
  copying on reallocation.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "error_capture.h"
#include "zq_sys.h"

namespace {

// Pins down what the allocators promise by reading their own bookkeeping: the header in front of a
// zq_malloc block, and the sizes and block lists inside a MEM_ROOT. Heap blocks are released one
// by one with zq_free, while arena memory goes back through free_root, whose flags decide which
// blocks stay for reuse. Tests of refused requests run on the ErrorCapture fixture, so they can
// tell a silent null from a reported one. The expected arena numbers rest on a 16-byte block
// header and on requests rounded up to a multiple of 8.
TEST(ZqMalloc, HeaderRecordsSizeAndZeroFill) {
  auto *p = static_cast<unsigned char *>(zq_malloc(0, 100, ZQ_ZERO_FILL));
  ASSERT_NE(p, nullptr);
  auto *header = reinterpret_cast<zq_memory_header *>(p - ZQ_MEMORY_HEADER_SIZE);
  EXPECT_EQ(header->m_size, 100u);
  EXPECT_EQ(header->m_magic, ZQ_MAGIC_ALLOCATED);
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0) << "byte " << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  zq_free(p);
  zq_free(nullptr);
}

TEST(ZqMalloc, ReallocSameSizeKeepsPointerOtherSizesCopy) {
  char *p = static_cast<char *>(zq_malloc(0, 16, 0));
  memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(zq_realloc(0, p, 16, 0), p);
  // A changed size moves the data to a new block and releases the old one, so from here on only
  // the returned pointer may be used or freed. Shrinking copies 4 bytes and growing copies the 4
  // old ones; the other 60 bytes of larger have no defined content.
  char *smaller = static_cast<char *>(zq_realloc(0, p, 4, 0));
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(memcmp(smaller, "0123", 4), 0);
  char *larger = static_cast<char *>(zq_realloc(0, smaller, 64, 0));
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(memcmp(larger, "0123", 4), 0);
  zq_free(larger);
  char *fresh = static_cast<char *>(zq_realloc(0, nullptr, 8, 0));
  EXPECT_NE(fresh, nullptr);
  zq_free(fresh);
}

TEST(ZqMalloc, CopiesAreTerminated) {
  // The limit counts characters without the terminator, so 3 yields "abc" plus a zero byte.
  char *s = zq_strndup(0, "abcdef", 3, 0);
  EXPECT_STREQ(s, "abc");
  zq_free(s);
  s = zq_strdup(0, "xyz", 0);
  EXPECT_STREQ(s, "xyz");
  zq_free(s);
}

using ZqMallocFailure = ErrorCapture;

// The fixture runs under an alias because googletest does not allow TEST and TEST_F to share one
// suite name, and ZqMalloc already uses TEST.
TEST_F(ZqMallocFailure, ReportsOnlyWhenAsked) {
  const size_t huge = SIZE_MAX - 16;  // cannot be served, and the header sum wraps
  EXPECT_EQ(zq_malloc(0, huge, 0), nullptr);
  EXPECT_TRUE(messages().empty());
  EXPECT_NE(zq_errno(), 0);
  EXPECT_EQ(zq_malloc(0, huge, ZQ_REPORT_ERROR), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, static_cast<uint>(EE_OUT_OF_MEMORY));
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that leaves the printed size open.
  EXPECT_EQ(messages()[0].second.rfind("Out of memory (Needed ", 0), 0u);
}

TEST(ZqMallocDeath, ExitOnErrorEndsWithStatusOne) {
  // The threadsafe style starts the test binary afresh for the child process, which is why the
  // statement below calls zq_init itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zq_init();
        zq_malloc(0, SIZE_MAX - 16, ZQ_EXIT_ON_ERROR);
      },
      ::testing::ExitedWithCode(1), "Out of memory \\(Needed");
}

TEST(AllocRoot, BlockSizesFollowTheGrowthRule) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 1024, 0);
  // The arena keeps 32 bytes of the requested size back: 1024 - 32 = 992.
  EXPECT_EQ(root.block_size, 992u);
  void *p = alloc_root(&root, 10);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(root.free, nullptr);
  EXPECT_EQ(root.free->size, 992u);
  // One 16 is the block's own header, the other is the 10-byte request rounded up to 16, which
  // leaves 960.
  EXPECT_EQ(root.free->left, 992u - 16 - 16);
  void *big = alloc_root(&root, 2000);
  ASSERT_NE(big, nullptr);
  // 2000 bytes do not fit the 960 left, so a block of 2000 + 16 is added, larger than block_size.
  // The total counts block headers as well.
  EXPECT_EQ(root.allocated_size, 992u + 2016u);
  // The 2000-byte block is exactly full, so it went to the used list.
  ASSERT_NE(root.used, nullptr);
  EXPECT_EQ(root.used->size, 2016u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 8, 0u);
  free_root(&root, 0);
  EXPECT_EQ(root.allocated_size, 0u);
  EXPECT_EQ(root.free, nullptr);
  EXPECT_EQ(root.used, nullptr);
}

TEST(AllocRoot, ZeroBytesConsumeNothing) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 512, 256);
  ASSERT_NE(root.pre_alloc, nullptr);
  uint32 left = root.free->left;
  char *a = static_cast<char *>(alloc_root(&root, 0));
  char *b = static_cast<char *>(alloc_root(&root, 0));
  ASSERT_NE(a, nullptr);
  // A zero-byte request returns a valid pointer without advancing the block, so two in a row give
  // the same address and callers must not treat it as unique.
  EXPECT_EQ(a, b);
  EXPECT_EQ(root.free->left, left);
  free_root(&root, 0);
}

TEST(AllocRoot, RecycleHandsOutTheSameAddresses) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 1024, 0);
  std::vector<void *> first, second;
  // Rounded up, these take 24 + 104 + 304 + 8 + 56 = 496 bytes, which fits the 976 usable bytes of
  // one block. Recycling therefore has a single block to rewind.
  for (size_t n : {24, 100, 300, 8, 50}) first.push_back(alloc_root(&root, n));
  size_t allocated = root.allocated_size;
  free_root(&root, ZQ_ROOT_RECYCLE);
  // Recycling keeps the block and marks everything behind its header as free, so the same requests
  // in the same order land on the same addresses.
  EXPECT_EQ(root.free->left, root.free->size - 16);
  for (size_t n : {24, 100, 300, 8, 50}) second.push_back(alloc_root(&root, n));
  EXPECT_EQ(first, second);
  EXPECT_EQ(root.allocated_size, allocated);
  free_root(&root, 0);
}

TEST(AllocRoot, KeepPreallocSurvivesFree) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 128, 512);
  USED_MEM *pre = root.pre_alloc;
  // The preallocated block holds only 512 / 64 = 8 of these, so the other 42 force further blocks
  // that the next call has to release.
  for (int i = 0; i < 50; i++) ASSERT_NE(alloc_root(&root, 64), nullptr);
  free_root(&root, ZQ_ROOT_KEEP_PREALLOC);
  EXPECT_EQ(root.free, pre);
  EXPECT_EQ(root.free->left, 512u);
  // Only the preallocated block is still counted: 512 bytes plus its 16-byte header.
  EXPECT_EQ(root.allocated_size, 528u);
  EXPECT_EQ(root.block_num, 4u);
  free_root(&root, 0);
  EXPECT_EQ(root.pre_alloc, nullptr);
}

TEST_F(ErrorCapture, CapacityRefusesSilentlyOrReportsAndAllocates) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 1024, 0);
  set_memroot_max_capacity(&root, 1500);
  ASSERT_NE(alloc_root(&root, 100), nullptr);
  // The first block already counts 992 bytes; another 2016 would make 3008, above the limit of
  // 1500.
  EXPECT_EQ(alloc_root(&root, 2000), nullptr);
  EXPECT_TRUE(messages().empty());
  set_memroot_error_reporting(&root, true);
  // Turning reporting on changes the outcome as well as the message: the same request over the
  // limit is now reported and still served.
  EXPECT_NE(alloc_root(&root, 2000), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].second, "Memory capacity exceeded (capacity 1500 bytes)");
  free_root(&root, 0);
}

TEST(AllocRoot, CopiesAndMultiAlloc) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 256, 0);
  EXPECT_STREQ(strmake_root(&root, "abcdef", 2), "ab");
  EXPECT_STREQ(strdup_root(&root, "hello"), "hello");
  EXPECT_EQ(memcmp(memdup_root(&root, "x\0y", 3), "x\0y", 3), 0);
  char *a = nullptr;
  int *b = nullptr;
  // Arguments come in pairs of pointer address and length, ended by a null. Variadic arguments are
  // not converted to a parameter type, so the lengths are made uint by hand.
  void *start = multi_alloc_root(&root, &a, 3u, &b, static_cast<uint>(4 * sizeof(int)), nullptr);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(static_cast<void *>(a), start);
  // The 3-byte share is rounded up to 8, which keeps the int array behind it aligned.
  EXPECT_EQ(reinterpret_cast<char *>(b), a + 8);
  free_root(&root, 0);
}

TEST(AllocRoot, ResetDefaultsFindsOrMakesThePreallocBlock) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 1024, 0);
  reset_root_defaults(&root, 512, 200);
  ASSERT_NE(root.pre_alloc, nullptr);
  // 200 usable bytes plus the 16-byte header.
  EXPECT_EQ(root.pre_alloc->size, 216u);
  EXPECT_EQ(root.free, root.pre_alloc);
  EXPECT_EQ(root.block_size, 480u);
  USED_MEM *pre = root.pre_alloc;
  // Repeating the same size finds the existing 216-byte block and keeps it; a size of 0 then
  // leaves the arena without a preallocated block.
  reset_root_defaults(&root, 512, 200);
  EXPECT_EQ(root.pre_alloc, pre);
  reset_root_defaults(&root, 512, 0);
  EXPECT_EQ(root.pre_alloc, nullptr);
  free_root(&root, 0);
}

TEST(ZqMultiMalloc, SharesAreAlignedAndOneFreeReleasesAll) {
  char *name = nullptr;
  long *numbers = nullptr;
  char *tail = nullptr;
  void *block = zq_multi_malloc(0, ZQ_ZERO_FILL, &name, 5u, &numbers,
                                static_cast<uint>(3 * sizeof(long)), &tail, 1u, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<void *>(name), block);
  // The 5-byte share takes 8 bytes, and three 8-byte longs put tail another 24 further on. The
  // shares are parts of one block, so only its start may be passed to zq_free.
  EXPECT_EQ(reinterpret_cast<char *>(numbers), name + 8);
  EXPECT_EQ(tail, reinterpret_cast<char *>(numbers) + 24);
  EXPECT_EQ(numbers[2], 0);
  zq_free(block);
}

TEST(ZqOnceAlloc, SmallRequestsShareBlocksUntilOnceFree) {
  char *a = static_cast<char *>(zq_once_alloc(10, 0));
  char *b = static_cast<char *>(zq_once_alloc(10, ZQ_ZERO_FILL));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, a + 16);  // rounded to 8, same block
  EXPECT_EQ(b[9], 0);
  // 10000 bytes exceed what small requests share, and filling them all shows that the whole length
  // is usable.
  char *big = static_cast<char *>(zq_once_alloc(10000, 0));
  ASSERT_NE(big, nullptr);
  memset(big, 'x', 10000);
  EXPECT_STREQ(zq_once_strdup("copy", 0), "copy");
  EXPECT_EQ(memcmp(zq_once_memdup("ab", 2, 0), "ab", 2), 0);
  // Pointers from this allocator are not freed singly; this call ends the life of all of them at
  // once.
  zq_once_free();
}

}  // namespace
