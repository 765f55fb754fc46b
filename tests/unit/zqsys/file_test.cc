/*
  The file layer in a temporary directory: the open-file table, reports of
  failed opens, reads and writes with the all-bytes rules, syncing a pipe,
  directory listings, stat, delete, links and the working directory.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error_capture.h"
#include "zq_sys.h"

namespace {

// Exercises the file layer on real files, in a fresh temporary directory for each test. Tests
// typically prepare input with write_file(), which uses plain stdio and so bypasses the layer,
// call zq_ functions with flag bits, then check the return value, zq_errno() or the pairs of error
// number and text in messages(). The counters of open files and streams are global to the process,
// so tests save a counter first and compare against that start value instead of a fixed number.
class FileTest : public ErrorCapture {
 protected:
  void SetUp() override {
    ErrorCapture::SetUp();
    // mkdtemp() replaces the six X characters in place, so the name needs a writable array; dir_
    // copies it afterwards, when the final name is known.
    char pattern[] = "/tmp/zqsys_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    ErrorCapture::TearDown();
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  // Mode "w" truncates, so a second call with the same name resets the content, as the loop over
  // stream modes needs. A failed ASSERT_NE leaves this helper only; the calling test goes on.
  void write_file(const char *name, const std::string &content) const {
    FILE *f = fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  std::string dir_;
};

// Builds the tail of the expected error messages. The system text comes from zq_strerror(), so the
// tests don't depend on its wording: for ENOENT, 2 on Linux, the result starts with "(Errcode: 2 -
// ".
std::string errcode_text(int nr) {
  char buf[ZQ_ERRNO_TEXT_SIZE];
  return "(Errcode: " + std::to_string(nr) + " - " + zq_strerror(buf, sizeof(buf), nr) + ")";
}

TEST_F(FileTest, OpenRegistersNameUntilClose) {
  write_file("data", "abcd");
  uint opened = zq_file_opened;
  File fd = zq_open(path("data").c_str(), O_RDONLY, ZQ_REPORT_ERROR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(zq_filename(fd), path("data"));
  EXPECT_EQ(zq_file_opened, opened + 1);
  EXPECT_EQ(zq_close(fd, ZQ_REPORT_ERROR), 0);
  EXPECT_EQ(zq_file_opened, opened);
  // After the close the number still falls inside the table, but its entry no longer holds a name,
  // so the answer is UNOPENED. A negative number gets the same answer, while 1000 is expected to
  // lie past the table.
  EXPECT_STREQ(zq_filename(fd), "UNOPENED");
  EXPECT_STREQ(zq_filename(-1), "UNOPENED");
  EXPECT_STREQ(zq_filename(1000), "UNKNOWN");
  EXPECT_TRUE(messages().empty());
}

TEST_F(FileTest, FailedOpensReportTheirMessage) {
  // Every row fails with ENOENT, so the message number has to follow from the open flags: a plain
  // read reports a file not found, a write one that can't be created. The stream field picks
  // zq_fopen() or zq_open().
  struct Case {
    const char *what;
    int open_flags;
    std::string name;
    bool stream;
    int expected_nr;
    const char *before, *after;  // message text around the file name
  } cases[] = {
      {"missing file read", O_RDONLY, path("missing"), false, EE_FILE_NOT_FOUND, "File '",
       "' not found "},
      {"missing file read as stream", O_RDONLY, path("missing"), true, EE_FILE_NOT_FOUND,
       "File '", "' not found "},
      {"write in a missing directory", O_WRONLY, path("nodir/out"), true, EE_CANT_CREATE_FILE,
       "Can't create/write to file '", "' "},
  };
  for (const Case &c : cases) {
    messages().clear();
    const bool failed = c.stream ? zq_fopen(c.name.c_str(), c.open_flags, ZQ_REPORT_ERROR) == nullptr
                                 : zq_open(c.name.c_str(), c.open_flags, ZQ_REPORT_ERROR) == -1;
    EXPECT_TRUE(failed) << c.what;
    EXPECT_EQ(zq_errno(), ENOENT) << c.what;
    ASSERT_EQ(messages().size(), 1u) << c.what;
    EXPECT_EQ(messages()[0].first, static_cast<uint>(c.expected_nr)) << c.what;
    std::string expected = c.before + c.name + c.after + errcode_text(ENOENT);
    EXPECT_EQ(messages()[0].second, expected) << c.what;
  }
  messages().clear();
  EXPECT_EQ(zq_open(path("missing").c_str(), O_RDONLY, 0), -1);
  EXPECT_TRUE(messages().empty()) << "reported only when asked";
}

TEST_F(FileTest, DescriptorsAboveTheTableAreOnlyCounted) {
  write_file("data", "abcd");
  File fd = zq_open(path("data").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // dup2() accepts this number only if the process limit on descriptors is above it; otherwise the
  // next assertion ends the test.
  const File high = static_cast<File>(zq_file_limit) + 6;
  ASSERT_EQ(dup2(fd, high), high);
  uint opened = zq_file_opened, total = zq_file_total_opened;
  // Registration hands the descriptor back although the table has no slot for it. The open count
  // still rises, and zq_close() must lower it again without a table entry to go by.
  EXPECT_EQ(zq_register_filename(high, path("data").c_str(), FILE_BY_DUP, EE_FILE_NOT_FOUND, 0),
            high);
  EXPECT_EQ(zq_file_opened, opened + 1);
  EXPECT_EQ(zq_file_total_opened, total) << "only a table entry counts as opened in total";
  EXPECT_STREQ(zq_filename(high), "UNKNOWN");
  EXPECT_EQ(zq_close(high, ZQ_REPORT_ERROR), 0);
  EXPECT_EQ(zq_file_opened, opened);
  zq_close(fd, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(FileTest, StreamModeFollowsTheOpenFlags) {
  // One byte written right after opening tells the modes apart: without truncation "abc" becomes
  // "Xbc", truncation leaves "X", appending gives "abcX", and a read stream leaves "abc" alone.
  // O_RDWR with O_CREAT selects "w+" and so empties an existing file, which plain open() with
  // these flags would not do.
  struct Case {
    const char *mode;
    int open_flags;
    const char *expected;  // content after writing "X" into "abc"
  } cases[] = {
      {"r+", O_RDWR, "Xbc"},
      {"w+", O_RDWR | O_CREAT, "X"},
      {"w+", O_RDWR | O_TRUNC, "X"},
      {"a+", O_RDWR | O_APPEND, "abcX"},
      {"w", O_WRONLY, "X"},
      {"a", O_WRONLY | O_APPEND, "abcX"},
      {"r", O_RDONLY, "abc"},
  };
  for (const Case &c : cases) {
    write_file("m", "abc");
    FILE *stream = zq_fopen(path("m").c_str(), c.open_flags, ZQ_REPORT_ERROR);
    ASSERT_NE(stream, nullptr) << c.mode;
    zq_fwrite(stream, reinterpret_cast<const uchar *>("X"), 1, 0);
    // Closing flushes the buffered byte, which must be in the file before it is read back.
    zq_fclose(stream, 0);
    FILE *check = fopen(path("m").c_str(), "r");
    char content[16] = {};
    EXPECT_GT(fread(content, 1, sizeof(content) - 1, check), 0u) << c.mode;
    fclose(check);
    EXPECT_STREQ(content, c.expected) << c.mode;
  }
  messages().clear();
  EXPECT_EQ(zq_fopen(path("none").c_str(), O_RDWR, ZQ_REPORT_ERROR), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, static_cast<uint>(EE_CANT_CREATE_FILE))
      << "only a plain read reports the file as not found";
}

TEST_F(FileTest, ReadAllBytesRules) {
  write_file("four", "1234");
  // Ten bytes are requested from a four-byte file. Without flags the short count 4 comes back;
  // both all-bytes flags turn it into -1, and only ZQ_ALL_BYTES_REPORT adds a message. The error
  // number is set in every row, even where 4 is returned.
  struct Case {
    zqf flags;
    size_t expected;
    int expected_errno;
    int reported;
  } cases[] = {{0, 4, 175, 0},
               {ZQ_ALL_BYTES, static_cast<size_t>(-1), 175, 0},
               {ZQ_ALL_BYTES_REPORT, static_cast<size_t>(-1), 175, EE_EOF}};
  for (const Case &c : cases) {
    messages().clear();
    File fd = zq_open(path("four").c_str(), O_RDONLY, 0);
    uchar buffer[10];
    set_zq_errno(0);
    EXPECT_EQ(zq_read(fd, buffer, 10, c.flags), c.expected) << "flags " << c.flags;
    EXPECT_EQ(zq_errno(), c.expected_errno) << "flags " << c.flags;
    EXPECT_EQ(messages().size(), c.reported ? 1u : 0u) << "flags " << c.flags;
    if (c.reported) {
      EXPECT_EQ(messages()[0].first, static_cast<uint>(c.reported));
    }
    zq_close(fd, 0);
  }
  File fd = zq_open(path("four").c_str(), O_RDONLY, 0);
  uchar buffer[4];
  EXPECT_EQ(zq_read(fd, buffer, 4, ZQ_ALL_BYTES), 0u) << "complete read";
  zq_close(fd, 0);
  // Nothing is opened after the close, so the number has not been reused and the read meets EBADF.
  EXPECT_EQ(zq_read(fd, buffer, 4, ZQ_REPORT_ERROR), static_cast<size_t>(-1)) << "closed descriptor";
  EXPECT_EQ(zq_errno(), EBADF);
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_READ));
}

TEST_F(FileTest, StreamsCountAndReadWrite) {
  uint streams = zq_stream_opened;
  FILE *out = zq_fopen(path("s").c_str(), O_WRONLY, ZQ_REPORT_ERROR);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(zq_stream_opened, streams + 1);
  EXPECT_EQ(zq_filename(zq_fileno(out)), path("s"));
  EXPECT_EQ(zq_fwrite(out, reinterpret_cast<const uchar *>("hello"), 5, ZQ_ALL_BYTES), 0u);
  EXPECT_EQ(zq_ftell(out, 0), 5);
  EXPECT_EQ(zq_fclose(out, ZQ_REPORT_ERROR), 0);
  EXPECT_EQ(zq_stream_opened, streams);

  FILE *append = zq_fopen(path("s").c_str(), O_WRONLY | O_APPEND, ZQ_REPORT_ERROR);
  EXPECT_EQ(zq_fwrite(append, reinterpret_cast<const uchar *>("!"), 1, 0), 1u);
  zq_fclose(append, 0);

  FILE *in = zq_fopen(path("s").c_str(), O_RDONLY, ZQ_REPORT_ERROR);
  uchar buffer[10] = {};
  EXPECT_EQ(zq_fread(in, buffer, 10, 0), 6u);
  EXPECT_STREQ(reinterpret_cast<char *>(buffer), "hello!");
  // From offset 1 only five of the six bytes remain, so asking for ten falls short and raises
  // EE_EOF.
  EXPECT_EQ(zq_fseek(in, 1, SEEK_SET, 0), 1);
  EXPECT_EQ(zq_fread(in, buffer, 10, ZQ_ALL_BYTES_REPORT), static_cast<size_t>(-1));
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_EOF));
  zq_fclose(in, 0);
  EXPECT_TRUE(messages().size() == 1u);
}

TEST_F(FileTest, WriteToFullDeviceIsReported) {
  FILE *full = zq_fopen("/dev/full", O_WRONLY, ZQ_REPORT_ERROR);
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer the byte goes to the device inside zq_fwrite(); with one, ENOSPC would show
  // up only at the flush.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(zq_fwrite(full, reinterpret_cast<const uchar *>("x"), 1, ZQ_REPORT_ERROR),
            static_cast<size_t>(-1));
  EXPECT_EQ(zq_errno(), ENOSPC);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].second, "Error writing file '/dev/full' " + errcode_text(ENOSPC));
  zq_fclose(full, 0);
}

TEST_F(FileTest, FdopenTakesOverTheDescriptor) {
  write_file("f", "x");
  // Both counts are taken before zq_open(), so the open adds one to the files and zq_fdopen() must
  // take it back while adding one to the streams.
  uint files = zq_file_opened, streams = zq_stream_opened;
  File fd = zq_open(path("f").c_str(), O_RDONLY, 0);
  FILE *stream = zq_fdopen(fd, path("f").c_str(), O_RDONLY, ZQ_REPORT_ERROR);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(zq_file_opened, files) << "no longer counted as a descriptor";
  EXPECT_EQ(zq_stream_opened, streams + 1);
  EXPECT_EQ(zq_file_info[fd].type, STREAM_BY_FDOPEN);
  zq_fclose(stream, 0);
  EXPECT_EQ(zq_stream_opened, streams);
  EXPECT_EQ(zq_fdopen(-1, "bad", O_RDONLY, ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(messages().back().second, "Can't open stream from handle " + errcode_text(EBADF));
}

TEST_F(FileTest, SyncOfAPipeCanBeIgnored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // fsync() fails on a pipe with EINVAL. ZQ_SYNC_IGNORE_BADFD turns that into 0 and keeps it
  // silent even though ZQ_REPORT_ERROR is set.
  EXPECT_EQ(zq_sync(fds[1], ZQ_SYNC_IGNORE_BADFD | ZQ_REPORT_ERROR), 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(zq_sync(fds[1], ZQ_REPORT_ERROR), -1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].first, static_cast<uint>(EE_SYNC));
  close(fds[0]);
  close(fds[1]);

  write_file("synced", "data");
  File fd = zq_open(path("synced").c_str(), O_RDWR, 0);
  // The callbacks are lambdas without captures, so they can only reach static storage. clear()
  // matters when the test is repeated in one process.
  static std::string waits;
  waits.clear();
  thr_set_sync_wait_callback([] { waits += "before "; }, [] { waits += "after "; });
  EXPECT_EQ(zq_sync(fd, ZQ_REPORT_ERROR), 0);
  EXPECT_EQ(zq_sync(-1, ZQ_SYNC_IGNORE_BADFD), 0);
  // Removing the callbacks keeps later syncs from appending to waits. The one that follows adds
  // nothing, so three syncs leave two pairs.
  thr_set_sync_wait_callback(nullptr, nullptr);
  EXPECT_EQ(zq_sync(fd, 0), 0);
  EXPECT_EQ(waits, "before after before after ") << "around every sync, failed or not";
  zq_close(fd, 0);
  EXPECT_EQ(zq_sync_dir(dir_.c_str(), 0), 0);
  EXPECT_EQ(zq_sync_dir_by_file(path("synced").c_str(), 0), 0);
  EXPECT_EQ(zq_sync_dir(path("nodir").c_str(), 0), 1);
}

TEST_F(FileTest, DirectoryListings) {
  ZQ_DIR *empty = zq_dir(dir_.c_str(), 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->number_off_files, 2u);
  EXPECT_STREQ(empty->dir_entry[0].name, ".");
  EXPECT_STREQ(empty->dir_entry[1].name, "..");
  zq_dirend(empty);

  for (const char *name : {"b.cnf", "a.cnf", "c.cnf", "hidden"}) write_file(name, "x");
  // Mode 0200 grants writing only, so the owner's read bit is gone and the listing has to leave
  // this file out.
  chmod(path("hidden").c_str(), 0200);
  ZQ_DIR *listing = zq_dir((dir_ + "/").c_str(), ZQ_DIR_WITH_STAT);
  ASSERT_NE(listing, nullptr);
  std::string names;
  for (uint i = 0; i < listing->number_off_files; i++) {
    names += std::string(listing->dir_entry[i].name) + " ";
    EXPECT_NE(listing->dir_entry[i].mystat, nullptr);
  }
  EXPECT_EQ(names, ". .. a.cnf b.cnf c.cnf ") << "sorted, unreadable entry dropped";
  zq_dirend(listing);

  EXPECT_EQ(zq_dir(path("nodir").c_str(), ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_DIR));
}

TEST_F(FileTest, ManyEntriesGrowTheListing) {
  for (int i = 0; i < 700; i++) write_file(("f" + std::to_string(i)).c_str(), "");
  ZQ_DIR *listing = zq_dir(dir_.c_str(), ZQ_DIR_UNSORTED);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->number_off_files, 702u);
  zq_dirend(listing);
}

TEST_F(FileTest, StatDeleteAndLinks) {
  write_file("target", "12345");
  struct stat area;
  EXPECT_EQ(zq_stat(path("target").c_str(), &area, 0), &area);
  EXPECT_EQ(area.st_size, 5);
  // Given no buffer, zq_stat() allocates the result and the caller must release it with zq_free().
  struct stat *owned = zq_stat(path("target").c_str(), nullptr, 0);
  ASSERT_NE(owned, nullptr);
  zq_free(owned);
  EXPECT_EQ(zq_stat(path("missing").c_str(), nullptr, ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_STAT));

  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  char to[FN_REFLEN];
  EXPECT_EQ(zq_readlink(to, path("link").c_str(), 0), 0);
  EXPECT_EQ(std::string(to), path("target"));
  // 1 marks a name that is not a symbolic link; the name itself is then the output.
  EXPECT_EQ(zq_readlink(to, path("target").c_str(), 0), 1);
  EXPECT_EQ(std::string(to), path("target"));
  char real_dir[FN_REFLEN];
  // The temporary directory may itself be reached through a link, so the expected target is built
  // from its resolved name.
  ASSERT_EQ(zq_realpath(real_dir, dir_.c_str(), 0), 0);
  EXPECT_EQ(zq_realpath(to, path("link").c_str(), 0), 0);
  EXPECT_EQ(std::string(to), std::string(real_dir) + "/target");
  EXPECT_EQ(zq_realpath(to, path("missing/x").c_str(), ZQ_REPORT_ERROR), -1);
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_REALPATH));

  EXPECT_EQ(zq_delete(path("link").c_str(), ZQ_SYNC_DIRECTORY), 0);
  EXPECT_EQ(zq_delete(path("link").c_str(), ZQ_REPORT_ERROR), -1);
  EXPECT_EQ(messages().back().second,
            "Error on delete of '" + path("link") + "' " + errcode_text(ENOENT));
}

TEST_F(FileTest, WorkingDirectoryIsCached) {
  char saved[FN_REFLEN];
  // The working directory belongs to the whole process, so it is restored at the end, before
  // TearDown() removes the temporary one.
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  char real_dir[FN_REFLEN];
  ASSERT_EQ(zq_realpath(real_dir, dir_.c_str(), 0), 0);
  ASSERT_EQ(zq_setwd(real_dir, ZQ_REPORT_ERROR), 0);
  EXPECT_EQ(std::string(curr_dir), std::string(real_dir) + "/");
  char buf[FN_REFLEN];
  ASSERT_EQ(zq_getwd(buf, sizeof(buf), 0), 0);
  EXPECT_EQ(std::string(buf), std::string(real_dir) + "/");
  char small[4];
  // A short buffer is not an error: four bytes take three characters and the terminator, and 0
  // comes back. Size 0 has no room even for the terminator and gives -1.
  ASSERT_EQ(zq_getwd(small, sizeof(small), 0), 0);
  EXPECT_EQ(strlen(small), 3u) << "cut to the buffer";
  EXPECT_EQ(zq_getwd(small, 0, 0), -1);
  // With the cache emptied, zq_getwd() has to find the directory anew, and the result must carry
  // the same trailing slash.
  curr_dir[0] = '\0';
  ASSERT_EQ(zq_getwd(buf, sizeof(buf), 0), 0);
  EXPECT_EQ(std::string(buf), std::string(real_dir) + "/");
  EXPECT_EQ(zq_setwd(path("nodir").c_str(), ZQ_REPORT_ERROR), -1);
  EXPECT_EQ(messages().back().first, static_cast<uint>(EE_SETWD));
  ASSERT_EQ(zq_setwd(saved, 0), 0);
}

}  // namespace
