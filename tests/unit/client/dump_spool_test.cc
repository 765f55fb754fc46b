// Spools of --parallel: every byte comes back in order whether it stayed in
// memory, crossed the bound or was moved to the file on request, and the
// private directory is left empty.
#include "dump_spool.h"
#include "dump_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace
