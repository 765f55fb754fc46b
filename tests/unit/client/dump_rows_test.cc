/*
  Tests of the row path: the rendering class of a column, the values of a
  row in both INSERT forms (with and without --hex-blob), the batching of
  row texts against the net buffer length, and the FIELDS/LINES options of
  tab mode.
*/
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dump_row_text.h"
#include "dump_table_data.h"
#include "dump_test_support.h"

namespace {

class RowTextTest : public ConnectedDumpTest {
 protected:
  void SetUp() override {
    ConnectedDumpTest::SetUp();
    opt_hex_blob = false;
  }
  void TearDown() override {
    ConnectedDumpTest::TearDown();
    opt_hex_blob = false;
  }

  // Renders one row of (value, length) pairs, a null value for SQL NULL,
  // with the layout's escaping and hex form taken from the connection and
  // the options as they are.
  std::string render(const std::vector<dump_value_class> &classes,
                     const std::vector<const char *> &values,
                     const std::vector<unsigned long> &lengths, bool extended) {
    std::vector<dump_value_class> layout_classes = classes;
    ROW_LAYOUT layout = {layout_classes.data(), static_cast<unsigned>(classes.size()), {}, false};
    std::vector<VEXDB_FIELD> fields(classes.size());
    bool real_columns[16];  // more than any row here has
    std::fill(std::begin(real_columns), std::end(real_columns), true);
    make_row_layout(&layout, fields.data(), static_cast<unsigned>(classes.size()), real_columns,
                    vexdb);
    std::copy(classes.begin(), classes.end(), layout_classes.begin());  // the classes under test
    VEXDB_ROW row = const_cast<char **>(values.data());
    std::string text(row_values_room(&layout, row, lengths.data()), '#');
    char *end = put_row_values(text.data(), &layout, row, lengths.data(), extended);
    return text.substr(0, static_cast<size_t>(end - text.data()));
  }
};

TEST_F(RowTextTest, NonFiniteNumbers) {
  struct {
    const char *value;
    bool non_finite;
  } cases[] = {{"inf", true},    {"-inf", true}, {"nan", true}, {"NaN", true}, {"-1.5", false},
               {"1e-05", false}, {"", false},    {"-", false},  {"0", false},  {"-0", false}};
  for (const auto &c : cases) EXPECT_EQ(is_non_finite_number(c.value), c.non_finite) << c.value;
}

// A numeric column's value is written bare only when it reads as a number:
// whatever else a server sends there cannot end the value list in the
// script.
TEST_F(RowTextTest, NumericValuesThatAreNoNumbersAreQuoted) {
  struct {
    dump_value_class value_class;
    const char *value, *expected;
  } cases[] = {{VALUE_NUMBER, "-12", "-12"},
               {VALUE_NUMBER, "2.5e-07", "2.5e-07"},
               {VALUE_NUMBER, "1E+20", "1E+20"},
               {VALUE_NUMBER, ".5", ".5"},
               {VALUE_NUMBER, "+7.", "+7."},
               {VALUE_NUMBER, "1),(2", "'1),(2'"},
               {VALUE_NUMBER, "1); DROP TABLE t; --", "'1); DROP TABLE t; --'"},
               {VALUE_NUMBER, "1<2&3", "'1<2&3'"},
               {VALUE_NUMBER, "1e", "'1e'"},
               {VALUE_NUMBER, "-", "'-'"},
               {VALUE_NUMBER, "1 2", "'1 2'"},
               {VALUE_NUMBER, "1-1", "'1-1'"},
               {VALUE_OLD_DECIMAL, "3.50", "'3.50'"},
               {VALUE_OLD_DECIMAL, "1'),('2", "'1\\'),(\\'2'"},
               {VALUE_NUMBER, "inf", "NULL"}};
  for (const auto &c : cases)
    EXPECT_EQ(render({c.value_class}, {c.value}, {strlen(c.value)}, false), c.expected) << c.value;
}

TEST_F(RowTextTest, ColumnClasses) {
  VEXDB_FIELD fields[7] = {};
  fields[0].type = VEXDB_TYPE_LONG, fields[0].flags = FIELD_IS_NUMERIC;
  fields[1].type = VEXDB_TYPE_DECIMAL, fields[1].flags = FIELD_IS_NUMERIC;
  fields[2].type = VEXDB_TYPE_BLOB, fields[2].charsetnr = BINARY_CHARSET_NUMBER;
  fields[3].type = VEXDB_TYPE_BLOB, fields[3].charsetnr = 33;  // text of utf8
  fields[4].type = VEXDB_TYPE_DATE, fields[4].charsetnr = BINARY_CHARSET_NUMBER;
  fields[5].type = VEXDB_TYPE_BIT, fields[5].charsetnr = BINARY_CHARSET_NUMBER;
  fields[6].type = VEXDB_TYPE_LONG, fields[6].flags = FIELD_IS_NUMERIC;
  bool real_columns[7] = {true, true, true, true, true, true, false};
  dump_value_class classes[7];
  ROW_LAYOUT layout = {classes, 0, {}, false};
  make_row_layout(&layout, fields, 7, real_columns, vexdb);
  const dump_value_class expected[7] = {VALUE_NUMBER, VALUE_OLD_DECIMAL, VALUE_BINARY, VALUE_TEXT,
                                        VALUE_TEXT,   VALUE_BINARY,      VALUE_SKIPPED};
  EXPECT_EQ(layout.columns, 7U);
  for (int i = 0; i < 7; i++) EXPECT_EQ(classes[i], expected[i]) << "column " << i;
}

// One row in every class, including NULL and empty values, and a skipped
// generated column in the middle.
struct RowCase {
  const char *name;
  bool extended, hex_blob;
  const char *expected;
};

class RowFormsTest : public RowTextTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowFormsTest, RendersEveryClass) {
  const RowCase &c = GetParam();
  opt_hex_blob = c.hex_blob;
  std::vector<dump_value_class> classes = {VALUE_NUMBER, VALUE_NUMBER,      VALUE_SKIPPED,
                                           VALUE_TEXT,   VALUE_BINARY,      VALUE_BINARY,
                                           VALUE_TEXT,   VALUE_OLD_DECIMAL, VALUE_NUMBER};
  std::vector<const char *> values = {"7", nullptr, "99",  "a'b\\c\n\r\032\0z", "\001\377", "",
                                      "",  "1.50",  "-inf"};
  std::vector<unsigned long> lengths = {1, 0, 2, 10, 2, 0, 0, 4, 4};
  EXPECT_EQ(render(classes, values, lengths, c.extended), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RowFormsTest,
    ::testing::Values(
        RowCase{"extended", true, false,
                "(7,NULL,'a\\'b\\\\c\\n\\r\\Z\\0z',_binary '\001\377','','','1.50',NULL"},
        RowCase{"one per row", false, false,
                "7,NULL,'a\\'b\\\\c\\n\\r\\Z\\0z',_binary '\001\377',_binary '','','1.50',NULL"},
        RowCase{"extended, hex", true, true,
                "(7,NULL,'a\\'b\\\\c\\n\\r\\Z\\0z',0x01FF,'','','1.50',NULL"},
        RowCase{"one per row, hex", false, true,
                "7,NULL,'a\\'b\\\\c\\n\\r\\Z\\0z',0x01FF,_binary '','','1.50',NULL"}),
    [](const ::testing::TestParamInfo<RowCase> &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(RowTextTest, NumbersOfEveryLengthAreCopiedExactly) {
  // Every length across the short copies (1 to 3, 4 to 7, 8 to 16 bytes,
  // longer), each value in a buffer of exactly its bytes and terminator, as
  // the client library hands them over (a read past it is a sanitizer
  // report), followed by a value it must not overwrite.
  const std::string digits = "12345678901234567890123";
  for (size_t length = 1; length <= digits.size(); length++) {
    const std::string shown = digits.substr(0, length), shown_negative = "-" + shown;
    std::vector<char> value(shown.c_str(), shown.c_str() + length + 1);
    std::vector<char> negative(shown_negative.c_str(), shown_negative.c_str() + length + 2);
    EXPECT_EQ(render({VALUE_NUMBER, VALUE_NUMBER, VALUE_NUMBER}, {value.data(), negative.data(), "9"},
                     {length, length + 1, 1}, true),
              "(" + shown + "," + shown_negative + ",9")
        << length;
  }
}

TEST_F(RowTextTest, FirstColumnSkippedGivesNoLeadingComma) {
  EXPECT_EQ(render({VALUE_SKIPPED, VALUE_NUMBER, VALUE_TEXT}, {"1", "2", "x"}, {1, 1, 1}, true),
            "(2,'x'");
  EXPECT_EQ(render({VALUE_SKIPPED, VALUE_NUMBER, VALUE_TEXT}, {"1", "2", "x"}, {1, 1, 1}, false),
            "2,'x'");
}

TEST_F(RowTextTest, LongValueGrowsTheBuffer) {
  std::string quotes(5000, '\'');
  std::string rendered = render({VALUE_TEXT}, {quotes.c_str()}, {5000}, false);
  EXPECT_EQ(rendered.size(), 10002U);
  EXPECT_EQ(rendered.substr(0, 5), "'\\'\\'");
}

// A row text of `length` bytes, parentheses included.
std::string row_text(size_t length) { return "(" + std::string(length - 2, '7') + ")"; }

// Batches rows whose texts have the given lengths (one numeric column
// each); returns the statements written.
std::vector<std::string> batch(size_t limit, size_t prefix_length,
                               const std::vector<size_t> &row_lengths) {
  DYNAMIC_STRING prefix;
  init_dynamic_string(&prefix, std::string(prefix_length, 'P').c_str(), 64, 64);
  CapturedStream out;
  ROW_OUTPUT output;
  row_output_open(&output, out.file());
  dump_value_class number = VALUE_NUMBER;
  ROW_LAYOUT layout = {&number, 1, {}, false};
  zq_escaper_init(&layout.escaper, &zq_charset_latin1, 0);
  INSERT_BATCH state;
  start_insert_batch(&state, limit, prefix.length);
  for (size_t length : row_lengths) {
    std::string value(length - 2, '7');
    char *values[] = {value.data()};
    unsigned long lengths[] = {value.size()};
    add_row_to_batch(&state, &output, &prefix, &layout, values, lengths);
  }
  end_insert_batch(&state, &output);
  row_output_close(&output);
  dynstr_free(&prefix);
  std::vector<std::string> statements;
  std::string text = out.text();
  for (size_t start = 0, end; (end = text.find(";\n", start)) != std::string::npos; start = end + 2)
    statements.push_back(text.substr(start, end - start));
  return statements;
}

TEST_F(DumpTest, BatchesStayBelowTheNetBufferLength) {
  std::string rows4 = std::string(30, 'P') + row_text(1000);
  for (int i = 0; i < 3; i++) rows4 += "," + row_text(1000);
  std::vector<std::string> statements = batch(4096, 30, {1000, 1000, 1000, 1000, 1000});
  ASSERT_EQ(statements.size(), 2U);
  EXPECT_EQ(statements[0], rows4);
  EXPECT_EQ(statements[1], std::string(30, 'P') + row_text(1000));

  statements = batch(4096, 30, {10, 5000, 10});
  ASSERT_EQ(statements.size(), 3U);
  EXPECT_EQ(statements[1].size(), 30U + 5000U);
  EXPECT_TRUE(batch(4096, 30, {}).empty());

  // Statements across many fills of the row output come out whole and in
  // order.
  statements = batch(100000, 30, std::vector<size_t>(3000, 1000));
  ASSERT_EQ(statements.size(), 31U);
  for (const std::string &statement : statements)
    EXPECT_EQ(statement.substr(0, 31), std::string(30, 'P') + "(");
}

TEST_F(DumpTest, LoadOptions) {
  struct {
    const char *value, *expected;
  } cases[] = {
      {nullptr, ""},         {",", " X ','"},     {"0x2c", " X 0x2c"},
      {"'", " X ''''"},      {"\\'", " X '\\''"}, {"\\\\'", " X '\\\\'''"},
      {"a\\", " X 'a\\\\'"}, {"\\t", " X '\\t'"}, {"\\\\\\", " X '\\\\\\\\'"},
  };
  for (const auto &c : cases) {
    DYNAMIC_STRING query;
    init_dynamic_string(&query, "", 64, 64);
    add_load_option(&query, " X ", c.value);
    EXPECT_EQ(std::string(query.str, query.length), c.expected) << (c.value ? c.value : "null");
    dynstr_free(&query);
  }
}

}  // namespace
