/*
  Tests of the XML writers of the dump: the escaping of attribute values,
  attribute names and text, the bytes no XML document may hold, start tags,
  nil fields, result rows with a statement held back as CDATA, CDATA
  sections that must not end early, comments without "--", and the
  statement lines that become comments in XML mode.
*/
#include "dump_xml.h"

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dump_test_support.h"

namespace {

// The three UTF-8 bytes of U+FFFD. The expected texts hold one of these for each rejected byte,
// not one for a whole broken sequence.
const std::string kReplacement = "\xEF\xBF\xBD";

// Returns what print_quoted_xml writes to a captured stream. The length goes along with the
// pointer, so a NUL byte inside the text reaches the writer instead of ending it.
std::string quoted(const std::string &text, bool attribute_name) {
  CapturedStream out;
  print_quoted_xml(out.file(), text.data(), text.size(), attribute_name);
  return out.text();
}

struct QuoteCase {
  const char *name;
  // A std::string, so that a case can hold a NUL byte; that takes the constructor with a length,
  // as a bare literal would end at the NUL.
  std::string text;
  // True turns spaces into underscores, since an XML name cannot hold a space; markup is escaped
  // either way.
  bool attribute_name;
  std::string expected;
};

TEST_F(DumpTest, QuotedXmlEscapesMarkupAndReplacesWhatXmlCannotHold) {
  // The broken forms sit at the edges of what UTF-8 allows. E0 9F BF spells 0x7FF in three bytes
  // where two are enough, ED A0 80 is the surrogate U+D800, and F4 90 80 80 is 0x110000, one past
  // the last character F4 8F BF BF. After a truncated E5 BD the markup character that follows is
  // still read on its own and escaped, not swallowed as the missing third byte.
  const QuoteCase cases[] = {
      {"markup characters", "<a & \"b\">", false, "&lt;a &amp; &quot;b&quot;&gt;"},
      {"apostrophe unchanged", "O'Neill", false, "O'Neill"},
      {"entity text is escaped again", "&amp;", false, "&amp;amp;"},
      {"space kept in a value", "a b", false, "a b"},
      {"space as underscore in a name", "SQL Original Statement", true, "SQL_Original_Statement"},
      {"markup in a name", "a<b", true, "a&lt;b"},
      {"tab and newline unchanged", "a\tb\nc", false, "a\tb\nc"},
      {"carriage return as a reference", "a\r\nb\r", false, "a&#13;\nb&#13;"},
      {"empty", "", false, ""},
      {"NUL within the length", std::string("a\0b", 3), false, "a" + kReplacement + "b"},
      {"C0 controls", "\x01\x1F\x0B\x0C", false,
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"DEL is a character", "\x7F", false, "\x7F"},
      {"two-, three- and four-byte characters", "\xC3\xA9\xE5\xBD\xBC\xF0\x9F\x93\x9A", false,
       "\xC3\xA9\xE5\xBD\xBC\xF0\x9F\x93\x9A"},
      {"last characters XML allows", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", false,
       "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"lone continuation byte", "\x89PNG", false, kReplacement + "PNG"},
      {"truncated sequence at the end", "a\xC3", false, "a" + kReplacement},
      {"truncated sequence before markup", "\xE5\xBD<", false, kReplacement + kReplacement + "&lt;"},
      {"overlong forms", "\xC0\x80\xE0\x9F\xBF", false,
       kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
      {"surrogate", "\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", false,
       kReplacement + kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false,
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"bytes never in UTF-8", "\xFE\xFF", false, kReplacement + kReplacement},
  };
  for (const QuoteCase &c : cases) EXPECT_EQ(quoted(c.text, c.attribute_name), c.expected) << c.name;
}

TEST_F(DumpTest, QuotedXmlOutsideUtf8ReplacesOnlyControlCharacters) {
  // The writers take the encoding of the document from this global. The cast is there because it
  // is a plain char pointer; nothing may write through it while it points at a literal.
  default_charset = const_cast<char *>("latin1");
  // In latin1 the byte E9 is a character of its own and passes as it is. The control byte becomes
  // a question mark, because latin1 has no U+FFFD to stand for it.
  EXPECT_EQ(quoted("caf\xE9 \x01<", false), "caf\xE9 ?&lt;");
  // The upper-case name must count as UTF-8 too. E9 then opens a three-byte character that never
  // comes, so it is replaced.
  default_charset = const_cast<char *>("UTF8MB4");
  EXPECT_EQ(quoted("caf\xE9", false), "caf" + kReplacement);
}

// Clean means that no byte would have to be replaced, not that nothing is escaped: markup and
// carriage returns count as clean although the quoting writer turns them into references.
TEST_F(DumpTest, CleanTextIsWhatTheWritersLeaveUnchanged) {
  const struct {
    std::string text;
    bool clean;
  } cases[] = {
      {"", true},
      {"plain <&\"> text", true},
      {"tab\tnewline\ncr\r", true},
      {"\xD0\x9F\xD1\x80\xE5\xBD\xBC\xF0\x9F\x93\x9A", true},
      {std::string("\0", 1), false},
      {"\x1A", false},
      {"\x89PNG\r\n", false},
      {"\xC3", false},
      {"\xED\xBF\xBF", false},
      {"\xEF\xBF\xBF", false},
  };
  for (const auto &c : cases) EXPECT_EQ(xml_text_is_clean(c.text.data(), c.text.size()), c.clean) << c.text;
  default_charset = const_cast<char *>("latin1");
  // Outside UTF-8 any byte from 0x80 up is accepted, even 89 and FF, which fail in a UTF-8
  // document; a control such as 1A is refused in both.
  EXPECT_TRUE(xml_text_is_clean("\x89\xFF", 2));
  EXPECT_FALSE(xml_text_is_clean("\x1A", 1));
}

// Whatever bytes a value holds, the escaped text holds only characters XML
// allows and no markup of its own.
TEST_F(DumpTest, QuotedXmlOfRandomBytesIsCleanText) {
  // A fixed seed gives the same numbers on every run, so the round printed by a failure can be
  // repeated.
  std::mt19937 random(20261231);
  for (int round = 0; round < 500; round++) {
    // Lengths run from 0 to 11, so empty texts and sequences cut off by the end of the text come
    // up as well.
    std::string text(random() % 12, '\0');
    for (char &c : text) c = static_cast<char>(random() % 256);
    std::string out = quoted(text, false);
    ASSERT_TRUE(xml_text_is_clean(out.data(), out.size())) << round;
    // A raw carriage return counts as a failure here, because the writer must give it as a numeric
    // reference.
    ASSERT_EQ(out.find_first_of("<>\"\r"), std::string::npos) << round;
    // Every ampersand in the output must begin one of the five references the writer uses. The
    // compare calls stop at the end of the string, so an ampersand in the last bytes fails the
    // check without a read past the end.
    for (size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1))
      ASSERT_TRUE(!out.compare(at, 5, "&amp;") || !out.compare(at, 4, "&lt;") ||
                  !out.compare(at, 4, "&gt;") || !out.compare(at, 6, "&quot;") ||
                  !out.compare(at, 5, "&#13;"))
          << round;
  }
}

// The row path's writer of a value against the stream writer: the same
// text for every clean value, none for the others, over texts of plain
// runs longer than its blocks with entities, controls, carriage returns
// and whole and broken UTF-8 forms at every place in them.
TEST_F(DumpTest, RowValueWriterAgreesWithTheStreamWriter) {
  // No piece begins with a continuation byte, so the lone C3 stays broken in a UTF-8 document
  // whatever is appended after it. In a latin1 document the high bytes are all acceptable, and of
  // these pieces 01 alone makes a text unclean.
  const char *const pieces[] = {"&",      "<",        ">",    "\"",         "'",  "\r", "\n", "\t",
                                "\x01",   "\x7F",     "\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80",
                                "\xC3",   "\xEF\xBF\xBE", "\xED\xA0\x80", "\xFF"};
  std::mt19937 random(14);
  for (int round = 0; round < 4000; round++) {
    // Half the texts go into a UTF-8 document, half into a latin1 one.
    default_charset = const_cast<char *>(round % 2 ? "latin1" : "utf8mb4");
    // Read after the switch of default_charset: put_xml_value is told the encoding by this flag,
    // while quoted and xml_text_is_clean go by the global, and the comparison makes sense when
    // both mean the same document.
    const bool utf8 = document_is_utf8();
    std::string text;
    // Up to 7 pieces, each after a run of 0 to 39 equal letters, so that a piece lands at many
    // different offsets.
    for (size_t k = random() % 8; k > 0; k--) {
      text.append(random() % 40, static_cast<char>('a' + random() % 26));
      text += pieces[random() % std::size(pieces)];
    }
    text.append(random() % 20, 'z');
    // The extra byte keeps the vector from being empty whatever room an empty text is given;
    // data() of an empty vector may be null, which would look like a refusal below.
    std::vector<char> out(xml_value_room(text.size()) + 1);
    // The result points just past the last byte written, with no terminator counted, or is null
    // when the value cannot be written unchanged.
    char *end = put_xml_value(out.data(), text.data(), text.size(), utf8);
    // A refused value is not compared any further, since the stream writer would put replacements
    // where this writer gives nothing.
    if (!xml_text_is_clean(text.data(), text.size())) {
      EXPECT_EQ(end, nullptr) << testing::PrintToString(text);
      continue;
    }
    ASSERT_NE(end, nullptr) << testing::PrintToString(text);
    EXPECT_EQ(std::string(out.data(), end), quoted(text, false)) << testing::PrintToString(text);
  }
  // The last round, 3999, is odd and leaves latin1 behind, so the default is put back.
  default_charset = const_cast<char *>(dump_default_charset_name);
}

TEST_F(DumpTest, TagWritesItsAttributesQuoted) {
  CapturedStream out;
  // Attributes come as pairs of a name with its equals sign and a raw value, and the null pointer
  // ends them. The list carries no count, so the call must not leave that null out.
  print_xml_tag(out.file(), "\t", "\n", "table_data", "name=", "a&b \"c\"", nullptr);
  // The empty line end keeps the tag open on its line, so that a field's value can follow it
  // directly.
  print_xml_tag(out.file(), "\t\t", "", "field", "name=", "blob", "xsi:type=", "xs:hexBinary",
                nullptr);
  print_xml_tag(out.file(), "", "\n", "vexdbdump", nullptr);
  EXPECT_EQ(out.text(),
            "\t<table_data name=\"a&amp;b &quot;c&quot;\">\n"
            "\t\t<field name=\"blob\" xsi:type=\"xs:hexBinary\">"
            "<vexdbdump>\n");
}

TEST_F(DumpTest, NullTagIsAnEmptyFieldWithTheNilAttribute) {
  CapturedStream out;
  // The element name is not passed: the writer supplies field itself. The nil attribute is what
  // sets SQL NULL apart from an empty value.
  print_xml_null_tag(out.file(), "\t\t", "name=", "<x>", "\n");
  EXPECT_EQ(out.text(), "\t\t<field name=\"&lt;x&gt;\" xsi:nil=\"true\" />\n");
}

// A stored result of one row with the given column names and values (a
// null value pointer for SQL NULL).
class OneRowResult {
 public:
  // Builds the result by pointing into its own members: the fields into names_, the row into
  // values_. A copy of the object would still point into the first one, and the value strings
  // themselves must outlive it, as their pointers alone are kept.
  OneRowResult(const std::vector<std::string> &names, const std::vector<const char *> &values)
      : names_(names), values_(values) {
    // Both arrays get their final size before result_ takes their addresses; growing them later
    // could move them and leave result_ with stale pointers.
    fields_.resize(names_.size());
    lengths_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); i++) {
      fields_[i].name = names_[i].data();
      fields_[i].name_length = static_cast<unsigned>(names_[i].size());
      // strlen must not see the null pointer of an SQL NULL, whose length is 0. It also means a
      // value here cannot contain a NUL byte.
      lengths_[i] = values_[i] ? strlen(values_[i]) : 0;
    }
    result_.fields = fields_.data();
    result_.field_count = static_cast<unsigned>(fields_.size());
    result_.lengths = lengths_.data();
    row_ = const_cast<char **>(values_.data());
    result_.current_row = row_;
  }
  VEXDB_RES *result() { return &result_; }
  VEXDB_ROW *row() { return &row_; }

 private:
  std::vector<std::string> names_;
  std::vector<const char *> values_;
  std::vector<VEXDB_FIELD> fields_;
  std::vector<unsigned long> lengths_;
  VEXDB_RES result_{};
  VEXDB_ROW row_;
};

TEST_F(DumpTest, RowIsOneElementWithAnAttributePerPresentColumn) {
  // A null value drops its attribute altogether, while the empty Extra is written as an empty one,
  // so a reader can tell the two apart.
  OneRowResult columns({"Field", "Type", "Default", "Extra", "Index comment"},
                       {"a\"b", "varchar(10)", nullptr, "", "x < y"});
  CapturedStream out;
  print_xml_row(out.file(), "field", columns.result(), columns.row(), nullptr);
  EXPECT_EQ(out.text(),
            "\t\t<field Field=\"a&quot;b\" Type=\"varchar(10)\" Extra=\"\" "
            "Index_comment=\"x &lt; y\" />\n");
}

TEST_F(DumpTest, RowHoldsTheStatementBackAsCdata) {
  // The statement column stands before character_set_client on purpose: the writer has to skip it,
  // finish the attributes, and write the statement after the start tag.
  OneRowResult routine({"Function", "sql_mode", "Create Function", "character_set_client"},
                       {"f", "", "CREATE FUNCTION f() RETURNS text RETURN ']]>'", "utf8"});
  CapturedStream out;
  print_xml_row(out.file(), "routine", routine.result(), routine.row(), "Create Function");
  EXPECT_EQ(out.text(),
            "\t\t<routine Function=\"f\" sql_mode=\"\" character_set_client=\"utf8\">\n"
            "<![CDATA[\nCREATE FUNCTION f() RETURNS text RETURN ']]]]><![CDATA[>'\n]]>\n"
            "\t\t</routine>\n");

  // An empty or missing statement leaves an empty element.
  for (const char *statement : {"", static_cast<const char *>(nullptr)}) {
    OneRowResult event({"Event", "Create Event"}, {"e", statement});
    CapturedStream empty;
    print_xml_row(empty.file(), "event", event.result(), event.row(), "Create Event");
    EXPECT_EQ(empty.text(), "\t\t<event Event=\"e\" />\n");
  }
}

TEST_F(DumpTest, CdataIsSplitWhereItWouldEndEarly) {
  // The split falls between the two brackets and the closing angle bracket, so a parser that joins
  // the sections gets the original text back. In the case of three brackets the first is plain
  // text and the last two end the section. The newlines just inside the section are written for an
  // empty text too.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", "<![CDATA[\n\n]]>\n"},
      {"a]]>b", "<![CDATA[\na]]]]><![CDATA[>b\n]]>\n"},
      {"]]>]]>", "<![CDATA[\n]]]]><![CDATA[>]]]]><![CDATA[>\n]]>\n"},
      {"]]]>", "<![CDATA[\n]]]]]><![CDATA[>\n]]>\n"},
      {"]] > ]>", "<![CDATA[\n]] > ]>\n]]>\n"},
      {"<&\"> \x01", "<![CDATA[\n<&\"> " + kReplacement + "\n]]>\n"},
  };
  for (const auto &c : cases) {
    CapturedStream out;
    print_xml_cdata(out.file(), c.text.data(), c.text.size());
    EXPECT_EQ(out.text(), c.expected) << c.text;
  }
}

TEST_F(DumpTest, CommentHasNoDoubleHyphen) {
  // A run of hyphens shrinks to one, so a--b---c-d gives a-b-c-d. The blank before the end mark
  // keeps a final hyphen from touching it. A replaced control byte still separates its neighbours,
  // which is why both hyphens around 01 stay.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"\n--\n-- Dumping data for table `t`\n--\n",
       "<!-- \n-\n- Dumping data for table `t`\n-\n -->\n"},
      {"a--b---c-d", "<!-- a-b-c-d -->\n"},
      {"ends-", "<!-- ends- -->\n"},
      {"--", "<!-- - -->\n"},
      {"-\x01-", "<!-- -" + kReplacement + "- -->\n"},
      {"<&>", "<!-- <&> -->\n"},
  };
  for (const auto &c : cases) {
    CapturedStream out;
    // The length comes before the text here, the reverse of print_xml_cdata.
    print_xml_comment(out.file(), c.text.size(), c.text.data());
    EXPECT_EQ(out.text(), c.expected) << c.text;
  }
}

TEST_F(DumpTest, StatementLinesBecomeCommentsInXml) {
  CapturedStream sql;
  print_statement_line(sql.file(), "DROP TABLE IF EXISTS %s;\n", "`a--b`");
  EXPECT_EQ(sql.text(), "DROP TABLE IF EXISTS `a--b`;\n");

  // This global switches print_statement_line from plain SQL to comments.
  opt_xml = true;
  CapturedStream xml;
  print_statement_line(xml.file(), "DROP TABLE IF EXISTS %s;\n", "`a--b<c>`");
  // Newlines around the statement are dropped in XML mode, whereas print_xml_comment called
  // directly keeps those of its text.
  print_statement_line(xml.file(), "%s", "\nUNLOCK TABLES;\n\n");
  EXPECT_EQ(xml.text(),
            "<!-- DROP TABLE IF EXISTS `a-b<c>`; -->\n"
            "<!-- UNLOCK TABLES; -->\n");
}

TEST_F(DumpTest, WriterOnAFailedStreamEndsTheRun) {
  // A stream opened for reading makes the write fail without the need for a full disk.
  FILE *read_only = fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  // The writer runs in a child process, so its exit with code 5 does not end the tests; the
  // pattern is matched against what the child prints to stderr. The stream in this process stays
  // open and is closed below.
  EXPECT_EXIT(print_xml_comment(read_only, 1, "x"), ::testing::ExitedWithCode(5),
              "Got errno [0-9]+ on write");
  fclose(read_only);
}

}  // namespace
