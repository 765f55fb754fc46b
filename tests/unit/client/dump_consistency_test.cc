/*
  Tests of the writers that copy server values into replication and
  tablespace statements (plain tokens, escaped literals, values of several
  lines, the XML form of a statement), the GTID-mode and partial-dump
  decisions, and the once-only switch of binary logging in the dump.
*/
#include "dump_consistency.h"

#include <string>

#include "dump_steps.h"
#include "dump_test_support.h"

namespace {

// Fixture for writers that read their switches and output stream from globals. Each test therefore
// starts from the same switches, whatever the one before it left behind: only triggers are on.
class ConsistencyTest : public ConnectedDumpTest {
 protected:
  void SetUp() override {
    ConnectedDumpTest::SetUp();
    opt_databases = opt_alldbs = opt_routines = opt_events = false;
    opt_dump_triggers = true;
  }
  void TearDown() override {
    ConnectedDumpTest::TearDown();
    // Runs after the test body, when a local CapturedStream is already destroyed; without this,
    // md_result_file would still hold that stream's file.
    md_result_file = stdout;
  }
};

// A value of letters and digits goes out bare; a space, a sign, a quote or a semicolon gets it
// quoted and escaped. Empty gives '' but null gives NULL. The length is passed separately, so the
// value with an embedded NUL counts 8 bytes and its tail is checked too.
TEST_F(ConsistencyTest, ServerTokensAreBareOnlyWhenPlain) {
  struct {
    const char *value;
    size_t length;
    const char *expected;
  } cases[] = {
      {"154", 3, "154"},
      {"8M", 2, "8M"},
      {"vexcluster", 10, "vexcluster"},
      {"", 0, "''"},
      {"1 OR 1", 6, "'1 OR 1'"},
      {"154; DROP DATABASE d", 20, "'154; DROP DATABASE d'"},
      {"-5", 2, "'-5'"},
      {"x'y", 3, "'x\\'y'"},
      {"4\0; DROP", 8, "'4\\0; DROP'"},
      {nullptr, 0, "NULL"},
  };
  for (const auto &c : cases) {
    QueryText statement("P=");
    append_server_token(statement, c.value, c.length);
    EXPECT_EQ(statement.str(), std::string("P=") + c.expected) << (c.value ? c.value : "null");
  }
}

// The writer adds no quotes itself; the opening one comes from the test's prefix. Newlines pass
// through unchanged, while quotes, backslashes, NUL and carriage return are escaped.
TEST_F(ConsistencyTest, EscapedLinesKeepTheirNewlines) {
  struct {
    std::string value;
    const char *expected;
  } cases[] = {
      {"uuid-1:1-5,\nuuid-2:1-3", "uuid-1:1-5,\nuuid-2:1-3"},
      {"a'b\nc\\d", "a\\'b\nc\\\\d"},
      {"\n\nx\n", "\n\nx\n"},
      {std::string("n\0l\r", 4), "n\\0l\\r"},
      {"", ""},
  };
  for (const auto &c : cases) {
    QueryText statement("'");
    append_escaped_lines(statement, c.value.data(), c.value.size());
    EXPECT_EQ(statement.str(), std::string("'") + c.expected) << c.value;
  }
}

// The two writers differ on null: the literal form gives '' and the token form gives NULL.
TEST_F(ConsistencyTest, ValuesAsLiteralOrToken) {
  QueryText statement("");
  append_value_literal(statement, "bin.000002", 10);
  statement.append(" ");
  append_value_literal(statement, nullptr, 0);
  statement.append(" ");
  append_server_token(statement, "420", 3);
  statement.append(" ");
  append_server_token(statement, nullptr, 0);
  EXPECT_STREQ(statement.str(), "'bin.000002' '' 420 NULL");
}

// XML forbids a double hyphen inside a comment, so each pair shrinks to one hyphen: a--b becomes
// a-b. The leading newline is dropped and the final one moves behind the closing mark, while < and
// & stay as they are.
TEST_F(ConsistencyTest, StatementsAreCommentsInXml) {
  struct {
    bool xml;
    const char *text;
    const char *expected;
  } cases[] = {
      {false, "\nCREATE TABLESPACE `t`\n  ENGINE=x;\n", "\nCREATE TABLESPACE `t`\n  ENGINE=x;\n"},
      {true, "\nCREATE TABLESPACE `t`\n  ENGINE=x;\n",
       "<!-- CREATE TABLESPACE `t`\n  ENGINE=x; -->\n"},
      {true, "-- CHANGE MASTER TO MASTER_LOG_FILE='a--b';\n",
       "<!-- - CHANGE MASTER TO MASTER_LOG_FILE='a-b'; -->\n"},
      {true, "SET @@GLOBAL.GTID_PURGED='<a>&';\n", "<!-- SET @@GLOBAL.GTID_PURGED='<a>&'; -->\n"},
  };
  for (const auto &c : cases) {
    CapturedStream out;
    md_result_file = out.file();
    opt_xml = c.xml;
    QueryText statement(c.text);
    write_dump_statement(statement);
    EXPECT_EQ(out.text(), c.expected) << c.text;
  }
}

// The match is exact, so lower case or a trailing space counts as on; null counts as off.
TEST_F(ConsistencyTest, OnlyExactlyOffMeansNoGtids) {
  EXPECT_FALSE(gtid_mode_is_on("OFF"));
  EXPECT_FALSE(gtid_mode_is_on(nullptr));
  for (const char *mode : {"ON", "ON_PERMISSIVE", "OFF_PERMISSIVE", "off", "OFF "})
    EXPECT_TRUE(gtid_mode_is_on(mode)) << mode;
}

// The first row is the one complete dump; each later row flips a single switch of it, which is
// enough to make the dump partial.
TEST_F(ConsistencyTest, OnlyAllDatabasesWithEveryProgramIsComplete) {
  struct {
    bool databases, alldbs, triggers, routines, events, partial;
  } cases[] = {
      {false, true, true, true, true, false},  {true, true, true, true, true, true},
      {false, false, true, true, true, true},  {false, true, false, true, true, true},
      {false, true, true, false, true, true},  {false, true, true, true, false, true},
  };
  for (const auto &c : cases) {
    opt_databases = c.databases, opt_alldbs = c.alldbs, opt_dump_triggers = c.triggers;
    opt_routines = c.routines, opt_events = c.events;
    EXPECT_EQ(is_partial_dump(), c.partial)
        << c.databases << c.alldbs << c.triggers << c.routines << c.events;
  }
}

TEST_F(ConsistencyTest, BinaryLoggingIsSwitchedOffOnceAndRestoredOnce) {
  CapturedStream out;
  md_result_file = out.file();
  set_session_binlog(true);  // nothing was switched off: nothing to restore
  // Of this pair only the first call writes. A second save would store the 0 just set, and the
  // restore would then leave logging off.
  set_session_binlog(false);
  set_session_binlog(false);
  set_session_binlog(true);
  set_session_binlog(true);
  EXPECT_EQ(out.text(),
            "SET @VEXDBDUMP_TEMP_LOG_BIN = @@SESSION.SQL_LOG_BIN;\n"
            "SET @@SESSION.SQL_LOG_BIN= 0;\n"
            "SET @@SESSION.SQL_LOG_BIN = @VEXDBDUMP_TEMP_LOG_BIN;\n");
}

}  // namespace
