/*
  Tests of the cut of a script into the sections of a parallel load: a
  table of statement sequences and what the cut does with each statement
  (run on the main connection, as a header setting, start a section, add
  to it, load the sections cut so far, go on serially).
*/
#include "load_cut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns every callback of the cut into one line of text, in the order of the calls, so a test can
// compare the whole course of a load with a list of strings.
struct Recorder {
  std::vector<std::string> actions;
  // Gets back the recorder that sink placed in the context pointer; the callbacks have no other
  // way to reach it.
  static Recorder *of(void *context) { return static_cast<Recorder *>(context); }
  // The lambdas capture nothing and so convert to plain function pointers. They are matched to the
  // members of LOAD_CUT_SINK by position, so their order must follow that struct. The recorder is
  // held by pointer and has to outlive the cut that uses the sink.
  static LOAD_CUT_SINK sink(Recorder *recorder) {
    return {[](void *c, const LOAD_STATEMENT &s, bool header) {
              // A header setting such as SET NAMES is told apart from a statement that runs once
              // on the main connection. The text is built from pointer and length, without relying
              // on a terminator.
              of(c)->actions.push_back((header ? "header " : "main ") +
                                       std::string(s.text, s.length));
              // All five callbacks return 0, so these tests follow the course in which no step
              // fails.
              return 0;
            },
            [](void *c, const char *table, const char *use) {
              // The last argument is the USE statement in force when the section was cut, or an
              // empty string when the script had none; the suffix is then left out. It matters
              // where two databases hold a table of the same name, as in the case with d1 and d2.
              of(c)->actions.push_back(std::string("section ") + table +
                                       (*use ? std::string(" after ") + use : ""));
              return 0;
            },
            [](void *c, const LOAD_STATEMENT &s) {
              // Goes to the section opened last. Settings can arrive here later than they were
              // fed: the ones before CREATE TABLE b are recorded after section b, so the cut has
              // to hold them until it knows the table.
              of(c)->actions.push_back("add " + std::string(s.text, s.length));
              return 0;
            },
            [](void *c) {
              // Marks the point where the sections cut so far must be loaded. A statement that
              // depends on them is recorded as main after this line, and later rows for a table
              // already loaded run on the main connection too, instead of opening its section
              // again.
              of(c)->actions.push_back("load");
              return 0;
            },
            [](void *c, const char *) {
              // Stands in place of a load, not beside one: in the foreign key case section a is
              // still waiting when this comes, and no load is recorded. From here to the end of
              // the script each statement is a main one.
              of(c)->actions.push_back("serial");
              return 0;
            },
            recorder};
  }
};

struct CutCase {
  const char *name;
  // Statements without their delimiters, in the form in which the cut is fed.
  std::vector<std::string> script;
  // The complete record in order, so an extra load or a section opened too early fails the case
  // just as a missing one does.
  std::vector<std::string> actions;
};

// Each case shows a rule by its neighbours. In the first, DROP TABLE opens section a and the
// settings after it stay inside. The settings before the procedure come after the load, because a
// procedure belongs to no table, while in the second case the settings around a trigger stay in
// the section of the trigger's table. A view is part of a section while it is a placeholder, and
// its final form waits for every table cut before it.
const CutCase CUT_CASES[] = {
    {"a dump of one database with a routine",
     {"/*!40101 SET NAMES utf8 */", "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='X'",
      "DROP TABLE IF EXISTS `a`", "/*!40101 SET @saved_cs_client = @@character_set_client */",
      "CREATE TABLE `a` (x int)", "/*!40101 SET character_set_client = @saved_cs_client */",
      "LOCK TABLES `a` WRITE", "/*!40000 ALTER TABLE `a` DISABLE KEYS */",
      "INSERT INTO `a` VALUES (1)", "/*!40000 ALTER TABLE `a` ENABLE KEYS */", "UNLOCK TABLES",
      "DROP TABLE IF EXISTS `b`", "CREATE TABLE `b` (y int)",
      "/*!50003 SET @saved_sql_mode = @@sql_mode */", "/*!50003 SET sql_mode = '' */",
      "/*!50003 CREATE*/ /*!50020 DEFINER=`root`@`localhost`*/ /*!50003 PROCEDURE `p`() SELECT 1 */",
      "/*!50003 SET sql_mode = @saved_sql_mode */", "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */"},
     {"header /*!40101 SET NAMES utf8 */", "header SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='X'",
      "section a", "add DROP TABLE IF EXISTS `a`",
      "add /*!40101 SET @saved_cs_client = @@character_set_client */",
      "add CREATE TABLE `a` (x int)",
      "add /*!40101 SET character_set_client = @saved_cs_client */", "add LOCK TABLES `a` WRITE",
      "add /*!40000 ALTER TABLE `a` DISABLE KEYS */", "add INSERT INTO `a` VALUES (1)",
      "add /*!40000 ALTER TABLE `a` ENABLE KEYS */", "add UNLOCK TABLES", "section b",
      "add DROP TABLE IF EXISTS `b`", "add CREATE TABLE `b` (y int)", "load",
      "main /*!50003 SET @saved_sql_mode = @@sql_mode */", "main /*!50003 SET sql_mode = '' */",
      "main /*!50003 CREATE*/ /*!50020 DEFINER=`root`@`localhost`*/ /*!50003 PROCEDURE `p`() "
      "SELECT 1 */",
      "main /*!50003 SET sql_mode = @saved_sql_mode */",
      "main /*!40101 SET SQL_MODE=@OLD_SQL_MODE */"}},
    {"without DROP TABLE the settings before CREATE TABLE open the section, the restores "
     "after a trigger end the one before",
     {"USE `d`", "CREATE TABLE `a` (x int)", "SET @saved_cs_client = @@character_set_client",
      "SET character_set_client = utf8",
      "/*!50003 CREATE*/ /*!50003 TRIGGER `tr` BEFORE INSERT ON `a` FOR EACH ROW SET @x = 1 */",
      "SET character_set_client = @saved_cs_client", "SET @saved_cs_client = @@character_set_client",
      "SET character_set_client = utf8", "CREATE TABLE `b` (y int)"},
     {"main USE `d`", "section a after USE `d`", "add CREATE TABLE `a` (x int)",
      "add SET @saved_cs_client = @@character_set_client", "add SET character_set_client = utf8",
      "add /*!50003 CREATE*/ /*!50003 TRIGGER `tr` BEFORE INSERT ON `a` FOR EACH ROW SET @x = 1 */",
      "add SET character_set_client = @saved_cs_client", "section b after USE `d`",
      "add SET @saved_cs_client = @@character_set_client", "add SET character_set_client = utf8",
      "add CREATE TABLE `b` (y int)", "load"}},
    {"each database's tables are loaded before its next statement, and sections name the USE "
     "before them",
     {"CREATE DATABASE `d1`", "USE `d1`", "CREATE TABLE `a` (x int)", "USE `d2`",
      "CREATE TABLE `a` (x int)", "INSERT INTO `a` VALUES (1)"},
     {"main CREATE DATABASE `d1`", "main USE `d1`", "section a after USE `d1`", "add CREATE TABLE `a` (x int)",
      "load", "main USE `d2`", "section a after USE `d2`", "add CREATE TABLE `a` (x int)",
      "add INSERT INTO `a` VALUES (1)", "load"}},
    {"a statement on another table waits for the tables cut before it",
     {"CREATE TABLE `a` (x int)", "INSERT INTO `b` VALUES (1)", "INSERT INTO `a` VALUES (2)",
      "LOCK TABLES `a` WRITE, `b` WRITE"},
     {"section a", "add CREATE TABLE `a` (x int)", "load", "main INSERT INTO `b` VALUES (1)",
      "main INSERT INTO `a` VALUES (2)", "main LOCK TABLES `a` WRITE, `b` WRITE"}},
    {"rows taken from a query wait for the other tables",
     {"CREATE TABLE `a` (x int)", "CREATE TABLE `b` (x int)", "INSERT INTO `b` SELECT * FROM `a`",
      "INSERT INTO `b` (x) VALUES (1)"},
     {"section a", "add CREATE TABLE `a` (x int)", "section b", "add CREATE TABLE `b` (x int)",
      "load", "main INSERT INTO `b` SELECT * FROM `a`", "main INSERT INTO `b` (x) VALUES (1)"}},
    {"a placeholder view belongs to its section, the final view comes after the tables",
     {"DROP TABLE IF EXISTS `v`", "/*!50001 DROP VIEW IF EXISTS `v`*/",
      "/*!50001 CREATE VIEW `v` AS SELECT 1 AS `x`*/", "CREATE TABLE `a` (x int)",
      "/*!50001 DROP VIEW IF EXISTS `v`*/",
      "/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50001 VIEW `v` AS select 1 AS `x` */"},
     {"section v", "add DROP TABLE IF EXISTS `v`", "add /*!50001 DROP VIEW IF EXISTS `v`*/",
      "add /*!50001 CREATE VIEW `v` AS SELECT 1 AS `x`*/", "section a",
      "add CREATE TABLE `a` (x int)", "load", "main /*!50001 DROP VIEW IF EXISTS `v`*/",
      "main /*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50001 VIEW `v` AS select 1 AS `x` */"}},
    {"a global setting runs on the main connection only",
     {"SET @@GLOBAL.GTID_PURGED='x'", "SET @@SESSION.SQL_LOG_BIN= 0", "CREATE TABLE `a` (x int)"},
     {"main SET @@GLOBAL.GTID_PURGED='x'", "header SET @@SESSION.SQL_LOG_BIN= 0", "section a",
      "add CREATE TABLE `a` (x int)", "load"}},
    {"a foreign key with checks on: the rest is loaded on one connection",
     {"CREATE TABLE `a` (x int)", "CREATE TABLE `b` (y int, FOREIGN KEY (y) REFERENCES `a` (x))",
      "CREATE TABLE `c` (z int)"},
     {"section a", "add CREATE TABLE `a` (x int)", "serial",
      "main CREATE TABLE `b` (y int, FOREIGN KEY (y) REFERENCES `a` (x))",
      "main CREATE TABLE `c` (z int)"}},
    {"a foreign key with checks switched off in the header",
     {"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */",
      "CREATE TABLE `b` (y int, FOREIGN KEY (y) REFERENCES `a` (x))"},
     {"header /*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */",
      "section b", "add CREATE TABLE `b` (y int, FOREIGN KEY (y) REFERENCES `a` (x))", "load"}},
    {"rows after a trigger of their own table: the rest on one connection",
     {"CREATE TABLE `a` (x int)", "CREATE TRIGGER `t` AFTER INSERT ON `a` FOR EACH ROW SET @n = 1",
      "INSERT INTO `a` VALUES (1)"},
     {"section a", "add CREATE TABLE `a` (x int)",
      "add CREATE TRIGGER `t` AFTER INSERT ON `a` FOR EACH ROW SET @n = 1", "serial",
      "main INSERT INTO `a` VALUES (1)"}},
};

// The same table named in utf8 (the dump's CREATE TABLE) and in sjis (its
// rows): one section.
TEST(LoadCut, NamesCompareAsCharactersOfTheirSets) {
  Recorder recorder;
  LoadCut cut(Recorder::sink(&recorder));
  const CHARSET_INFO *sjis = get_charset_by_csname("sjis", CS_STATE_PRIMARY, 0);
  const CHARSET_INFO *utf8 = get_charset_by_csname("utf8", CS_STATE_PRIMARY, 0);
  // The sets are looked up by name and may be missing from a build; a null one must not reach the
  // cut.
  ASSERT_TRUE(sjis && utf8);
  const CHARSET_INFO *gb18030 = get_charset_by_csname("gb18030", CS_STATE_PRIMARY, 0);
  ASSERT_TRUE(gb18030);
  // In sjis 83 5C is one character, U+30BD, whose second byte equals a backslash. In utf8 the same
  // character is E3 82 BD, so this name and the next agree as characters and not as bytes.
  const std::string drop = "DROP TABLE IF EXISTS `t\x83\x5c`";
  const std::string create = "CREATE TABLE `t\xe3\x82\xbd` (x int)";
  const std::string insert = "INSERT INTO `t\x83\x5c` VALUES (1)";
  // 83 5D is the character after it, hence another table: the statement makes the cut load section
  // t and then runs on the main connection.
  const std::string other = "INSERT INTO `t\x83\x5d` VALUES (1)";
  // A character beyond U+FFFF in utf8 text, and in gb18030.
  const std::string wide = "CREATE TABLE `\xf0\xa0\x80\x80` (x int)";
  // The four bytes are U+20000 in gb18030, the same character as F0 A0 80 80 in utf8.
  const std::string wide_rows = "INSERT INTO `\x95\x32\x82\x36` VALUES (1)";
  // Each statement travels with the set its bytes are in. The pairs point at the strings above,
  // which live until the test ends.
  const std::pair<const std::string *, const CHARSET_INFO *> script[] = {
      {&drop, sjis},  {&create, utf8},    {&insert, sjis},
      {&other, sjis}, {&wide, utf8}, {&wide_rows, gb18030}};
  for (const auto &[text, cs] : script)
    ASSERT_EQ(cut.feed({text->data(), text->size(), 1}, cs), 0);
  ASSERT_EQ(cut.finish(), 0);
  // The section is named in utf8 although the DROP TABLE that opened it was in sjis, so names are
  // converted before they reach the sink.
  EXPECT_EQ(recorder.actions,
            (std::vector<std::string>{"section t\xe3\x82\xbd", "add " + drop, "add " + create,
                                      "add " + insert, "load", "main " + other,
                                      "section \xf0\xa0\x80\x80", "add " + wide,
                                      "add " + wide_rows, "load"}));
}

TEST(LoadCut, StatementsGoWhereTheirKindSays) {
  for (const CutCase &c : CUT_CASES) {
    SCOPED_TRACE(c.name);
    // A new recorder and a new cut for each case, since the USE in force, header settings and the
    // switch to serial would otherwise carry over. The recorder comes first so that it is
    // destroyed after the cut that points at it.
    Recorder recorder;
    LoadCut cut(Recorder::sink(&recorder));
    unsigned long line = 1;
    for (const std::string &text : c.script) {
      // Points into the script table, which outlives the cut, so a statement held back across
      // several feeds keeps its text.
      LOAD_STATEMENT statement{text.data(), text.size(), line++};
      ASSERT_EQ(cut.feed(statement, &zq_charset_latin1), 0);
    }
    // The end of the script is what loads the last sections, so the record is compared after this
    // call. With nothing waiting, as after the routine in the first case, it adds no line.
    ASSERT_EQ(cut.finish(), 0);
    EXPECT_EQ(recorder.actions, c.actions);
  }
}

}  // namespace
