/*
  Start-up and shutdown of the runtime library, the per-thread error number,
  the time-of-day functions and get_date.  Cases that need the library in
  its uninitialised state, or that change the environment, run in a forked
  child that first takes the library down with zq_end, so the other tests
  of this program keep their initialised library.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "zq_sys.h"

namespace {

/*
  Runs check in a forked child and returns what it returned: an empty text
  when everything held, else a description of the first failure.  Standard
  error of the child goes to stderr_file when one is given.
*/
std::string in_child(const std::function<std::string()> &check,
                     const char *stderr_file = nullptr) {
  // The child has its own copy of memory, so its result text can only come back through this pipe.
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  // Empties the stdio buffers before the fork. Otherwise the child would inherit pending output
  // and print it a second time in its own fflush.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    if (stderr_file != nullptr) {
      int fd = open(stderr_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 2);
    }
    zq_end(0);
    std::string result = check();
    fflush(nullptr);
    ssize_t written = write(fds[1], result.data(), result.size());
    // _exit skips the exit handlers and static destructors inherited from the test program, which
    // is why the streams are flushed by hand above. Status 0 also vouches that the whole text
    // reached the pipe.
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // The parent must drop its copy of the write end, or the read loop would never see end of file
  // and would hang.
  close(fds[1]);
  std::string result;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Reaped only after the pipe is drained: a child blocked on a full pipe could not exit while the
  // parent waited for it.
  waitpid(pid, &status, 0);
  // A child that crashes may have sent nothing, which would look like success. The added text
  // makes the result non-empty, so the callers' comparison with "" fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child did not end normally)";
  return result;
}

std::string read_file(const char *name) {
  std::string content;
  FILE *f = fopen(name, "r");
  if (f == nullptr) return content;
  // An int, so that EOF stays distinct from a byte of value 0xFF.
  int c;
  while ((c = fgetc(f)) != EOF) content += static_cast<char>(c);
  fclose(f);
  return content;
}

TEST(Startup, ErrorNumberIsIgnoredBeforeInitAndKeptAfter) {
  EXPECT_EQ(in_child([] {
              set_zq_errno(5);
              if (zq_errno() != 0) return std::string("set before zq_init was kept");
              if (zq_init()) return std::string("zq_init failed");
              // Also shows that the 5 set before zq_init does not surface later.
              if (zq_errno() != 0) return std::string("a fresh thread starts at 0");
              set_zq_errno(7);
              if (zq_errno() != 7) return std::string("set after zq_init was lost");
              zq_end(0);
              if (zq_errno() != 0) return std::string("read after zq_end is not 0");
              return std::string();
            }),
            "");
}

TEST(Startup, CreationModesFromTheEnvironment) {
  struct Case {
    const char *umask, *umask_dir;
    int file_mode, dir_mode;
  } cases[] = {
      {nullptr, nullptr, 0640, 0750},  // the defaults
      {"0022", "0022", 0622, 0722},    // octal, OR-ed with 0600 / 0700
      {"18", "18", 0622, 0722},        // decimal 18 is octal 022
      {"  007", nullptr, 0607, 0750},  // leading white space is skipped
  };
  for (const Case &c : cases) {
    // A null pointer stands for an unset variable and cannot be made into a std::string. The last
    // row is therefore labelled "  007/unset".
    std::string name = std::string(c.umask ? c.umask : "unset") + "/" +
                       (c.umask_dir ? c.umask_dir : "unset");
    // Each row gets a fresh child because the modes are read from the environment by zq_init, and
    // a repeated zq_init does not read them again.
    EXPECT_EQ(in_child([&c] {
                // The explicit unsetenv keeps a value inherited from the caller's environment from
                // replacing the default under test.
                if (c.umask) setenv("UMASK", c.umask, 1); else unsetenv("UMASK");
                if (c.umask_dir) setenv("UMASK_DIR", c.umask_dir, 1); else unsetenv("UMASK_DIR");
                if (zq_init()) return std::string("zq_init failed");
                char text[64];
                snprintf(text, sizeof(text), "modes %o %o", zq_umask, zq_umask_dir);
                char expected[64];
                snprintf(expected, sizeof(expected), "modes %o %o", c.file_mode, c.dir_mode);
                return strcmp(text, expected) == 0 ? std::string() : std::string(text);
              }),
              "")
        << name;
  }
}

TEST(Startup, SecondInitChangesNothing) {
  EXPECT_EQ(in_child([] {
              setenv("UMASK", "0022", 1);
              setenv("HOME", "/home/first", 1);
              if (zq_init()) return std::string("first zq_init failed");
              setenv("UMASK", "0077", 1);
              setenv("HOME", "/home/second", 1);
              if (zq_init()) return std::string("second zq_init failed");
              // 0600 | 0022 is 0622; reading the changed variable would have given 0600 | 0077 =
              // 0677.
              if (zq_umask != 0622) return std::string("the mode was read again");
              if (home_dir == nullptr || strcmp(home_dir, "/home/first") != 0)
                return std::string("the home directory was read again");
              // HOME is removed before the library is taken down, so the next zq_init, which does
              // read the environment afresh, finds none.
              unsetenv("HOME");
              zq_end(0);
              if (zq_init()) return std::string("zq_init after zq_end failed");
              if (home_dir != nullptr) return std::string("no HOME leaves no home directory");
              return std::string();
            }),
            "");
}

TEST(Startup, EndReportsStreamsLeftOpen) {
  // A writable array, because mkstemp replaces the XXXXXX in place.
  char log[] = "/tmp/zqsys_startup_XXXXXX";
  int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on. Both children open it by name with O_TRUNC, so the
  // second report does not follow the first.
  close(fd);
  EXPECT_EQ(in_child(
                [&log] {
                  if (zq_init()) return std::string("zq_init failed");
                  zq_progname = nullptr;
                  std::string name = std::string(log) + ".out";
                  FILE *open_stream = zq_fopen(name.c_str(), O_WRONLY, 0);
                  if (open_stream == nullptr) return std::string("no stream");
                  // Copied while the stream is still open and the library is up. A stream from
                  // zq_fopen counts under streams only, hence the expected 0 and 1.
                  uint files = zq_file_opened, streams = zq_stream_opened;
                  zq_end(ZQ_CHECK_ERROR);
                  // Plain fclose, since the library has already been taken down at this point.
                  fclose(open_stream);
                  unlink(name.c_str());
                  char counts[64];
                  snprintf(counts, sizeof(counts), "counts %u %u", files, streams);
                  return files == 0 && streams == 1 ? std::string() : std::string(counts);
                },
                log),
            "");
  EXPECT_EQ(read_file(log), "Warning: 0 files and 1 streams is left open\n\n");

  EXPECT_EQ(in_child(
                [] {
                  if (zq_init()) return std::string("zq_init failed");
                  zq_end(ZQ_CHECK_ERROR | ZQ_GIVE_INFO);
                  return std::string();
                },
                log),
            "");
  std::string usage = read_file(log);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(usage.rfind("\nUser time ", 0), 0u) << usage;
  EXPECT_NE(usage.find("\nVoluntary context switches "), std::string::npos) << usage;
  EXPECT_EQ(usage.find("left open"), std::string::npos) << "nothing was left open";
  unlink(log);
}

TEST(Threads, ErrorNumberIsPerThreadAndOnceRunsOnce) {
  zq_init();
  set_zq_errno(11);
  struct Seen {
    // Starting at -1 tells a thread that never stored anything from one that read 0.
    int at_start = -1, after_set = -1;
  } seen;
  zq_thread_t thread;
  ASSERT_EQ(zq_thread_create(
                &thread, nullptr,
                [](void *arg) -> void * {
                  auto *s = static_cast<Seen *>(arg);
                  s->at_start = zq_errno();
                  set_zq_errno(22);
                  s->after_set = zq_errno();
                  return nullptr;
                },
                &seen),
            0);
  // The join must come before seen is read: it orders the thread's writes before the checks below
  // and ends the thread's use of this stack variable.
  ASSERT_EQ(zq_thread_join(thread, nullptr), 0);
  EXPECT_EQ(seen.at_start, 0);
  EXPECT_EQ(seen.after_set, 22);
  EXPECT_EQ(zq_errno(), 11) << "another thread's number does not leak";

  // Static because the callback is a lambda without captures. Both variables outlive the test, so
  // the count is still 1 if the test is repeated in one process.
  static int runs = 0;
  static zq_thread_once_t once = ZQ_THREAD_ONCE_INIT;
  for (int i = 0; i < 3; i++) zq_thread_once(&once, [] { runs++; });
  EXPECT_EQ(runs, 1);
}

TEST(Time, ClocksAgree) {
  const time_t seconds = zq_time(0);
  const ulonglong micro = zq_micro_time();
  const ulonglong ticks = zq_getsystime();
  // The clocks are read one after another, so the bounds leave room for a second boundary or a
  // short delay between the calls.
  EXPECT_LE(static_cast<ulonglong>(seconds), micro / 1000000 + 1);
  EXPECT_GE(static_cast<ulonglong>(seconds) + 2, micro / 1000000);
  // Both sides are tenths of a second: 100000 microseconds, or 1000000 ticks of 100 ns.
  EXPECT_LE(micro / 100000, ticks / 1000000 + 1) << "100 ns units";
  EXPECT_GE(micro / 100000 + 1, ticks / 1000000);
}

TEST(Time, GetDateFormats) {
  // 2024-01-05 09:03:07 UTC.
  static constexpr time_t stamp = 1704445387;
  struct Case {
    int flag;
    const char *expected;
  } cases[] = {
      {GETDATE_DATE_TIME, "2024-01-05  9:03:07"},
      {GETDATE_DATE_TIME | GETDATE_FIXEDLENGTH, "2024-01-05 09:03:07"},
      {GETDATE_DATE_TIME | GETDATE_T_DELIMITER, "2024-01-05T  9:03:07"},
      {GETDATE_SHORT_DATE, "240105"},
      {GETDATE_SHORT_DATE_FULL_YEAR | GETDATE_HHMMSSTIME, "20240105090307"},
      {GETDATE_HHMMSSTIME | GETDATE_T_DELIMITER, "2024-01-05T090307"},
      {0, "2024-01-05"},
  };
  for (const Case &c : cases) {
    char utc[GETDATE_BUFFER_SIZE];
    // GETDATE_GMT keeps the expected texts independent of the machine's time zone.
    get_date(utc, c.flag | GETDATE_GMT, stamp);
    EXPECT_STREQ(utc, c.expected) << "flag " << c.flag;
  }
  // The closing comment of a dump: flag 1 alone, in local time.
  EXPECT_EQ(in_child([] {
              // With a zone of offset zero, local time must give the same text as the first GMT
              // row.
              setenv("TZ", "UTC0", 1);
              tzset();
              char local[GETDATE_BUFFER_SIZE];
              get_date(local, GETDATE_DATE_TIME, stamp);
              return strcmp(local, "2024-01-05  9:03:07") == 0 ? std::string()
                                                               : std::string(local);
            }),
            "");
  char now[GETDATE_BUFFER_SIZE];
  get_date(now, GETDATE_DATE_TIME, 0);
  // The current time is unknown, so only the length is checked. Padding keeps it constant: 10 for
  // the date, 1 for the space and 8 for the time, with a one-digit hour padded by a space.
  EXPECT_EQ(strlen(now), 19u) << "0 means now: " << now;
}

}  // namespace
