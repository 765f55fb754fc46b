/*
  Numbered messages: lookup through the registered ranges, formatting and
  cutting, the default standard-error writer with its program-name prefix,
  level-tagged messages, and the texts of system error numbers.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "error_capture.h"
#include "zq_sys.h"

namespace {

using NumberedError = ErrorCapture;

// Follows a message from its number to the text that is shown. zq_error looks the number up in the
// registered ranges, formats the text and passes it to error_handler_hook, where the fixture
// stores it; the stderr functions are checked on captured output instead. Registered ranges and
// zq_progname are global, so tests that change them put them back before they end.
TEST_F(NumberedError, FormatsGlobalMessagesAndUnknownNumbers) {
  struct Case {
    int nr;
    std::string expected;
  } cases[] = {{EE_OUT_OF_MEMORY, "Out of memory (Needed 1000 bytes)"},
               {EE_UNUSED_8, "Unknown error 8"},
               {999, "Unknown error 999"},
               {0, "Unknown error 0"}};
  for (const Case &c : cases) {
    messages().clear();
    if (c.nr == EE_OUT_OF_MEMORY)
      zq_error(c.nr, 0, 1000u);
    else
      zq_error(c.nr, 0);
    ASSERT_EQ(messages().size(), 1u) << c.nr;
    EXPECT_EQ(messages()[0].first, static_cast<uint>(c.nr));
    EXPECT_EQ(messages()[0].second, c.expected) << c.nr;
  }
}

TEST_F(NumberedError, LongMessagesAreCutTo511Bytes) {
  std::string name(2000, 'n');
  zq_error(EE_FILE_NOT_FOUND, 0, name.c_str(), 2, "No such file or directory");
  ASSERT_EQ(messages().size(), 1u);
  // The cut counts characters without the terminator, and the start of the text survives.
  EXPECT_EQ(messages()[0].second.size(), 511u);
  EXPECT_EQ(messages()[0].second.rfind("File 'nnn", 0), 0u);

  messages().clear();
  zq_printf_error(0, "%s", 0, name.c_str());
  EXPECT_EQ(messages()[0].second, name.substr(0, 511));
}

TEST_F(NumberedError, RangesRegisterWithoutOverlap) {
  // Only 2005 has a text, so the rest of the range exercises a registered number without a
  // message. The lambda captures nothing, which lets it convert to a plain function pointer.
  auto client_text = [](int nr) -> const char * { return nr == 2005 ? "Unknown host '%s'" : nullptr; };
  EXPECT_EQ(zq_error_register(client_text, 2000, 2999), 0);
  EXPECT_EQ(zq_error_register(client_text, 2000, 2999), 1) << "same range twice";
  EXPECT_EQ(zq_error_register(client_text, 1, 10), 1) << "overlaps the global range";
  // Both bounds are inclusive, so sharing the single number 2999 is already an overlap.
  EXPECT_EQ(zq_error_register(client_text, 2999, 3001), 1) << "shares 2999";
  EXPECT_EQ(zq_error_register(client_text, 100, 200), 0) << "between the two";

  zq_error(2005, 0, "nowhere");
  EXPECT_EQ(messages().back().second, "Unknown host 'nowhere'");
  EXPECT_EQ(zq_get_err_msg(2006), nullptr) << "a null text counts as unregistered";
  EXPECT_STREQ(zq_get_err_msg(EE_SYNC), "Can't sync file '%s' to disk (Errcode: %d - %s)");

  // Unregistering needs the exact bounds used to register; 2998 matches no range and returns true
  // for failure.
  EXPECT_TRUE(zq_error_unregister(2000, 2998));
  EXPECT_FALSE(zq_error_unregister(2000, 2999));
  EXPECT_EQ(zq_get_err_msg(2005), nullptr);
  zq_error_unregister_all();
  EXPECT_EQ(zq_errmsgs_list, &zq_errmsgs_globerrs);
  EXPECT_EQ(zq_errmsgs_globerrs.meh_next, nullptr);
  // 100 to 200 was registered above, so success here proves that unregister_all dropped it.
  EXPECT_EQ(zq_error_register(client_text, 100, 200), 0) << "removed by unregister_all";
  // TearDown restores only the error hook, so the range must be removed here or it would stay for
  // later tests.
  zq_error_unregister_all();
}

// The bell goes before the program name, a null name drops the prefix together with its colon, and
// the newline is added by the function.
TEST(MessageStderr, PrefixIsTheLastPathComponent) {
  struct Case {
    const char *progname;
    zqf flags;
    std::string expected;
  } cases[] = {{"/usr/local/bin/vexdbdump", 0, "vexdbdump: Error: Slave not set up\n"},
               {"vexdbdump", ZQ_ERR_BELL, "\avexdbdump: Error: Slave not set up\n"},
               {nullptr, ZQ_ERR_LOG | ZQ_ERR_FATAL, "Error: Slave not set up\n"}};
  const char *saved = zq_progname;
  for (const Case &c : cases) {
    zq_progname = c.progname;
    ::testing::internal::CaptureStderr();
    zq_message_stderr(0, "Error: Slave not set up", c.flags);
    // EXPECT does not leave the test on a mismatch, so the saved program name is restored either
    // way.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected)
        << (c.progname ? c.progname : "(none)");
  }
  zq_progname = saved;
}

TEST(MessageLocal, LevelTagsAfterThePrefix) {
  const char *saved = zq_progname;
  zq_progname = "vexdbdump";
  struct Case {
    enum loglevel level;
    std::string expected;
  } cases[] = {{ERROR_LEVEL, "vexdbdump: [ERROR] option 'x': 5\n"},
               {WARNING_LEVEL, "vexdbdump: [Warning] option 'x': 5\n"},
               {INFORMATION_LEVEL, "vexdbdump: [Note] option 'x': 5\n"}};
  for (const Case &c : cases) {
    ::testing::internal::CaptureStderr();
    zq_message_local(c.level, "option '%s': %d", "x", 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.level;
  }
  ::testing::internal::CaptureStderr();
  zq_message_local(WARNING_LEVEL, "%s", std::string(3000, 'w').c_str());
  std::string out = ::testing::internal::GetCapturedStderr();
  // The program name and newline are written outside the buffer, but the level tag counts inside
  // it: "[Warning] " takes 10 of the 1023 characters, leaving 1013 of the 3000.
  EXPECT_EQ(out.size(), strlen("vexdbdump: ") + 1023 + 1) << "cut to the 1024-byte buffer";
  zq_progname = saved;
}

TEST(ZqStrerror, SystemHandlerAndUnknownTexts) {
  char buf[ZQ_ERRNO_TEXT_SIZE];
  char expected[ZQ_ERRNO_TEXT_SIZE];
  // This uses the GNU form of strerror_r, which returns the text and need not write it to the
  // buffer passed in.
  EXPECT_STREQ(zq_strerror(buf, sizeof(buf), ENOENT), strerror_r(ENOENT, expected, sizeof(expected)));
  // Zero has a system text of its own and must not fall through to the unknown case.
  EXPECT_STRNE(zq_strerror(buf, sizeof(buf), 0), "unknown error");
  EXPECT_STREQ(zq_strerror(buf, sizeof(buf), 175), "File to short; Expected more data in file");
  // On Linux 120 is also a system error number, so this shows that the handler text wins over the
  // system's.
  EXPECT_STREQ(zq_strerror(buf, sizeof(buf), 120), "Didn't find key on read or update");
  EXPECT_STREQ(zq_strerror(buf, sizeof(buf), 202),
               "Too many nested sub-expressions in a full-text search");
  EXPECT_STREQ(zq_strerror(buf, sizeof(buf), 4321), "unknown error");
  char small[8];
  // Eight bytes hold seven characters and the terminator, so the text ends after the space.
  EXPECT_STREQ(zq_strerror(small, sizeof(small), 120), "Didn't ");
}

}  // namespace
