/*
  Tests of the statement texts and quoted names of the dump steps: names
  and literals are never cut, whatever their length, and quote and escape as
  the output helpers do.
*/
#include "dump_text.h"

#include <string>

#include "dump_test_support.h"

namespace {

class TextTest : public ConnectedDumpTest {
 protected:
  // StatementPieces turns opt_quoted off; it goes back to the value reset_dump_settings gives.
  void TearDown() override {
    ConnectedDumpTest::TearDown();
    opt_quoted = true;
  }
};

TEST_F(TextTest, StatementPieces) {
  // Must come before the table, whose built strings are made while it is initialised. With quoting
  // off, a name is quoted only when forced or when it holds a special character.
  opt_quoted = false;
  std::string long_name(3000, 'n');
  // In a LIKE pattern a backslash is escaped twice, for the pattern and for the literal, so one
  // becomes four.
  struct {
    const char *name;
    std::string built, expected;
  } cases[] = {
      {"forced name", QueryText("show create table ").append_name("a`b", true).str(),
       "show create table `a``b`"},
      {"plain name unquoted", QueryText("").append_name("plain_1$", false).str(), "plain_1$"},
      {"special name quoted", QueryText("").append_name("a b", false).str(), "`a b`"},
      {"null name", QueryText("x").append_name(nullptr, true).str(), "x``"},
      {"literal", QueryText("= ").append_literal("it's\n\\", 6).str(), "= 'it\\'s\\n\\\\'"},
      {"literal with NUL", QueryText("").append_literal("a\0b", 3).str(), "'a\\0b'"},
      {"like pattern", QueryText("like ").append_like_pattern("a_b%c\\").str(),
       "like 'a\\_b\\%c\\\\\\\\'"},
      {"long name is never cut", QueryText("use ").append_name(long_name.c_str(), true).str(),
       "use `" + long_name + "`"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST_F(TextTest, QuotedAndCommentNames) {
  EXPECT_STREQ(QuotedName("t", true).text(), "`t`");
  opt_compatible_mode = COMPAT_ANSI;
  EXPECT_STREQ(QuotedName("a\"b", true).text(), "\"a\"\"b\"");
  opt_compatible_mode = 0;
  // Each newline grows to four characters, the newline and "-- ", so that every line of the name
  // stays a comment: 5000 become 20000, uncut.
  std::string long_name(5000, '\n');
  CommentName shown(long_name.c_str());
  EXPECT_EQ(std::string(shown.text()).size(), 4U * 5000);
  EXPECT_STREQ(CommentName("a\nb").text(), "a\n-- b");
}

}  // namespace
