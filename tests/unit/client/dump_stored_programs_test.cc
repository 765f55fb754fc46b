/*
  Tests of the settings written around stored programs: the SQL-mode list
  edit, the definer's user and host, the version-comment split of a
  DEFINER clause, the terminator of a DELIMITER block, and the exact
  statements that save, switch and restore each setting, with the names
  from the server that are not plain words kept inside their statement.
*/
#include "dump_stored_programs.h"

#include <cstring>
#include <string>

#include "dump_test_support.h"
#include "zq_sys.h"

namespace {

using StoredProgramsTest = ConnectedDumpTest;

// One call edits the list in place and takes out one element with one neighbouring comma, so no
// empty element is left at either end or in the middle. A name given twice stays once, and a list
// without the name comes back unchanged.
TEST(RemoveSqlModeTest, RemovesTheWholeElementWithOneComma) {
  struct Case {
    const char *modes, *expected;
  } cases[] = {
      {"NO_AUTO_CREATE_USER", ""},
      {"ANSI,NO_AUTO_CREATE_USER", "ANSI"},
      {"NO_AUTO_CREATE_USER,ANSI", "ANSI"},
      {"A,NO_AUTO_CREATE_USER,B", "A,B"},
      {"A,NO_AUTO_CREATE_USER,NO_AUTO_CREATE_USER", "A,NO_AUTO_CREATE_USER"},
      // Only an element of that very name goes.
      {"NO_AUTO_CREATE_USERS,B", "NO_AUTO_CREATE_USERS,B"},
      {"X_NO_AUTO_CREATE_USER", "X_NO_AUTO_CREATE_USER"},
      {"", ""},
      {"STRICT_TRANS_TABLES", "STRICT_TRANS_TABLES"},
  };
  for (const Case &c : cases) {
    char modes[128];
    strcpy(modes, c.modes);
    remove_sql_mode(modes, NO_AUTO_CREATE_USER_MODE, strlen(NO_AUTO_CREATE_USER_MODE));
    EXPECT_STREQ(modes, c.expected) << "from " << c.modes;
  }
}

// The last "@" splits, so "a@b@host" gives the user "a@b" and the host "host". Without an "@" both
// parts are empty: "nobody" is not taken for a user. Each part is cut at its own limit, so a long
// user takes nothing from the host.
TEST(ParseUserTest, SplitsAtTheLastAtAndCutsEachPart) {
  const std::string long_user(120, 'u'), long_host(70, 'h');
  const std::string long_definer = long_user + "@" + long_host;
  struct Case {
    std::string definer, user, host;
  } cases[] = {
      {"root@localhost", "root", "localhost"},
      {"a@b@host", "a@b", "host"},
      {"nobody", "", ""},
      {"@h", "", "h"},
      {"u@", "u", ""},
      {long_definer, long_user.substr(0, DEFINER_USER_LEN), long_host.substr(0, DEFINER_HOST_LEN)},
  };
  for (const Case &c : cases) {
    char user[DEFINER_USER_LEN + 1], host[DEFINER_HOST_LEN + 1];
    // Start values that no short case expects, so that a length left unwritten for an empty part
    // fails the test.
    size_t user_length = 99, host_length = 99;
    parse_user(c.definer.data(), c.definer.size(), user, &user_length, host, &host_length);
    EXPECT_EQ(std::string(user), c.user) << c.definer;
    EXPECT_EQ(std::string(host), c.host) << c.definer;
    EXPECT_EQ(user_length, c.user.size()) << c.definer;
    EXPECT_EQ(host_length, c.host.size()) << c.definer;
  }
}

// Runs cover_definer_clause on one statement and makes its result comparable: "(none)" stands for
// the null returned when nothing is split. The returned text belongs to the caller, so it is
// copied before zq_free.
std::string covered(const char *statement, const char *keyword, const char *definer_version,
                    const char *statement_version) {
  size_t length = 0;
  char *text = cover_definer_clause(statement, strlen(statement), definer_version,
                                    statement_version, keyword, strlen(keyword), &length);
  if (!text) return "(none)";
  std::string result(text, length);
  zq_free(text);
  // A length that counted the terminator would leave a NUL inside the copy, where strlen stops
  // early.
  EXPECT_EQ(result.size(), strlen(result.c_str()));
  return result;
}

// The expected texts close a comment they do not open and leave one open at the end, so they fit
// only inside a version comment that the surrounding text begins and ends. Both the DEFINER clause
// and the keyword must be found: a PROCEDURE statement searched for " EVENT" gives null although
// it has a definer.
TEST(CoverDefinerClauseTest, PutsTheClauseInAVersionCommentOfItsOwn) {
  struct Case {
    const char *statement, *keyword, *expected;
  } cases[] = {
      {"CREATE DEFINER=`root`@`localhost` TRIGGER `t` BEFORE INSERT ON `a` FOR EACH ROW SET @x=1",
       " TRIGGER",
       "CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `t` BEFORE INSERT ON `a` "
       "FOR EACH ROW SET @x=1"},
      // Either word in any letter case.
      {"create definer=`u`@`%` trigger t after delete on a for each row delete from b", " TRIGGER",
       "create*/ /*!50017 definer=`u`@`%`*/ /*!50003 trigger t after delete on a for each row "
       "delete from b"},
      // A quoted definer may hold the keyword; the split is at the real one.
      {"CREATE DEFINER=`a TRIGGER b`@`h` TRIGGER `t` AFTER UPDATE ON `a` FOR EACH ROW SET @x=1",
       " TRIGGER",
       "CREATE*/ /*!50017 DEFINER=`a TRIGGER b`@`h`*/ /*!50003 TRIGGER `t` AFTER UPDATE ON `a` "
       "FOR EACH ROW SET @x=1"},
      // No DEFINER clause: a body that mentions one is left alone.
      {"CREATE TRIGGER `t` BEFORE INSERT ON `a` FOR EACH ROW SET @w = ' definer trigger'",
       " TRIGGER", "(none)"},
      {"CREATE EVENT `e` ON SCHEDULE EVERY 1 DAY DO SELECT 1", " EVENT", "(none)"},
      {"CREATE DEFINER=`root`@`localhost` PROCEDURE p() BEGIN END", " EVENT", "(none)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(covered(c.statement, c.keyword, "50017", "50003"), c.expected) << c.statement;
  // Version numbers other than the table's show that both come from the arguments: the first goes
  // before the clause, the second before the rest of the statement.
  EXPECT_EQ(covered("CREATE DEFINER=`root`@`localhost` EVENT `e` ON SCHEDULE EVERY 1 DAY DO "
                    "SELECT 1",
                    " EVENT", "50117", "50106"),
            "CREATE*/ /*!50117 DEFINER=`root`@`localhost`*/ /*!50106 EVENT `e` ON SCHEDULE "
            "EVERY 1 DAY DO SELECT 1");
}

// The delimiter is a run of at least two semicolons, longer than any run in the text. Runs inside
// a string literal count as well: "SELECT ';;;' ;;" holds three in a row, so four are needed.
TEST(ChooseDelimiterTest, NeverOccursInTheText) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"BEGIN SELECT 1; SELECT 2; END", ";;"},
      {"BEGIN SELECT 1;; END", ";;;"},
      {"SELECT ';;;' ;;", ";;;;"},
      {"", ";;"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(choose_delimiter(c.text, strlen(c.text)), c.expected) << c.text;
}

// What follows a line comment on the same line would become part of it, so a newline takes the
// place of the suffix's leading blank, or is added to an empty suffix. To know whether the text
// ends in such a comment, strings with doubled or backslashed quotes, quoted names and block
// comments must be told apart from it; a string or block comment that never closes counts as still
// open and gets no newline.
TEST(AfterBodyTest, DelimiterOnItsOwnLineOnlyAfterALineComment) {
  struct Case {
    const char *text, *suffix, *expected;
  } cases[] = {
      {"SET @a = 1", " */", " */"},
      {"SET @a = 1 -- one", " */", "\n*/"},
      {"SET @a = 1 --\tone", " ", "\n"},
      {"SET @a = 1 --", "", "\n"},
      {"BEGIN\n  SET @h = 1;\nEND # h", " */ ", "\n*/ "},
      {"BEGIN -- one\n  SET @a = 1;\nEND", " */", " */"},  // an earlier line's comment
      {"SET @a = 1 --1", " ", " "},                         // "--" without a blank after it
      {"SET @a = 5--2", " ", " "},
      {"SET @q = '-- #'", " */", " */"},                    // inside a string
      {"SET @q = 'it''s -- not'", " ", " "},
      {"SET @q = \"a\\\" -- b\"", " ", " "},
      {"SET `a#b` = 1", " ", " "},                           // inside a quoted name
      {"SET @c = 1 /* -- */", " ", " "},                     // inside a block comment
      {"SET @c = 1 /* x */ # y", "", "\n"},
      {"SET @c = 1 /* never closed -- x", " ", " "},
      {"SET @q = 'never closed -- x", " ", " "},
      {"", " ", " "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(after_body(c.text, strlen(c.text), c.suffix), c.expected) << c.text;
}

TEST_F(StoredProgramsTest, DatabaseCollationIsSwitchedOnlyWhenItDiffers) {
  CapturedStream out;
  // Starts as true, so the false expected below must have been written by the call.
  bool altered = true;
  EXPECT_EQ(switch_db_collation(out.file(), "shop", ";", "utf8_general_ci", "utf8_general_ci",
                                &altered),
            0);
  EXPECT_FALSE(altered);
  EXPECT_EQ(out.text(), "");

  // The collation is found whatever its letter case and written in lower case with the character
  // set it belongs to: LATIN1_BIN gives latin1 and latin1_bin.
  EXPECT_EQ(switch_db_collation(out.file(), "my db", ";;", "utf8_general_ci", "LATIN1_BIN",
                                &altered),
            0);
  EXPECT_TRUE(altered);
  EXPECT_EQ(restore_db_collation(out.file(), "my db", ";;", "utf8_general_ci"), 0);
  EXPECT_EQ(out.text(),
            "ALTER DATABASE `my db` CHARACTER SET latin1 COLLATE latin1_bin ;;\n"
            "ALTER DATABASE `my db` CHARACTER SET utf8 COLLATE utf8_general_ci ;;\n");

  CapturedStream unknown;
  // An unknown collation returns 1 with nothing written, and the flag, still true from the switch
  // above, goes back to false, so that it does not announce a change that was never made.
  EXPECT_EQ(switch_db_collation(unknown.file(), "shop", ";", "utf8_general_ci", "nope_ci",
                                &altered),
            1);
  EXPECT_FALSE(altered);
  EXPECT_EQ(restore_db_collation(unknown.file(), "shop", ";", "nope_ci"), 1);
  EXPECT_EQ(unknown.text(), "");
}

// Each setting has a single user variable for its old value, so a second switch before the restore
// would overwrite the value saved first. The three character set values are all saved before the
// first of them changes.
TEST_F(StoredProgramsTest, SettingsAreSavedSwitchedAndRestored) {
  CapturedStream out;
  switch_cs_variables(out.file(), ";;", "utf8mb4", "utf8mb4", "utf8mb4_general_ci");
  switch_sql_mode(out.file(), ";;", "ANSI_QUOTES,STRICT_ALL_TABLES");
  switch_time_zone(out.file(), ";;", "Europe/Berlin");
  restore_time_zone(out.file(), ";;");
  restore_sql_mode(out.file(), ";;");
  restore_cs_variables(out.file(), ";;");
  EXPECT_EQ(out.text(),
            "/*!50003 SET @saved_cs_client      = @@character_set_client */ ;;\n"
            "/*!50003 SET @saved_cs_results     = @@character_set_results */ ;;\n"
            "/*!50003 SET @saved_col_connection = @@collation_connection */ ;;\n"
            "/*!50003 SET character_set_client  = utf8mb4 */ ;;\n"
            "/*!50003 SET character_set_results = utf8mb4 */ ;;\n"
            "/*!50003 SET collation_connection  = utf8mb4_general_ci */ ;;\n"
            "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;;\n"
            "/*!50003 SET sql_mode              = 'ANSI_QUOTES,STRICT_ALL_TABLES' */ ;;\n"
            "/*!50003 SET @saved_time_zone      = @@time_zone */ ;;\n"
            "/*!50003 SET time_zone             = 'Europe/Berlin' */ ;;\n"
            "/*!50003 SET time_zone             = @saved_time_zone */ ;;\n"
            "/*!50003 SET sql_mode              = @saved_sql_mode */ ;;\n"
            "/*!50003 SET character_set_client  = @saved_cs_client */ ;;\n"
            "/*!50003 SET character_set_results = @saved_cs_results */ ;;\n"
            "/*!50003 SET collation_connection  = @saved_col_connection */ ;;\n");
}

// A setting from the server that is not a plain word stays one literal of
// its own statement.
TEST_F(StoredProgramsTest, SettingsFromTheServerCannotLeaveTheirStatement) {
  CapturedStream out;
  // The first value is no plain word, so it is quoted, unlike utf8mb4 in the test above. The null
  // becomes an empty literal, and the quote in "a'b" gets a backslash.
  switch_cs_variables(out.file(), ";", "utf8 */; DROP DATABASE x; /*", nullptr, "a'b");
  switch_sql_mode(out.file(), ";", "ANSI' */; DROP DATABASE x; --");
  switch_time_zone(out.file(), ";", "+00:00");
  const std::string text = out.text();
  // The searched text runs on to the end of the line, which shows that the closing quote, the
  // comment end and the delimiter directly follow the value.
  EXPECT_NE(text.find("character_set_client  = 'utf8 */; DROP DATABASE x; /*' */ ;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("character_set_results = '' */ ;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("collation_connection  = 'a\\'b' */ ;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sql_mode              = 'ANSI\\' */; DROP DATABASE x; --' */ ;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("time_zone             = '+00:00' */ ;\n"), std::string::npos) << text;
}

}  // namespace
