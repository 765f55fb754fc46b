/*
  Tests of the dump's output helpers: header and footer byte for byte in
  each mode, comments, identifier and LIKE quoting, names inside comment
  lines, hex output, the write check, and the tab-mode file names.
*/
#include "dump_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "dump_test_support.h"

namespace {

// The expected text is cut into pieces where the modes differ, so that each test can join just the
// pieces its mode should write.
const std::string kVersionComment =
    "-- VexDB dump 10.13  Distrib 5.7.32, for linux-glibc2.12 (x86_64)\n--\n";
const std::string kRule = "-- ------------------------------------------------------\n";
// Must agree with the version that HeaderFooterTest::SetUp gives the connection.
const std::string kServerVersion = "-- Server version\t5.7.32-test\n";
// Begins with the blank line that separates it from the comments; the line belongs to this piece
// because it is written even when comments are off.
const std::string kSetCharset =
    "\n/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\n"
    "/*!40101 SET NAMES utf8 */;\n";
const std::string kTimeZone =
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n/*!40103 SET TIME_ZONE='+00:00' */;\n";
// Kept apart from the other settings because tab mode leaves these two lines out.
const std::string kChecksOff =
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n";
// The mode goes between the quotes as it is, so an empty string gives SQL_MODE=''. The SQL_NOTES
// line belongs here because it follows the mode directly in each header.
std::string sql_mode_line(const std::string &mode) {
  return "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='" + mode +
         "' */;\n/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n";
}

// Puts back each variable that the header saved under an @OLD_ name. SQL_NOTES comes last, so
// notes stay off while the others are restored.
const std::string kFooterBody =
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
    "\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n";

// Compares whole headers and footers as text. The fixture supplies the server version through the
// global connection, so no server is needed.
class HeaderFooterTest : public DumpTest {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    server_version_ = "5.7.32-test";
    // The connection borrows the fixture's buffer: server_version_ must not be changed while the
    // pointer is set.
    vexdb_connection.server_version = server_version_.data();
  }
  // The string dies with the fixture while the connection lives on, so the pointer must go first.
  void TearDown() override { vexdb_connection.server_version = nullptr; }

  // Writes the header of db into a fresh stream (md_result_file stays
  // standard output: every line must go to the stream given).
  std::string header(const char *db) {
    CapturedStream out;
    write_header(out.file(), db);
    return out.text();
  }
  std::string footer() {
    CapturedStream out;
    write_footer(out.file());
    return out.text();
  }

  std::string server_version_;
};

TEST_F(HeaderFooterTest, DefaultHeaderAndFooter) {
  EXPECT_EQ(header("db1"), kVersionComment + "-- Host: localhost    Database: db1\n" + kRule +
                               kServerVersion + kSetCharset + kTimeZone + kChecksOff +
                               sql_mode_line("NO_AUTO_VALUE_ON_ZERO"));
  // Without the date the last line is fixed and the footer can be compared byte for byte.
  opt_dump_date = false;
  EXPECT_EQ(footer(), kFooterBody + "-- Dump completed\n");
}

TEST_F(HeaderFooterTest, FooterCarriesLocalDate) {
  std::string text = footer();
  // Has to be an ASSERT: substr below throws if the text is shorter than the fixed part.
  ASSERT_EQ(text.compare(0, kFooterBody.size(), kFooterBody), 0) << text;
  // The whole remainder must match, so nothing may follow the newline. The hour is padded with a
  // space, not a zero: nine o'clock is a space and a 9, which [ \d]\d accepts.
  EXPECT_TRUE(std::regex_match(
      text.substr(kFooterBody.size()),
      std::regex("-- Dump completed on \\d{4}-\\d\\d-\\d\\d [ \\d]\\d:\\d\\d:\\d\\d\n")))
      << text;
}

TEST_F(HeaderFooterTest, SkipCommentsKeepsStatementsAndBlankLine) {
  opt_comments = false;
  opt_dump_date = false;
  // A host other than the default is set, and the exact comparison shows that it leaves no trace
  // in the header.
  current_host = const_cast<char *>("db.example");
  EXPECT_EQ(header("db1"),
            kSetCharset + kTimeZone + kChecksOff + sql_mode_line("NO_AUTO_VALUE_ON_ZERO"));
  EXPECT_EQ(footer(), kFooterBody);
}

TEST_F(HeaderFooterTest, CompactWritesNothingButXmlStillHasItsFrame) {
  opt_compact = true;
  EXPECT_EQ(header("db1"), "");
  EXPECT_EQ(footer(), "");
  // opt_compact is still on here: the XML frame is written regardless of it.
  opt_xml = true;
  EXPECT_EQ(header("db1"),
            "<?xml version=\"1.0\"?>\n<vexdbdump "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
  EXPECT_EQ(footer(), "</vexdbdump>\n");
}

TEST_F(HeaderFooterTest, TabModeDropsChecksAndAutoValueMode) {
  // A directory in path is what selects tab mode.
  path = const_cast<char *>("/tmp");
  opt_dump_date = false;
  std::string expected_start = kVersionComment + "-- Host: localhost    Database: db1\n" + kRule +
                               kServerVersion + kSetCharset + kTimeZone;
  EXPECT_EQ(header("db1"), expected_start + sql_mode_line(""));
  // A compatible mode in tab mode: the SQL mode value begins with a comma.
  snprintf(compatible_mode_normal_str, sizeof(compatible_mode_normal_str), "ANSI");
  // The comma normally separates NO_AUTO_VALUE_ON_ZERO from the compatible modes. Tab mode drops
  // the first part but keeps the separator.
  EXPECT_EQ(header("db1"), expected_start + sql_mode_line(",ANSI"));
  // The usual footer without the two check lines: this header never saved those variables, so
  // there is nothing to restore.
  EXPECT_EQ(footer(),
            "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
            "\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
            "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
            "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
            "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
            "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n-- Dump completed\n");
}

TEST_F(HeaderFooterTest, DatabaseNameWithNewlineStaysInsideTheComment) {
  // If the newline were copied as it is, the rest of the name would stand on a line of its own and
  // run as a statement when the dump is loaded.
  std::string text = header("evil\nDROP DATABASE x;");
  EXPECT_NE(text.find("-- Host: localhost    Database: evil\n-- DROP DATABASE x;\n"),
            std::string::npos)
      << text;
  // A null database is written as an empty name.
  EXPECT_NE(header(nullptr).find("-- Host: localhost    Database: \n"), std::string::npos);
}

TEST_F(DumpTest, XmlCommentShrinksRunsOfHyphens) {
  opt_xml = true;
  CapturedStream out;
  // XML does not allow two hyphens in a row inside a comment, so "--" and "---" both shrink to
  // "-", while the single hyphen of b-c stays.
  print_comment(out.file(), false, "-- a --- b-c\n");
  EXPECT_EQ(out.text(), "<!-- - a - b-c\n -->\n");
}

TEST_F(DumpTest, CommentsOffWriteOnlyErrors) {
  opt_comments = false;
  CapturedStream out;
  print_comment(out.file(), false, "-- dropped\n");
  // The second argument marks the text as an error message, which is written even with comments
  // off; the rest works like printf.
  print_comment(out.file(), true, "-- kept %d\n", 7);
  EXPECT_EQ(out.text(), "-- kept 7\n");
}

// One call of quote_name: the two settings it reads from globals, the force flag it is passed, and
// the result.
struct QuoteCase {
  const char *name;
  bool quote_names;
  ulonglong compatible;
  bool force;
  const char *expected;
};

TEST_F(DumpTest, QuoteNameTable) {
  // The mode picks the quote character, and only that one is doubled: under ANSI a"b becomes
  // "a""b" but a`b keeps its single backtick. With quoting off, a name stays bare unless it holds
  // a character such as a space or hyphen, or force is set.
  const QuoteCase cases[] = {
      {"t1", true, 0, false, "`t1`"},
      {"a`b", true, 0, false, "`a``b`"},
      {"a\"b", true, COMPAT_ANSI, false, "\"a\"\"b\""},
      {"a`b", true, COMPAT_ANSI, false, "\"a`b\""},
      {"a`b", true, COMPAT_POSTGRESQL, false, "\"a`b\""},
      {"a`b", true, COMPAT_NO_KEY_OPTIONS, false, "`a``b`"},
      {"t_1$x", false, 0, false, "t_1$x"},
      {"", false, 0, false, ""},
      {"my table", false, 0, false, "`my table`"},
      {"my-table", false, 0, false, "`my-table`"},
      {"t1", false, 0, true, "`t1`"},
  };
  for (const QuoteCase &c : cases) {
    opt_quoted = c.quote_names;
    opt_compatible_mode = c.compatible;
    // In the worst case each byte of the name is doubled, with two quotes and the terminating null
    // around it: 2n + 3 bytes for n.
    std::string buffer(quote_name_buffer_size(strlen(c.name)), '\0');
    // The returned pointer is compared, not the buffer, because a name that needs no quotes is
    // returned without using the buffer.
    EXPECT_STREQ(quote_name(c.name, buffer.data(), c.force), c.expected)
        << "name '" << c.name << "' quote-names " << c.quote_names << " modes " << c.compatible
        << " force " << c.force;
  }
}

TEST_F(DumpTest, QuoteNameKeepsMultiByteCharactersWhole) {
  // A backtick that is the second byte of a character is not doubled; one
  // of its own still is.
  const struct {
    const char *charset;
    const char *name;
    const char *expected;
  } cases[] = {
      {"sjis", "t\x81\x60", "`t\x81\x60`"},  // 〜
      {"sjis", "\x81\x60`", "`\x81\x60```"},
      {"sjis", "\xb1`", "`\xb1```"},  // one-byte katakana
      {"cp932", "\x81\x60", "`\x81\x60`"},
      {"big5", "\xa1\x60", "`\xa1\x60`"},
      {"gbk", "\x81\x60x", "`\x81\x60x`"},
      {"gb18030", "\x81\x60\x95\x32\x82\x36", "`\x81\x60\x95\x32\x82\x36`"},
      {"utf8", "\xe3\x80\x9c`", "`\xe3\x80\x9c```"},
      {"latin1", "\x81`", "`\x81```"},
  };
  for (const auto &c : cases) {
    // quote_name reads names in the connection's set, which is this global.
    charset_info = get_charset_by_csname(c.charset, CS_STATE_PRIMARY, 0);
    // Stops before the set is used if the library was built without it.
    ASSERT_NE(charset_info, nullptr) << c.charset;
    std::string buffer(quote_name_buffer_size(strlen(c.name)), '\0');
    EXPECT_STREQ(quote_name(c.name, buffer.data(), true), c.expected) << c.charset << " " << c.name;
  }
  // A name in another set than the connection's is read in its own.
  charset_info = get_charset_by_csname("sjis", CS_STATE_PRIMARY, 0);
  const char *utf8 = "\xc4\x81`";  // ā and a backtick: 81 60 would be one sjis character
  std::string buffer(quote_name_buffer_size(strlen(utf8)), '\0');
  // Read as sjis, c4 would be one character and 81 60 the next, leaving the backtick undoubled.
  // Read as UTF-8, c4 81 is the character and the backtick stands alone, so it is doubled.
  EXPECT_STREQ(quote_name_in(&zq_charset_utf8mb4_general_ci, utf8, buffer.data(), true),
               "`\xc4\x81```");
}

TEST_F(DumpTest, UnquotedNameIsReturnedItself) {
  opt_quoted = false;
  const char *name = "plain";
  char buffer[16];
  // Compares addresses, not text. A caller must therefore use the returned pointer and not expect
  // the name in its buffer.
  EXPECT_EQ(quote_name(name, buffer, false), name);
}

TEST_F(DumpTest, QuoteForLikeMatchesLiterally) {
  // A wildcard or a quote gets one backslash, but a backslash becomes four: the string literal
  // reduces four to two, and LIKE then reads the two as one literal backslash.
  const struct {
    const char *name;
    const char *expected;
  } cases[] = {
      {"a_b%c", "'a\\_b\\%c'"},
      {"a\\b", "'a\\\\\\\\b'"},
      {"it's", "'it\\'s'"},
      {"", "''"},
  };
  for (const auto &c : cases) {
    // The worst case is a name made of backslashes, which needs four bytes for each, plus two
    // quotes and the null.
    std::string buffer(quote_for_like_buffer_size(strlen(c.name)), '\0');
    EXPECT_STREQ(quote_for_like(c.name, buffer.data()), c.expected) << c.name;
  }
}

TEST_F(DumpTest, QuoteForLikeKeepsMultiByteCharactersWhole) {
  // Read in the connection's set, a second byte that equals a backslash or
  // "_" belongs to its character and is not escaped; a lone first byte is
  // escaped so that it cannot take the escape after it for its second byte.
  const struct {
    const char *charset;
    const char *name;
    const char *expected;
  } cases[] = {
      {"sjis", "t\x95\x5c", "'t\x95\x5c'"},  // 表
      {"sjis", "\x83\x5c_\\", "'\x83\x5c\\_\\\\\\\\'"},  // ソ, then "_" and "\\"
      {"sjis", "\x81\x5f", "'\x81\x5f'"},  // a second byte "_"
      {"sjis", "\xb1_", "'\xb1\\_'"},  // one-byte katakana
      {"sjis", "\x95'", "'\\\x95\\''"},  // lone first byte
      {"sjis", "x\x95", "'x\\\x95'"},
      {"cp932", "\x81\x5c%", "'\x81\x5c\\%'"},
      {"big5", "\xa4\x5c\xb3\x5c", "'\xa4\x5c\xb3\x5c'"},  // 么許
      {"gbk", "\x81\x5c\x82\x5c", "'\x81\x5c\x82\x5c'"},  // 乗俓
      {"gbk", "\xbf'", "'\\\xbf\\''"},
      {"gb18030", "\x81\x5c\x95\x32\x82\x36", "'\x81\x5c\x95\x32\x82\x36'"},  // 乗𠀀
      {"gb18030", "\x81'", "'\\\x81\\''"},
      {"utf8", "\xe3\x83\xbc_", "'\xe3\x83\xbc\\_'"},
      {"latin1", "\xe9\\", "'\xe9\\\\\\\\'"},
  };
  for (const auto &c : cases) {
    // The same bytes need different escapes in different sets: after e9 in latin1 the backslash is
    // a character of its own and becomes four.
    charset_info = get_charset_by_csname(c.charset, CS_STATE_PRIMARY, 0);
    ASSERT_NE(charset_info, nullptr) << c.charset;
    std::string buffer(quote_for_like_buffer_size(strlen(c.name)), '\0');
    EXPECT_STREQ(quote_for_like(c.name, buffer.data()), c.expected) << c.charset << " " << c.name;
  }
}

TEST_F(DumpTest, NewlineFixUsesStaticBufferUntilItIsFull) {
  // Starts as true so that the check proves the call cleared it. False means the result must not
  // be freed.
  bool freemem = true;
  EXPECT_STREQ(fix_identifier_with_newline("a\nb", &freemem), "a\n-- b");
  EXPECT_FALSE(freemem);
  // A null name gives an empty string, so callers can print the result directly.
  EXPECT_STREQ(fix_identifier_with_newline(nullptr, &freemem), "");
  EXPECT_FALSE(freemem);
  // 192 bytes of result still fit the static buffer.
  std::string fits(188, 'x');
  // 188 letters and a newline make 189 bytes, and the "-- " added after the newline brings the
  // result to 192. The prefix is added even when no text follows.
  fits += "\n";
  EXPECT_EQ(fix_identifier_with_newline(fits.c_str(), &freemem), fits + "-- ");
  EXPECT_FALSE(freemem);
}

TEST_F(DumpTest, NewlineFixGrowsPastTheStaticBuffer) {
  // Newlines spread over 5000 bytes: the result outgrows the static buffer
  // and then the first heap buffer.
  std::string name, expected;
  // Each 5-byte group grows to 8, so 5000 bytes of name become 8000.
  for (int i = 0; i < 1000; i++) {
    name += "abcd\n";
    expected += "abcd\n-- ";
  }
  bool freemem = false;
  char *fixed = fix_identifier_with_newline(name.c_str(), &freemem);
  // The rest of the test frees the result, which is allowed only when the flag is set.
  ASSERT_TRUE(freemem);
  EXPECT_EQ(std::string(fixed), expected);
  // The next call starts over from the static buffer: the heap one stays ours.
  bool freemem2 = true;
  EXPECT_STREQ(fix_identifier_with_newline("x", &freemem2), "x");
  EXPECT_FALSE(freemem2);
  // The second call must not have touched the first result.
  EXPECT_EQ(std::string(fixed), expected);
  // A result with freemem set belongs to the caller, who releases it with zq_free.
  zq_free(fixed);
}

TEST_F(DumpTest, BlobAsUpperCaseHex) {
  CapturedStream out;
  // The zero byte shows that the length counts, not a terminator; 1f and ab check the leading
  // digit and bytes above 7f, which a signed char must not widen.
  const char bytes[] = {'\x00', '\x1f', '\xab', 'Z'};
  print_blob_as_hex(out.file(), bytes, sizeof(bytes));
  // Two digits per byte make 6000, following the first call's output without a separator.
  std::string large(3000, '\xff');
  print_blob_as_hex(out.file(), large.data(), large.size());
  EXPECT_EQ(out.text(), "001FAB5A" + std::string(6000, 'F'));
}

TEST_F(DumpTest, CaseInsensitiveSearchReturnsEndOfMatch) {
  const char text[] = "CREATE DEFINER=x PROCEDURE p";
  // The result points just past the match, not at its start, so a caller can go on reading from
  // there.
  const char *found = zq_case_str(text, strlen(text), "procedure", 9);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, " p");
  EXPECT_EQ(zq_case_str(text, strlen(text), "trigger", 7), nullptr);
}

TEST_F(DumpTest, ResultCharsetSwitchIsSkippedWhenUnsupported) {
  server_supports_switching_charsets = false;
  // Returns success before using the connection, which is why null can be passed.
  EXPECT_EQ(switch_character_set_results(nullptr, "binary"), 0);
}

// A result built by hand with a repeated column name, as the table-option
// fallback reads it: the first matching column with a real value wins.
TEST_F(ConnectedDumpTest, PrintValueWritesTheFirstRealValueOfTheColumn) {
  // Zeroed, with just the names filled in below: a column is found by its name, and its index
  // selects the value in the row.
  VEXDB_FIELD fields[4] = {};
  const char *names[] = {"Comment", "Engine", "Comment", "Rows"};
  for (int i = 0; i < 4; i++) fields[i].name = const_cast<char *>(names[i]);
  VEXDB_RES result = {};
  result.fields = fields;
  result.field_count = 4;
  // The first Comment is empty, so the search goes on to the third column. "0" does not count as a
  // value either, so ROWS= is not written.
  const char *values[] = {"", "Columnar", "it's \\ here", "0"};
  VEXDB_ROW row = const_cast<char **>(values);

  CapturedStream out;
  print_value(out.file(), &result, row, "ENGINE=", "Engine", false);
  // The last argument asks for the value as a quoted string, with its quote and backslash escaped.
  // Engine is written bare.
  print_value(out.file(), &result, row, "COMMENT=", "Comment", true);
  print_value(out.file(), &result, row, "ROWS=", "Rows", false);
  // A column that is not in the result writes nothing, not even the prefix.
  print_value(out.file(), &result, row, "X=", "Missing", false);
  EXPECT_EQ(out.text(), " ENGINE=Columnar COMMENT='it\\'s \\\\ here'");
}

using DumpDeathTest = DumpTest;

TEST_F(DumpDeathTest, WriteErrorEndsWithStatusFive) {
  // The block runs in a child process, as check_io ends it. fputs just fills the buffer; the flush
  // meets the full device and fails with errno 28. The exit(0) is reached only if check_io misses
  // the error, and then the status differs from 5.
  EXPECT_EXIT(
      {
        FILE *full = fopen("/dev/full", "w");
        md_result_file = full;
        fputs("x", full);
        fflush(full);
        check_io(full);
        exit(0);
      },
      ::testing::ExitedWithCode(5), "vexdbdump: Got errno 28 on write");
}

// Decodes a tab-mode file name back into the table name.
std::string decode_tab_name(const std::string &file_name) {
  std::string name;
  for (size_t i = 0; i < file_name.size(); i++) {
    if (file_name[i] == '@') {
      // Relies on four hex digits after each '@'. That holds because an '@' in a table name is
      // itself written as @0040.
      name += static_cast<char>(std::stoi(file_name.substr(i + 1, 4), nullptr, 16));
      // Skips the four digits; the loop's own step passes the '@'.
      i += 4;
    } else {
      name += file_name[i];
    }
  }
  return name;
}

TEST_F(DumpTest, TabFileNamesStayInsideTheDirectory) {
  // Dots, slashes, spaces and '@' become '@' and four hex digits, so "../x" holds no separator or
  // parent directory any more. Bytes above 7f, as in the UTF-8 name, are copied unchanged.
  const struct {
    const char *table;
    const char *file;
  } cases[] = {
      {"t1", "/d/t1.sql"},
      {"a.b", "/d/a@002eb.sql"},
      {"../x", "/d/@002e@002e@002fx.sql"},
      {"/etc/passwd", "/d/@002fetc@002fpasswd.sql"},
      {"..", "/d/@002e@002e.sql"},
      {"me@home", "/d/me@0040home.sql"},
      {"caf\xc3\xa9", "/d/caf\xc3\xa9.sql"},
      {"sp ace", "/d/sp@0020ace.sql"},
  };
  for (const auto &c : cases) {
    char file[FN_REFLEN];
    ASSERT_TRUE(tab_file_name(file, c.table, "/d/", ".sql")) << c.table;
    EXPECT_STREQ(file, c.file) << c.table;
    // Skips the three characters of "/d/"; the next line cuts the four of ".sql".
    std::string base(file + 3);
    // Getting the exact name back shows that no information is lost, so two of these tables cannot
    // share a file.
    EXPECT_EQ(decode_tab_name(base.substr(0, base.size() - 4)), c.table);
  }
  char file[FN_REFLEN];
  // Each slash takes five characters, so 60 become 300, or 307 with directory and suffix. A name
  // too long is refused, not cut short.
  EXPECT_FALSE(tab_file_name(file, std::string(60, '/').c_str(), "/d/", ".sql"));
}

TEST_F(DumpTest, OpenSqlFileCreatesOnlyInsideTabDirectory) {
  char dir_template[] = "/tmp/vexdbdump-tabXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  // The tab directory lies one level down, so a "../" that took effect would land in the test's
  // own directory, where the check below looks for it.
  ASSERT_EQ(mkdir((dir + "/tab").c_str(), 0700), 0);
  std::string tab = dir + "/tab";
  // The global borrows this string, which must stay unchanged until the file is opened.
  path = tab.data();
  FILE *file = open_sql_file_for_table("../escaped", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_NE(file, nullptr);
  fclose(file);
  struct stat st;
  EXPECT_NE(stat((dir + "/escaped.sql").c_str(), &st), 0);
  EXPECT_EQ(stat((tab + "/@002e@002e@002fescaped.sql").c_str(), &st), 0);
  // Innermost first, since rmdir removes only empty directories.
  unlink((tab + "/@002e@002e@002fescaped.sql").c_str());
  rmdir(tab.c_str());
  rmdir(dir.c_str());
}

}  // namespace
