/*
  Tests of the gzip stream compressed in blocks on several threads: it is
  one gzip stream that zlib's inflate and the system's gunzip read back to
  the bytes written, for inputs on and around the block and dictionary
  boundaries, empty input and every level, on the writer alone and on
  threads; it stays within 2% of one deflate stream at the same level;
  threads that cannot be made leave fewer threads or none, and the bytes
  are the same; a failed write below reaches the writer and stays.
*/
#include "dump_gzip_blocks.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_test_support.h"

namespace {

struct Sink {
  std::string bytes;
  size_t fail_after = static_cast<size_t>(-1);  // bytes taken before a write fails
  int writes = 0;
};

int to_sink(void *context, const char *data, size_t length) {
  Sink *sink = static_cast<Sink *>(context);
  if (sink->bytes.size() + length > sink->fail_after) {
    errno = ENOSPC;
    return -1;
  }
  sink->bytes.append(data, length);
  sink->writes++;
  return 0;
}

// The content of a whole gzip stream, or "<bad>" when it is not exactly one
// complete stream (inflate checks the CRC and the length of the trailer).
std::string inflate_all(const std::string &packed) {
  z_stream z = {};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<bad>";
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  std::vector<char> buffer(1 << 16);
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef *>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  } while (result == Z_OK);
  inflateEnd(&z);
  return result == Z_STREAM_END && z.avail_in == 0 ? out : "<bad>";
}

// What the system's gzip makes of the stream, or "<bad>".
std::string gunzip_command(const std::string &packed) {
  char path[] = "/tmp/gzip-blocks-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "<bad>";
  bool written = write(fd, packed.data(), packed.size()) == static_cast<ssize_t>(packed.size());
  close(fd);
  std::string out = "<bad>";
  if (written) {
    std::string command = std::string("gzip -dc < ") + path + " 2>/dev/null";
    if (FILE *pipe = popen(command.c_str(), "r")) {
      out.clear();
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
      if (pclose(pipe) != 0) out = "<bad>";
    }
  }
  unlink(path);
  return out;
}

// Compresses `text` written in pieces of the sizes given (cycled).
std::string compress(const std::string &text, int level, unsigned threads,
                     const std::vector<size_t> &writes = {100000}, Sink *sink_used = nullptr) {
  Sink own;
  Sink *sink = sink_used ? sink_used : &own;
  GZIP_BLOCKS *blocks = gzip_blocks_open(level, threads, to_sink, sink);
  if (!blocks) return "<no stream>";
  size_t done = 0;
  for (size_t i = 0; done < text.size(); i++) {
    size_t size = std::min(writes[i % writes.size()], text.size() - done);
    if (gzip_blocks_write(blocks, text.data() + done, size)) break;
    done += size;
  }
  int finished = gzip_blocks_finish(blocks);
  gzip_blocks_close(blocks);
  return finished ? "<failed>" : sink->bytes;
}

constexpr size_t BLOCK = GZIP_BLOCK_SIZE;
constexpr size_t WINDOW = 32 * 1024;

TEST(GzipBlocksTest, RoundTripsOnAndAroundTheBoundaries) {
  // Lengths at the edges of the dictionary and of one, two and several
  // blocks, written in sizes that fall across the block ends.
  const size_t lengths[] = {0,         1,         WINDOW - 1,    WINDOW,        WINDOW + 1,
                            BLOCK - 1, BLOCK,     BLOCK + 1,     BLOCK + WINDOW, 2 * BLOCK,
                            2 * BLOCK + 1, 5 * BLOCK + 12345};
  const std::vector<size_t> write_sizes[] = {{1 << 20}, {1, 7, 4096, 65535, BLOCK + 3}};
  for (unsigned threads : {0u, 1u, 3u}) {
    for (size_t length : lengths) {
      for (const std::vector<size_t> &writes : write_sizes) {
        std::string text = partly_compressible_text(length);
        std::string packed = compress(text, Z_DEFAULT_COMPRESSION, threads, writes);
        SCOPED_TRACE("threads " + std::to_string(threads) + ", length " + std::to_string(length) +
                     ", first write " + std::to_string(writes[0]));
        EXPECT_EQ(inflate_all(packed), text);
      }
    }
  }
}

TEST(GzipBlocksTest, EveryLevelIsReadByZlibAndByGunzip) {
  const std::string text = partly_compressible_text(3 * BLOCK + 777);
  for (int level = 0; level <= 9; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string packed = compress(text, level, 2);
    EXPECT_EQ(inflate_all(packed), text);
    EXPECT_EQ(gunzip_command(packed), text);
    if (level > 0) {
      EXPECT_LT(packed.size(), text.size() / 2);
    }
  }
  EXPECT_EQ(gunzip_command(compress("", 6, 2)), "");
}

TEST(GzipBlocksTest, WithinTwoPercentOfOneDeflateStream) {
  const std::string text = partly_compressible_text(24 * BLOCK);
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    size_t blocks = compress(text, level, 4).size();
    size_t single = gzip_in_one_stream(text, level).size();
    EXPECT_LE(blocks * 100, single * 102) << blocks << " against " << single;
  }
  // The default level is zlib's.
  EXPECT_EQ(compress(text, Z_DEFAULT_COMPRESSION, 4), compress(text, 6, 4));
}

TEST(GzipBlocksTest, ThreadsThatCannotBeMadeLeaveFewerOrNone) {
  const std::string text = partly_compressible_text(9 * BLOCK + 5);
  const std::string expected = compress(text, 6, 0);
  auto saved = gzip_blocks_start_thread;
  static int allowed;
  gzip_blocks_start_thread = [](pthread_t *thread, void *(*run)(void *), void *argument) {
    if (allowed-- <= 0) return EAGAIN;
    return pthread_create(thread, nullptr, run, argument);
  };
  for (int can_make : {0, 1, 2}) {
    SCOPED_TRACE("threads that can be made: " + std::to_string(can_make));
    allowed = can_make;
    Sink sink;
    GZIP_BLOCKS *blocks = gzip_blocks_open(6, 4, to_sink, &sink);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(gzip_blocks_write(blocks, text.data(), text.size()), 0);
    EXPECT_EQ(gzip_blocks_threads(blocks), static_cast<unsigned>(can_make));
    ASSERT_EQ(gzip_blocks_finish(blocks), 0);
    gzip_blocks_close(blocks);
    // The blocks do not depend on where they were compressed.
    EXPECT_EQ(sink.bytes, expected);
  }
  gzip_blocks_start_thread = saved;
}

TEST(GzipBlocksTest, AFailedWriteReachesTheWriterAndStays) {
  const std::string text = partly_compressible_text(12 * BLOCK);
  for (unsigned threads : {0u, 3u}) {
    for (size_t fail_after : {size_t{0}, size_t{10}, 3 * BLOCK / 2}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", fails after " +
                   std::to_string(fail_after));
      Sink sink;
      sink.fail_after = fail_after;
      GZIP_BLOCKS *blocks = gzip_blocks_open(6, threads, to_sink, &sink);
      ASSERT_NE(blocks, nullptr);
      int written = gzip_blocks_write(blocks, text.data(), text.size());
      errno = 0;
      int finished = gzip_blocks_finish(blocks);
      EXPECT_EQ(finished, -1);
      EXPECT_EQ(errno, ENOSPC);
      if (written == 0 && fail_after < BLOCK) ADD_FAILURE() << "the write should have failed";
      // Nothing after the failure is written.
      errno = 0;
      EXPECT_EQ(gzip_blocks_write(blocks, "x", 1), -1);
      EXPECT_EQ(errno, ENOSPC);
      gzip_blocks_close(blocks);
      EXPECT_LE(sink.bytes.size(), fail_after);
    }
  }
}

TEST(GzipBlocksTest, ABlockThatCannotBeCompressedReachesTheWriter) {
  // The fourth block fails in whichever thread compresses it (a thread of
  // the stream, or the writer itself).
  const std::string text = partly_compressible_text(12 * BLOCK);
  auto saved = gzip_blocks_deflate;
  static std::atomic<int> calls;
  gzip_blocks_deflate = [](z_stream_s *z, int flush) {
    return ++calls == 4 ? Z_MEM_ERROR : deflate(z, flush);
  };
  for (unsigned threads : {0u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    calls = 0;
    Sink sink;
    GZIP_BLOCKS *blocks = gzip_blocks_open(6, threads, to_sink, &sink);
    ASSERT_NE(blocks, nullptr);
    gzip_blocks_write(blocks, text.data(), text.size());
    errno = 0;
    EXPECT_EQ(gzip_blocks_finish(blocks), -1);
    EXPECT_EQ(errno, ENOMEM);
    gzip_blocks_close(blocks);
    // What was written is the blocks before the failed one, never a block
    // after it.
    EXPECT_LT(sink.bytes.size(), text.size() / 3);
  }
  gzip_blocks_deflate = saved;
}

}  // namespace
