/*
  Shared fixtures of the dump client's unit tests: put the program-wide
  settings back to their start values before each test (with or without a
  connection record for the escaping helpers) and capture what a helper
  writes to a stream; a private temporary directory for the spools of
  --parallel.
*/
#ifndef DUMP_TEST_SUPPORT_INCLUDED
#define DUMP_TEST_SUPPORT_INCLUDED

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump_spool.h"

#include "dump_globals.h"

// Entries of a directory other than "." and "..".
inline int directory_entries(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return -1;
  int count = 0;
  while (dirent *e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") count++;
  closedir(d);
  return count;
}

// A suite whose spools live in a private temporary directory made in a
// directory of its own, which must be left empty at the end.
class PrivateDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/spool-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    parent_ = name;
    ASSERT_EQ(spool_make_directory(parent_.c_str()), 0);
  }
  static void TearDownTestSuite() {
    spool_remove_directory();
    EXPECT_EQ(directory_entries(parent_), 0) << "the private directory is removed";
    rmdir(parent_.c_str());
  }
  static inline std::string parent_;
};

// A temporary stream whose whole content can be read back.
class CapturedStream {
 public:
  CapturedStream() : file_(tmpfile()) {}
  ~CapturedStream() {
    if (file_) fclose(file_);
  }
  CapturedStream(const CapturedStream &) = delete;
  CapturedStream &operator=(const CapturedStream &) = delete;

  FILE *file() const { return file_; }
  std::string text() const {
    fflush(file_);
    std::string content;
    rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file_)) > 0) content.append(buffer, n);
    return content;
  }

 private:
  FILE *file_;
};

// Resets the settings the output helpers read to the program's defaults.
inline void reset_dump_settings() {
  zq_init();
  zq_progname = "vexdbdump";
  opt_compact = opt_xml = false;
  opt_comments = opt_set_charset = opt_tz_utc = opt_dump_date = opt_quoted = true;
  opt_compatible_mode = 0;
  compatible_mode_normal_str[0] = '\0';
  path = nullptr;
  current_host = nullptr;
  default_charset = const_cast<char *>(dump_default_charset_name);
  charset_info = &zq_charset_latin1;
  server_supports_switching_charsets = true;
  md_result_file = stdout;
}

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_dump_settings(); }
};

// A DumpTest with vexdb pointing at a connection record that was never
// opened: latin1, no server status, so that the escaping helpers have a
// character set to follow.  vexdb is null again after the test.
class ConnectedDumpTest : public DumpTest {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    vexdb_connection.charset = &zq_charset_latin1;
    vexdb_connection.server_status = 0;
    vexdb = &vexdb_connection;
  }
  void TearDown() override { vexdb = nullptr; }
};

// Text that compresses only in part: a counter in decimal beside digits
// that change with it.
inline std::string partly_compressible_text(size_t length) {
  std::string text;
  unsigned long long x = 88172645463325252ULL;
  while (text.size() < length) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text += "(" + std::to_string(text.size()) + ",'" + std::to_string(x % 100000) + "'),";
  }
  text.resize(length);
  return text;
}

// `text` as one gzip stream of a single deflate call at zlib `level`: the
// one-thread reference of a compressed result file's size.
inline std::string gzip_in_one_stream(const std::string &text, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

#endif  // DUMP_TEST_SUPPORT_INCLUDED
