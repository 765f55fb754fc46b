/*
  Tests of the result file streams: gzip and zstd files decompress to the
  bytes written, whatever the sizes of the writes (through every buffer of
  the stream); a stream closed without its finish (a run that dies) still
  ends as a whole compressed file; a full device fails the stream's write
  or its finish; a plain file stays plain; the counting stream passes the
  bytes through and counts them; levels outside a format's range are
  refused.
*/
#include "dump_result_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "dump_test_support.h"

namespace {

std::string read_file(const std::string &name) {
  std::string content;
  FILE *file = fopen(name.c_str(), "rb");
  if (!file) return content;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) content.append(buffer, n);
  fclose(file);
  return content;
}

// The decompressed content of a whole gzip file, or "<bad>" when it is
// not one complete stream.
std::string gunzip(const std::string &packed) {
  z_stream z = {};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<bad>";
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buffer[65536];
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof(buffer);
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - z.avail_out);
  } while (result == Z_OK);
  inflateEnd(&z);
  return result == Z_STREAM_END && z.avail_in == 0 ? out : "<bad>";
}

std::string unzstd(const std::string &packed) {
  ZSTD_DStream *stream = ZSTD_createDStream();
  ZSTD_inBuffer in = {packed.data(), packed.size(), 0};
  std::string out;
  char buffer[65536];
  size_t left = 1;
  while (in.pos < in.size) {
    ZSTD_outBuffer o = {buffer, sizeof(buffer), 0};
    left = ZSTD_decompressStream(stream, &o, &in);
    if (ZSTD_isError(left)) break;
    out.append(buffer, o.pos);
  }
  for (;;) {  // what is left in the decoder
    ZSTD_outBuffer o = {buffer, sizeof(buffer), 0};
    if (ZSTD_isError(left) || left == 0) break;
    left = ZSTD_decompressStream(stream, &o, &in);
    if (o.pos == 0) break;
    out.append(buffer, o.pos);
  }
  ZSTD_freeDStream(stream);
  return !ZSTD_isError(left) && left == 0 ? out : "<bad>";
}

struct Format {
  const char *suffix;
  std::string (*unpack)(const std::string &);
};

void PrintTo(const Format &format, std::ostream *out) { *out << format.suffix; }

class ResultFileTest : public DumpTest, public ::testing::WithParamInterface<Format> {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    char dir[] = "/tmp/result-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    opt_compress_level_given = false;
    opt_compress_level = 0;
  }
  void TearDown() override {
    result_file_threads = -1;
    result_file_workers_fail = false;
    for (const std::string &name : made_) unlink(name.c_str());
    rmdir(dir_.c_str());
    opt_compress_level_given = false;
  }
  std::string name(const std::string &stem) {
    made_.push_back(dir_ + "/" + stem + GetParam().suffix);
    return made_.back();
  }

  std::string dir_;
  std::vector<std::string> made_;
};

TEST_P(ResultFileTest, DecompressesToTheBytesWrittenWhateverTheWriteSizes) {
  std::string path = name("dump");
  FILE *file = open_result_file(path.c_str());
  ASSERT_NE(file, nullptr);
  std::string text = partly_compressible_text(3 << 20);
  std::string written;
  // Single bytes, odd sizes and writes larger than every buffer.
  for (size_t size : {1, 1, 7, 4096, 65535, 65536, 131072, 200001, 1 << 20, 1, 1000}) {
    size = std::min(size, text.size() - written.size());
    ASSERT_EQ(fwrite(text.data() + written.size(), 1, size, file), size);
    written.append(text, written.size(), size);
  }
  fputs("-- end\n", file);
  written += "-- end\n";
  EXPECT_EQ(sync_result_file(file), 0);
  EXPECT_EQ(finish_result_file(file), 0);
  EXPECT_EQ(result_file_bytes(file), written.size());
  close_result_file(file);
  std::string packed = read_file(path);
  EXPECT_LT(packed.size(), written.size());
  EXPECT_EQ(GetParam().unpack(packed), written);
}

TEST_P(ResultFileTest, EmptyAndUnfinishedStreamsAreWholeFiles) {
  std::string empty = name("empty");
  FILE *file = open_result_file(empty.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(finish_result_file(file), 0);
  close_result_file(file);
  EXPECT_EQ(GetParam().unpack(read_file(empty)), "");

  // A run that dies closes the stream without finishing it.
  std::string cut = name("cut");
  file = open_result_file(cut.c_str());
  ASSERT_NE(file, nullptr);
  fputs("CREATE TABLE t (a int);\n", file);
  close_result_file(file);
  EXPECT_EQ(GetParam().unpack(read_file(cut)), "CREATE TABLE t (a int);\n");
}

TEST_P(ResultFileTest, FullDeviceFailsTheWriteOrTheFinish) {
  std::string small = name("full-small");
  ASSERT_EQ(symlink("/dev/full", small.c_str()), 0);
  FILE *file = open_result_file(small.c_str());
  ASSERT_NE(file, nullptr);
  fputs("short\n", file);
  EXPECT_FALSE(ferror(file));
  errno = 0;
  EXPECT_EQ(finish_result_file(file), -1);
  EXPECT_EQ(errno, ENOSPC);
  close_result_file(file);

  // Compressed on the writing thread, the output (and the failure) comes
  // while the bytes are written; with threads it may come only at the
  // finish (below).
  result_file_threads = 0;
  std::string large = name("full-large");
  ASSERT_EQ(symlink("/dev/full", large.c_str()), 0);
  file = open_result_file(large.c_str());
  ASSERT_NE(file, nullptr);
  std::string text = partly_compressible_text(4 << 20);
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  EXPECT_TRUE(ferror(file));
  EXPECT_EQ(errno, ENOSPC);
  close_result_file(file);

  // On several threads a failed write comes back to the writer from the
  // block that met it, at the latest at the finish, and stays.
  result_file_threads = 3;
  std::string threaded = name("full-threaded");
  ASSERT_EQ(symlink("/dev/full", threaded.c_str()), 0);
  file = open_result_file(threaded.c_str());
  ASSERT_NE(file, nullptr);
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  errno = 0;
  EXPECT_EQ(finish_result_file(file), -1);
  EXPECT_EQ(errno, ENOSPC);
  close_result_file(file);
}

// What the system's gzip or zstd makes of the file, or "<bad>".
std::string decompress_command(const std::string &path) {
  bool gzip = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
  std::string command = std::string(gzip ? "gzip -dc " : "zstd -dcq ") + path + " 2>/dev/null";
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return "<bad>";
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "<bad>";
}

// The whole text compressed in one call by the library, on one thread,
// at its default level.
size_t one_thread_size(const std::string &text, bool gzip) {
  if (gzip) return gzip_in_one_stream(text, Z_DEFAULT_COMPRESSION).size();
  std::string out(ZSTD_compressBound(text.size()), '\0');
  return ZSTD_compress(out.data(), out.size(), text.data(), text.size(), ZSTD_CLEVEL_DEFAULT);
}

TEST_P(ResultFileTest, OnThreadsOrWithoutTheyAreReadByTheSystemToolsAtTheSize) {
  const bool gzip = std::string(GetParam().suffix) == ".gz";
  const std::string text = partly_compressible_text(6 << 20);
  const size_t reference = one_thread_size(text, gzip);
  struct Threads {
    const char *name;
    int threads;
    bool workers_fail;
  };
  for (const Threads &threads : {Threads{"the writing thread", 0, false},
                                 Threads{"two threads", 2, false},
                                 Threads{"by the processors", -1, false},
                                 Threads{"workers that cannot be had", 3, true}}) {
    SCOPED_TRACE(threads.name);
    result_file_threads = threads.threads;
    result_file_workers_fail = threads.workers_fail;
    std::string path = name(std::string("threads-") + std::to_string(made_.size()));
    FILE *file = open_result_file(path.c_str());
    ASSERT_NE(file, nullptr);
    for (size_t done = 0; done < text.size(); done += 100000)
      fwrite(text.data() + done, 1, std::min<size_t>(100000, text.size() - done), file);
    EXPECT_EQ(finish_result_file(file), 0);
    close_result_file(file);
    EXPECT_EQ(decompress_command(path), text);
    std::string packed = read_file(path);
    EXPECT_EQ(GetParam().unpack(packed), text);
    // gzip within 2% of one deflate stream, zstd within 5% of one call.
    EXPECT_LE(packed.size() * 100, reference * (gzip ? 102 : 105))
        << packed.size() << " against " << reference;
  }
}

TEST_P(ResultFileTest, LevelsOutsideTheFormatAreRefused) {
  std::string path = name("levels");
  FILE *file = open_result_file(path.c_str());
  ASSERT_NE(file, nullptr);
  bool gzip = std::string(GetParam().suffix) == ".gz";
  opt_compress_level_given = true;
  for (int level : {0, 1, 9}) {
    opt_compress_level = level;
    EXPECT_EQ(check_compress_level(), 0) << level;
  }
  for (int level : {-1, 10, 22}) {
    opt_compress_level = level;
    EXPECT_EQ(check_compress_level(), gzip ? 1 : 0) << level;
  }
  opt_compress_level = 23;
  EXPECT_EQ(check_compress_level(), 1);
  // The level given takes effect at the first write.
  opt_compress_level = 1;
  fputs("x\n", file);
  EXPECT_EQ(finish_result_file(file), 0);
  close_result_file(file);
  EXPECT_EQ(GetParam().unpack(read_file(path)), "x\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, ResultFileTest,
                         ::testing::Values(Format{".gz", gunzip}, Format{".zst", unzstd}),
                         [](const auto &info) { return std::string(info.param.suffix + 1); });

// A new empty ".sql" file in /tmp; its name.
std::string new_sql_file() {
  char path[] = "/tmp/result-plain-XXXXXX.sql";
  int fd = mkstemps(path, 4);
  if (fd < 0) return "";
  close(fd);
  return path;
}

TEST_F(DumpTest, PlainResultFilesStayPlainAndCountedStreamsPassBytesOn) {
  const std::string name = new_sql_file();
  const char *path = name.c_str();
  ASSERT_FALSE(name.empty());
  FILE *file = open_result_file(path);
  ASSERT_NE(file, nullptr);
  opt_compress_level_given = true;
  opt_compress_level = 99;
  EXPECT_EQ(check_compress_level(), 0);  // no compressed file: no effect
  opt_compress_level_given = false;
  EXPECT_EQ(result_file_bytes(file), 0u);
  fputs("plain ", file);
  FILE *counted = counted_result_file(file);
  ASSERT_NE(counted, file);
  EXPECT_EQ(counted_result_file(counted), counted);
  std::string text = partly_compressible_text(300000);
  fwrite(text.data(), 1, text.size(), counted);
  fflush(counted);
  EXPECT_EQ(result_file_bytes(counted), text.size());
  EXPECT_EQ(sync_result_file(counted), 0);
  EXPECT_EQ(finish_result_file(counted), 0);
  close_result_file(counted);
  EXPECT_EQ(read_file(path), "plain " + text);
  unlink(path);
}

TEST_F(DumpTest, PlainStreamGathersSmallWritesAndPassesLargePiecesOn) {
  const std::string name = new_sql_file();
  const char *path = name.c_str();
  ASSERT_FALSE(name.empty());
  FILE *below = open_result_file(path);
  ASSERT_NE(below, nullptr);
  FILE *file = counted_result_file(below);
  ASSERT_NE(file, below);
  auto on_disk = [&] {
    struct stat status;
    return stat(path, &status) == 0 ? static_cast<size_t>(status.st_size) : size_t{0};
  };
  std::string expected;
  // Small sections, each flushed as a table's section is: nothing reaches
  // the file while they gather.
  const std::string section = partly_compressible_text(1000) + "\n";
  for (int i = 0; i < 100; i++) {
    fputs(section.c_str(), file);
    fflush(file);
    expected += section;
  }
  char row_bytes[] = "(1,'a'),(2,'b')";
  iovec small[2] = {{row_bytes, 7}, {row_bytes + 7, 8}};
  ASSERT_TRUE(result_file_write_pieces(file, small, 2));
  expected += row_bytes;
  EXPECT_EQ(on_disk(), 0u);
  // A large piece goes out at once behind what had gathered.
  std::string rows = partly_compressible_text(300 * 1024);
  iovec large = {rows.data(), rows.size()};
  ASSERT_TRUE(result_file_write_pieces(file, &large, 1));
  expected += rows;
  EXPECT_EQ(on_disk(), expected.size());
  // Sections again: they go out together once they fill the buffer.
  const size_t before = on_disk();
  size_t added = 0;
  while (on_disk() == before && added < (1 << 20)) {
    fputs(section.c_str(), file);
    fflush(file);
    expected += section;
    added += section.size();
  }
  EXPECT_GT(added, 500u * 1024);
  EXPECT_EQ(on_disk(), expected.size());
  fputs("-- end\n", file);
  expected += "-- end\n";
  EXPECT_EQ(flush_result_file(file), 0);
  EXPECT_EQ(on_disk(), expected.size());
  EXPECT_EQ(result_file_bytes(file), expected.size());
  EXPECT_FALSE(result_file_failed(file));
  EXPECT_EQ(finish_result_file(file), 0);
  close_result_file(file);
  EXPECT_EQ(read_file(path), expected);
  unlink(path);
}

}  // namespace
