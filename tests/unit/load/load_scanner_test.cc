/*
  Tests of the statement scanner: a table of scripts and the statements
  (with their lines) each must give, or where it must stop.  Every script
  is read in pieces of several sizes, down to one byte, so that every
  look-ahead of the scanner meets the end of what was read.
*/
#include "load_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zq_sys.h"

namespace {

// A reader over a string that gives at most piece bytes a call, so the end of what was read can be
// placed inside a delimiter, a comment mark or a multi-byte character.
struct Piecewise {
  std::string text;
  size_t at = 0, piece = 1;
  // Static, to fit the plain function pointer the scanner takes; the context is the object itself.
  static ssize_t read(void *context, char *to, size_t size) {
    auto *self = static_cast<Piecewise *>(context);
    // The smallest of three limits: the room offered, the piece size and what is left. Once the
    // text is used up this is 0, which tells the scanner that the input has ended.
    size_t count = std::min({size, self->piece, self->text.size() - self->at});
    memcpy(to, self->text.data() + self->at, count);
    self->at += count;
    return static_cast<ssize_t>(count);
  }
};

struct Cut {
  std::string text;
  unsigned long line;
  // EXPECT_EQ on two vectors of cuts needs this; a right text with a wrong line counts as
  // different.
  bool operator==(const Cut &other) const { return text == other.text && line == other.line; }
};

struct Outcome {
  std::vector<Cut> statements;
  load_scan_result end = LOAD_SCAN_END;
  std::string unfinished;  // what the script ends inside
  unsigned long unfinished_line = 0;
};

// Runs one script through the scanner until it gives no further statement, and collects the
// statements, how the scan ended and what was left open.
Outcome scan(const std::string &script, size_t piece, const char *charset) {
  // The scanner keeps a pointer to this object, which therefore has to stay in place until the
  // scanner is closed.
  Piecewise input{script, 0, piece};
  const CHARSET_INFO *cs = get_charset_by_csname(charset, CS_STATE_PRIMARY, 0);
  // An EXPECT, because the ASSERT forms return without a value and cannot be used in a function
  // that returns one.
  EXPECT_NE(cs, nullptr) << charset;
  LOAD_SCANNER *scanner = load_scanner_open({Piecewise::read, &input}, cs);
  Outcome outcome;
  LOAD_STATEMENT statement;
  // Each text is copied before the scanner is asked for the next one, so the outcome does not
  // depend on how long the scanner keeps its buffer.
  while ((outcome.end = load_scanner_next(scanner, &statement)) == LOAD_SCAN_STATEMENT)
    outcome.statements.push_back({std::string(statement.text, statement.length), statement.line});
  if (outcome.end == LOAD_SCAN_UNFINISHED)
    outcome.unfinished = load_scanner_failure(scanner, &outcome.unfinished_line);
  // Asked again, the scanner says the same.
  EXPECT_EQ(load_scanner_next(scanner, &statement), outcome.end);
  // What is needed from the scanner, the failure text included, has been copied into the outcome
  // by now.
  load_scanner_close(scanner);
  return outcome;
}

// Lets a failed comparison print cuts as line and text instead of raw bytes. It has to be in the
// namespace of Cut to be found.
std::ostream &operator<<(std::ostream &out, const Cut &cut) {
  return out << cut.line << ":[" << cut.text << "]";
}

// The last three members have defaults, so a case that ends cleanly in utf8 stops after its
// statements.
struct ScanCase {
  const char *name;
  std::string script;
  std::vector<Cut> statements;
  std::string unfinished = "";  // "" when the script ends after its last statement
  // The line where the open string, comment or statement begins, not the line where the input ran
  // out.
  unsigned long unfinished_line = 0;
  // The set in force at the start, until a SET statement in the script names another.
  const char *charset = "utf8";
};

// 204800 bytes, to make one statement outgrow the buffer. It must stay above the table, which
// copies it while globals are set up in the order of their definition.
const std::string LONG_VALUE(200 * 1024, 'x');

const ScanCase SCAN_CASES[] = {
    {"statements and their lines", "SELECT 1;\nSELECT 2;\n\n  SELECT\n3 ;\n",
     {{"SELECT 1", 1}, {"SELECT 2", 2}, {"SELECT\n3", 4}}},
    {"comments between statements are not sent",
     "-- a comment; with a delimiter\n# another;\n/* a block;\n over lines */ SELECT 1; -- after\n"
     "--\tTab\n--\nSELECT 2;",
     {{"SELECT 1", 4}, {"SELECT 2", 7}}},
    {"two dashes without a blank are no comment", "SELECT 1--1;\nSELECT 2 ---x\n;",
     {{"SELECT 1--1", 1}, {"SELECT 2 ---x", 2}}},
    {"comments inside a statement stay and hide delimiters",
     "SELECT 1 /* ; */ + 2 # ;\n, 3 -- ;\n;",
     {{"SELECT 1 /* ; */ + 2 # ;\n, 3 -- ;", 1}}},
    {"a versioned comment is statement text and holds delimiters",
     "/*!40101 SET NAMES utf8 */;\n/*!50003 CREATE*/ /*!50003 TRIGGER t BEGIN SET a=1; SET b=2; "
     "END */;\n",
     {{"/*!40101 SET NAMES utf8 */", 1},
      {"/*!50003 CREATE*/ /*!50003 TRIGGER t BEGIN SET a=1; SET b=2; END */", 2}}},
    {"a plain comment inside a versioned one",
     "/*!50003 SELECT /* ; */ 1 */;", {{"/*!50003 SELECT /* ; */ 1 */", 1}}},
    {"DELIMITER lines set the delimiter, in any case",
     "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END ;;\ndelimiter $$\n"
     "SELECT 3$$ DeLiMiTeR ;\nSELECT 4;\nDELIMITER //",
     {{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", 2}, {"SELECT 3", 4},
      {"SELECT 4", 5}}},
    {"DELIMITER is only one at the start of a statement",
     "SELECT 1\nDELIMITER ;;\nSELECT delimiter;\ndelimiters;",
     {{"SELECT 1\nDELIMITER", 1}, {"SELECT delimiter", 3}, {"delimiters", 4}}},
    {"a delimiter of several characters found inside text",
     "DELIMITER //\nSELECT 4/2, '//' //\nSELECT 1 / 2//", {{"SELECT 4/2, '//'", 2},
                                                           {"SELECT 1 / 2", 3}}},
    {"empty statements are not sent", ";;\n SELECT 1;;  ;\n", {{"SELECT 1", 2}}},
    {"strings hide delimiters, quotes and comments",
     "INSERT INTO t VALUES ('a;b', 'it''s', \"say \"\"x\"\";\", 'q\\'; -- x', '/* ;');",
     {{"INSERT INTO t VALUES ('a;b', 'it''s', \"say \"\"x\"\";\", 'q\\'; -- x', '/* ;')", 1}}},
    {"strings that end in backslashes",
     "SELECT 'a\\\\';\nSELECT 'b\\\\\\\\', \"c\\\\\";\nSELECT '\\\\\\'';",
     {{"SELECT 'a\\\\'", 1}, {"SELECT 'b\\\\\\\\', \"c\\\\\"", 2}, {"SELECT '\\\\\\''", 3}}},
    {"backquoted names double their quotes and know no escapes",
     "SELECT `a;``b`, `c\\`;\nSELECT `'`, 1;",
     {{"SELECT `a;``b`, `c\\`", 1}, {"SELECT `'`, 1", 2}}},
    {"lines are counted inside strings and comments",
     "SELECT 'a\nb';\n/* c\nd */\nSELECT `e\nf`;\n", {{"SELECT 'a\nb'", 1}, {"SELECT `e\nf`", 5}}},
    {"carriage returns are white space", "SELECT 1;\r\nSELECT 2 ;\r\n",
     {{"SELECT 1", 1}, {"SELECT 2", 2}}},
    {"a statement larger than the buffer",
     "SELECT 1;\nINSERT INTO t VALUES ('" + LONG_VALUE + "');\nSELECT 2;",
     {{"SELECT 1", 1}, {"INSERT INTO t VALUES ('" + LONG_VALUE + "')", 2}, {"SELECT 2", 3}}},
    {"only comments and white space", "-- nothing\n\n/* here */ # at all\n--", {}},

    // Where a script must stop: nothing of the unfinished statement is given.
    {"ends inside a string", "SELECT 1;\nSELECT 'abc;\n", {{"SELECT 1", 1}}, "string", 2},
    {"ends after a backslash in a string", "SELECT 'abc\\", {}, "string", 1},
    {"ends inside a double-quoted string", "SELECT \"abc;", {}, "string", 1},
    {"ends inside a quoted name", "SELECT 1;\n\nSELECT `abc;", {{"SELECT 1", 1}}, "quoted name", 3},
    {"ends inside a comment between statements", "SELECT 1;\n/* abc;", {{"SELECT 1", 1}},
     "comment", 2},
    {"ends inside a comment in a statement", "SELECT 1 /* abc;", {}, "comment", 1},
    {"ends inside a versioned comment", "SELECT 1;\n/*!40101 SET x=1;\nSELECT 2;",
     {{"SELECT 1", 1}}, "versioned comment", 2},
    {"ends without the delimiter", "SELECT 1;\nINSERT INTO t VALUES (1),\n(2)",
     {{"SELECT 1", 1}}, "statement", 2},
    {"ends after a DELIMITER line changed the delimiter",
     "DELIMITER ;;\nCREATE PROCEDURE p() SELECT 1;\n", {}, "statement", 2},

    // Multi-byte sets: a trail byte 0x5C is no backslash, 0x60 no backquote.
    {"sjis: 0x5C trail byte in a string", "SET NAMES sjis;\nINSERT INTO t VALUES ('\x95\x5c');\n",
     {{"SET NAMES sjis", 1}, {"INSERT INTO t VALUES ('\x95\x5c')", 2}}},
    {"sjis: 0x60 trail byte in a quoted name", "SET NAMES sjis;\nSELECT `\x95\x60`;",
     {{"SET NAMES sjis", 1}, {"SELECT `\x95\x60`", 2}}},
    {"cp932: 0x5C trail byte before the closing quote",
     "/*!40101 SET NAMES cp932 */;\nSELECT '\x83\x5c', '\x95\x5c\\\\';",
     {{"/*!40101 SET NAMES cp932 */", 1}, {"SELECT '\x83\x5c', '\x95\x5c\\\\'", 2}}},
    {"big5: 0x5C trail byte", "SET NAMES big5;\nSELECT '\xa5\x5c';",
     {{"SET NAMES big5", 1}, {"SELECT '\xa5\x5c'", 2}}},
    {"gbk: 0x5C trail byte", "SET NAMES gbk;\nSELECT '\x81\x5c';",
     {{"SET NAMES gbk", 1}, {"SELECT '\x81\x5c'", 2}}},
    {"gb18030: two- and four-byte characters", "SET NAMES 'gb18030';\nSELECT '\x81\x5c\x81\x30\x81\x30';",
     {{"SET NAMES 'gb18030'", 1}, {"SELECT '\x81\x5c\x81\x30\x81\x30'", 2}}},
    {"sjis: an escaped lead byte stands alone",
     "SET NAMES sjis;\nSELECT '\\\x95\\'', 'x\\\x95';\nSELECT 2;",
     {{"SET NAMES sjis", 1}, {"SELECT '\\\x95\\'', 'x\\\x95'", 2}, {"SELECT 2", 3}}},
    {"the set of --default-character-set when the script names none",
     "SELECT '\x95\x5c';", {{"SELECT '\x95\x5c'", 1}}, "", 0, "sjis"},
    {"SET CHARACTER SET names the set as well, SET NAMES DEFAULT keeps it",
     "SET CHARACTER SET gbk;\nSET NAMES DEFAULT;\nSELECT '\x81\x5c';",
     {{"SET CHARACTER SET gbk", 1}, {"SET NAMES DEFAULT", 2}, {"SELECT '\x81\x5c'", 3}}},
    {"an unknown set keeps the one before", "SET NAMES sjis;\nSET NAMES nosuchset;\nSELECT '\x95\x5c';",
     {{"SET NAMES sjis", 1}, {"SET NAMES nosuchset", 2}, {"SELECT '\x95\x5c'", 3}}},
    {"utf8 takes the same bytes as a backslash escape", "SELECT '\x95\x5c';\nSELECT 2;", {},
     "string", 1},
    {"character_set_client switched and restored around a statement",
     "SET NAMES utf8;\n/*!50003 SET @saved_cs_client = @@character_set_client */;\n"
     "/*!50003 SET character_set_client = sjis */;\nSELECT '\x95\x5c';\n"
     "/*!50003 SET character_set_client = @saved_cs_client */;\nSELECT '\x95\x5c';\nSELECT 2;",
     {{"SET NAMES utf8", 1},
      {"/*!50003 SET @saved_cs_client = @@character_set_client */", 2},
      {"/*!50003 SET character_set_client = sjis */", 3},
      {"SELECT '\x95\x5c'", 4},
      {"/*!50003 SET character_set_client = @saved_cs_client */", 5}},
     "string", 6},
};

TEST(LoadScanner, ScriptsGiveTheirStatements) {
  for (const ScanCase &c : SCAN_CASES) {
    // Pieces of 1, 2, 3 and 7 bytes break the input at nearly every place that needs a look ahead;
    // the last, 1048576 bytes, is longer than any script here, so the reader itself never splits
    // one.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", read in pieces of " + std::to_string(piece));
      Outcome outcome = scan(c.script, piece, c.charset);
      // Checked for unfinished scripts as well: the statements before the open one must still be
      // given, and the open one must not.
      EXPECT_EQ(outcome.statements, c.statements);
      if (c.unfinished.empty()) {
        EXPECT_EQ(outcome.end, LOAD_SCAN_END);
      } else {
        EXPECT_EQ(outcome.end, LOAD_SCAN_UNFINISHED);
        EXPECT_EQ(outcome.unfinished, c.unfinished);
        EXPECT_EQ(outcome.unfinished_line, c.unfinished_line);
      }
    }
  }
}

TEST(LoadScanner, AFailingReaderEndsTheScript) {
  struct Failing {
    // The context is a bare counter of the calls. The first call sees 0 and delivers text; later
    // ones return -1, which is an error, where 0 would mean the end of the input.
    static ssize_t read(void *context, char *to, size_t size) {
      int *calls = static_cast<int *>(context);
      if ((*calls)++) return -1;
      const char text[] = "SELECT 1; SELECT 2";
      // Leaves out the terminating NUL of the array, so 18 bytes are offered.
      size_t count = std::min(size, sizeof(text) - 1);
      memcpy(to, text, count);
      return static_cast<ssize_t>(count);
    }
  };
  int calls = 0;
  LOAD_SCANNER *scanner = load_scanner_open({Failing::read, &calls}, &zq_charset_latin1);
  LOAD_STATEMENT statement;
  // The first statement is complete in what was read and is given in spite of the failure that
  // follows.
  ASSERT_EQ(load_scanner_next(scanner, &statement), LOAD_SCAN_STATEMENT);
  EXPECT_EQ(std::string(statement.text, statement.length), "SELECT 1");
  // The second statement has no delimiter yet, so the scanner has to read again. It must report
  // the failed read, and not an unfinished statement as it would at a true end of input.
  EXPECT_EQ(load_scanner_next(scanner, &statement), LOAD_SCAN_READ_ERROR);
  load_scanner_close(scanner);
}

TEST(LoadScanner, TheOffsetCountsWhatWasCut) {
  // Pieces of 5 bytes put the reader ahead of the scanner: 15 bytes have been handed out when the
  // first statement is complete at 14.
  Piecewise input{"-- c\nSELECT 1;\nSELECT 2;", 0, 5};
  LOAD_SCANNER *scanner = load_scanner_open({Piecewise::read, &input}, &zq_charset_latin1);
  LOAD_STATEMENT statement;
  ASSERT_EQ(load_scanner_next(scanner, &statement), LOAD_SCAN_STATEMENT);
  // The comment line takes 5 bytes and the statement with its delimiter 9, which makes 14. Skipped
  // comments and delimiters are counted, bytes read ahead are not.
  EXPECT_EQ(load_scanner_offset(scanner), 14u);
  ASSERT_EQ(load_scanner_next(scanner, &statement), LOAD_SCAN_STATEMENT);
  // The newline and the second statement with its delimiter add 10, which reaches the length of
  // the script.
  EXPECT_EQ(load_scanner_offset(scanner), 24u);
  load_scanner_close(scanner);
}

}  // namespace
