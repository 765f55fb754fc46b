// Spools of --parallel: every byte comes back in order whether it stayed in
// memory, crossed the bound or was moved to the file on request, a write the
// file refuses sets the stream's error indicator, and the private directory
// is left empty.
#include "dump_spool.h"
#include "dump_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads back what spool_copy writes.
std::string copy_out(DUMP_SPOOL *spool) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(spool_copy(spool, out), 0);
  fclose(out);
  std::string copied(text, size);
  free(text);
  return copied;
}

class SpoolTest : public PrivateDirectoryTest {};

struct SpoolCase {
  const char *name;
  size_t bound;
  size_t pieces;      // writes of piece_size bytes each
  size_t piece_size;
  bool release;       // spool_release_memory half-way
  bool no_memory;     // holds no memory at the end (the bytes are on file)
};

class SpoolCases : public SpoolTest, public ::testing::WithParamInterface<SpoolCase> {};

TEST_P(SpoolCases, GivesBackEveryByteInOrder) {
  const SpoolCase &c = GetParam();
  DUMP_SPOOL *spool = spool_open(c.bound);
  ASSERT_NE(spool, nullptr);
  std::string written;
  for (size_t i = 0; i < c.pieces; i++) {
    std::string piece(c.piece_size, static_cast<char>('a' + i % 26));
    piece[0] = static_cast<char>('0' + i % 10);
    fwrite(piece.data(), 1, piece.size(), spool_stream(spool));
    written += piece;
    if (c.release && i == c.pieces / 2) {
      ASSERT_EQ(spool_release_memory(spool), 0);
    }
  }
  EXPECT_EQ(copy_out(spool), written);
  EXPECT_EQ(spool_size(spool), written.size());
  EXPECT_EQ(spool_memory(spool) == 0, c.no_memory);
  EXPECT_FALSE(ferror(spool_stream(spool)));
  // A second copy gives the same bytes: copying does not consume.
  EXPECT_EQ(copy_out(spool), written);
  spool_close(spool);
}

INSTANTIATE_TEST_SUITE_P(
    Spool, SpoolCases,
    ::testing::Values(SpoolCase{"empty", 1024, 0, 1, false, true},
                      SpoolCase{"within_bound", 1 << 20, 100, 1000, false, false},
                      SpoolCase{"exactly_the_bound", 4000, 4, 1000, false, false},
                      // The stream's own buffer hands the bytes on in large
                      // blocks: past the bound they all move to the file.
                      SpoolCase{"past_the_bound", 100 * 1000, 300, 1000, false, true},
                      SpoolCase{"one_write_larger_than_the_bound", 64, 3, 200 * 1024, false, true},
                      SpoolCase{"released_half_way", 1 << 20, 40, 3000, true, true},
                      SpoolCase{"released_empty", 1 << 20, 1, 0, true, true}),
    [](const ::testing::TestParamInfo<SpoolCase> &info) { return info.param.name; });

TEST_F(SpoolTest, FilesAreUnlinkedAtOnce) {
  DUMP_SPOOL *spool = spool_open(16);
  fputs("more than sixteen bytes of text", spool_stream(spool));
  ASSERT_EQ(spool_release_memory(spool), 0);
  // The only entry of the parent is the private directory, which is empty.
  EXPECT_EQ(directory_entries(parent_), 1);
  DIR *d = opendir(parent_.c_str());
  std::string inner;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') inner = parent_ + "/" + e->d_name;
  closedir(d);
  EXPECT_EQ(directory_entries(inner), 0);
  EXPECT_EQ(copy_out(spool), "more than sixteen bytes of text");
  spool_close(spool);
}

TEST_F(SpoolTest, AWriteTheFileRefusesSetsTheErrorIndicator) {
  // While no file of the process may grow past 4 KiB (the signal that
  // would end it ignored), the bytes past the bound cannot reach the file:
  // each write comes up short and the stream says so, as check_io expects.
  // The bytes end where a page that cannot be read begins, so that a
  // stream that takes a failed write for a longer one and copies on past
  // the caller's bytes stops the test.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t length = 100 * 1024 + 7;
  const size_t span = (length + page - 1) / page * page;
  void *mapped = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char *bytes = static_cast<char *>(mapped) + span - length;
  ASSERT_EQ(mprotect(static_cast<char *>(mapped) + span, page, PROT_NONE), 0);
  memset(bytes, 'x', length);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*saved_signal)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  DUMP_SPOOL *spool = spool_open(1024);
  // Writes go on after the first failure, as a worker's do until it
  // checks the stream.
  size_t written = 0;
  int error = 0;
  for (int i = 0; i < 4; i++) {
    written += fwrite(bytes, 1, length, spool_stream(spool));
    if (!error && ferror(spool_stream(spool))) error = errno;
  }
  const bool flagged = ferror(spool_stream(spool)) != 0;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_signal);
  EXPECT_LT(written, 4 * length);
  EXPECT_TRUE(flagged);
  EXPECT_EQ(error, EFBIG);
  EXPECT_LE(spool_size(spool), 4096u);
  spool_close(spool);
  munmap(mapped, span + page);
}

}  // namespace
