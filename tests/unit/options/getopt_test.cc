/*
  Tests of the option engine: value conversion and clamping, the special
  prefixes, long and short forms, the argument walk, callbacks, and the help
  and value-table output.
*/
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstring>
#include <functional>
#include <map>

#include "options_test_util.h"
#include "zq_getopt.h"

namespace {

// Drives the option engine with a shared table whose entries write into the global variables
// declared here. The fixture's parse() puts a program name in front of the given words, calls
// handle_options and keeps the arguments that were not consumed. The engine first gives the
// variables their defaults, so a case can rely on untouched options whatever ran before it. A
// parameterized suite covers conversions and error codes, while separate tests cover the
// separator, callbacks, global switches and limits. The last tests compare printed help and value
// tables built from small tables of their own.
bool opt_flag, opt_on_flag;
// The table holds untyped pointers to these variables, so the compiler cannot check them against
// the VAR_ type of an entry. A variable must be as wide as what the engine writes for that type.
int32 opt_int, opt_level;
uint32 opt_uint, opt_port;
longlong opt_ll;
// opt_ull_max is the second variable of the "ull" entry; it starts at the entry's upper limit and
// is what --maximum-ull changes.
ulonglong opt_ull, opt_ull_max, opt_block, opt_enum, opt_set, opt_flags;
// opt_alloc owns a copy that zq_cleanup_options frees. The default of opt_str is a string literal
// and must not be freed.
char *opt_str, *opt_alloc, *opt_password;
double opt_ratio;

// Two names share the beginning "ap", which makes that prefix ambiguous, while "BAN" can mean
// nothing but index 2.
const char *fruit_names[] = {"apple", "apricot", "banana", nullptr};
// The count of 3 leaves out the null that ends the name array.
TYPELIB fruits = {3, "", fruit_names, nullptr};
// In a set the position of a name is its bit: red 1, green 2, blue 4. So "red,Blue" gives 5, and 8
// is beyond the largest value 7.
const char *color_names[] = {"red", "green", "blue", nullptr};
TYPELIB colors = {3, "", color_names, nullptr};
// fa is bit 1 and fb bit 2. The last name is a keyword that brings back the default of the entry,
// here 1, so "default,fb=on" gives 3.
const char *flag_names[] = {"fa", "fb", "default", nullptr};
TYPELIB flag_lib = {3, "", flag_names, nullptr};

// The default column is an integer, so a string default travels through it as a pointer value. The
// text has to outlive the table, which a literal does.
longlong text_default(const char *text) {
  return static_cast<longlong>(reinterpret_cast<intptr_t>(text));
}
longlong bits(double d) { return static_cast<longlong>(getopt_double2ulonglong(d)); }

// The number after the name is the id passed to the callback, and when it is a character it is
// also the short option. Ids from 256 up lie outside the character codes, so those options have
// just a long form. After the argument kind come default, minimum and maximum; a maximum of 0
// means no limit beyond that of the type. The value next to the end is the block size. Entries are
// filled by position, so a new field or a swapped value can still compile and change the meaning.
zq_option options[] = {
    {"flag", 'f', "A boolean switch.", &opt_flag, nullptr, nullptr, VAR_BOOL,
     NO_ARG, 0, 0, 0, 0, 0, nullptr},
    {"on-flag", 'o', "A switch that is on.", &opt_on_flag, nullptr, nullptr,
     VAR_BOOL, NO_ARG, 1, 0, 0, 0, 0, nullptr},
    {"int_value", 'i', "An integer.", &opt_int, nullptr, nullptr, VAR_INT,
     REQUIRED_ARG, 5, -10, 100, 0, 0, nullptr},
    {"uint", 'u', "An unsigned integer.", &opt_uint, nullptr, nullptr,
     VAR_UINT, REQUIRED_ARG, 7, 3, 1000, 0, 0, nullptr},
    {"ll", 263, "A signed 64-bit integer.", &opt_ll, nullptr, nullptr, VAR_LL,
     REQUIRED_ARG, 0, LLONG_MIN, 0, 0, 0, nullptr},
    {"ull", 256, "An unsigned 64-bit integer.", &opt_ull, &opt_ull_max,
     nullptr, VAR_ULL, REQUIRED_ARG, 0, 0, 1ULL << 40, 0, 0, nullptr},
    {"block", 257, "Rounded to 1024.", &opt_block, nullptr, nullptr,
     VAR_ULONG, REQUIRED_ARG, 4096, 1024, 0, 0, 1024, nullptr},
    {"port", 'P', "A port.", &opt_port, nullptr, nullptr, VAR_UINT,
     REQUIRED_ARG, 3306, 0, 65535, 0, 0, nullptr},
    {"str", 's', "A string.", &opt_str, nullptr, nullptr, VAR_STR,
     REQUIRED_ARG, text_default("dflt"), 0, 0, 0, 0, nullptr},
    {"alloc", 258, "A copied string.", &opt_alloc, nullptr, nullptr,
     VAR_STR_ALLOC, REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr},
    {"password", 'p', "A password.", &opt_password, nullptr, nullptr,
     VAR_PASSWORD, OPT_ARG, 0, 0, 0, 0, 0, nullptr},
    {"fruit", 259, "An enumeration.", &opt_enum, nullptr, &fruits, VAR_ENUM,
     REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr},
    {"colors", 260, "A set.", &opt_set, nullptr, &colors, VAR_SET,
     REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr},
    {"flags", 261, "A flag set.", &opt_flags, nullptr, &flag_lib, VAR_FLAGSET,
     REQUIRED_ARG, 1, 0, 0, 0, 0, nullptr},
    {"ratio", 262, "A double.", &opt_ratio, nullptr, nullptr, VAR_DOUBLE,
     REQUIRED_ARG, bits(0.5), bits(0.0),
     static_cast<ulonglong>(bits(10.0)), 0, 0, nullptr},
    {"help", '?', "Help.", nullptr, nullptr, nullptr, VAR_NO_ARG, NO_ARG, 0, 0,
     0, 0, 0, nullptr},
    {"opt-level", 'O', "Optional level.", &opt_level, nullptr, nullptr,
     VAR_INT, OPT_ARG, 2, 0, 0, 0, 0, nullptr},
    {"off", 'x', "Not in this build.", nullptr, nullptr, nullptr,
     VAR_DISABLED, NO_ARG, 0, 0, 0, 0, 0, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0, 0,
     nullptr}};

struct Call {
  int id;
  // The pointer is stored as received, without a copy, so that tests can compare addresses as well
  // as text.
  char *argument;
};
std::vector<Call> calls;
// No entry of the shared table has id 0, so 0 means that no callback fails.
int failing_id = 0;

// Returning true reports a failure to the engine. The call is recorded first, so a failing one is
// in the list too.
bool record_option(int optid, const zq_option *, char *argument) {
  calls.push_back({optid, argument});
  return optid == failing_id;
}

class GetoptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    failing_id = 0;
  }
  // Frees the strings the engine copied for the table, so they do not pile up over the tests.
  void TearDown() override { zq_cleanup_options(options); }

  // Parses prog + args; leaves the kept arguments in kept.
  int parse(std::vector<std::string> args, ArgVector **out = nullptr) {
    args.insert(args.begin(), "prog");
    // The vector is kept in the fixture because recorded arguments point into its text. The next
    // parse() replaces it, which ends the life of pointers from the one before.
    vector_ = std::make_unique<ArgVector>(args);
    if (out != nullptr) *out = vector_.get();
    // handle_options changes both count and pointer, so it works on local copies while vector_
    // keeps its own.
    int argc = vector_->argc();
    char **argv = vector_->argv();
    const int res = handle_options(&argc, &argv, options, record_option);
    // After a failure kept still holds the result of an earlier parse, so it is meaningful just
    // when 0 was returned.
    if (res == 0) kept = args_of(argc, argv);
    return res;
  }

  std::vector<std::string> kept;
  std::unique_ptr<ArgVector> vector_;
};

TEST_F(GetoptTest, EveryVariableStartsAtItsDefault) {
  // The variables are first given values that differ from their defaults, so the checks below
  // cannot pass on leftovers.
  opt_flag = true;
  opt_on_flag = false;
  opt_int = 99;
  opt_str = nullptr;
  opt_ratio = 7;
  opt_ull_max = 0;
  ASSERT_EQ(0, parse({}));
  EXPECT_FALSE(opt_flag);
  EXPECT_TRUE(opt_on_flag);
  EXPECT_EQ(5, opt_int);
  EXPECT_EQ(7u, opt_uint);
  EXPECT_EQ(4096u, opt_block);
  EXPECT_STREQ("dflt", opt_str);
  EXPECT_EQ(0.5, opt_ratio);
  // The second variable receives the maximum of the entry, 2 to the power of 40, and not its
  // default of 0.
  EXPECT_EQ(1ULL << 40, opt_ull_max);
  EXPECT_EQ(1u, opt_flags);
  EXPECT_TRUE(kept.empty());
}

TEST_F(GetoptTest, OutOfRangeDefaultIsClampedWithWarning) {
  // Left without a value on purpose of the check: the engine has to store the default before the
  // variable is read.
  int32 small;
  zq_option table[] = {
      {"small", 0, nullptr, &small, nullptr, nullptr, VAR_INT, REQUIRED_ARG,
       500, 0, 100, 0, 0, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0,
       0, nullptr}};
  // The capture must exist before the call, because the warning comes while defaults are set, with
  // no option given at all.
  MessageCapture capture;
  char prog[] = "prog";
  // The array ends with a null pointer like the argv of main, although argc is 1.
  char *argv_buf[] = {prog, nullptr};
  int argc = 1;
  char **argv = argv_buf;
  ASSERT_EQ(0, handle_options(&argc, &argv, table, nullptr));
  EXPECT_EQ(100, small);
  EXPECT_EQ("W:option 'small': signed value 500 adjusted to 100\n",
            capture.all());
}

// One row of the value suite: the words to parse, the code expected from handle_options, and what
// must hold afterwards.
struct ValueCase {
  // This becomes part of the test name, so it has to be unique and made of letters, digits and
  // underscores.
  const char *label;
  std::vector<std::string> args;
  int code;
  // May be null, as in most rejected cases, where no stored value is checked.
  std::function<bool()> check;
  // Error texts are matched as parts, so a row may give just the telling piece. An empty text is
  // stricter: it demands that nothing at all was reported.
  const char *message;  // a substring of the messages, or "" for none
};

class GetoptValueTest : public GetoptTest,
                        public ::testing::WithParamInterface<ValueCase> {};

TEST_P(GetoptValueTest, StoresConvertsAndReports) {
  const ValueCase &c = GetParam();
  // Created before parse() so that it receives the messages of this case; its text is also added
  // to failed checks.
  MessageCapture capture;
  EXPECT_EQ(c.code, parse(c.args)) << capture.all();
  // An empty std::function throws when called, so it is tested first.
  if (c.check) {
    EXPECT_TRUE(c.check()) << capture.all();
  }
  if (*c.message == '\0')
    EXPECT_TRUE(capture.messages().empty()) << capture.all();
  else
    EXPECT_NE(std::string::npos, capture.all().find(c.message))
        << capture.all();
}

std::string case_name(const ::testing::TestParamInfo<ValueCase> &info) {
  return info.param.label;
}

// Suffix rows probe the edge of 64 bits: 17179869184G is 2^34 times 2^30, or 2^64, and overflows;
// one less fits and is then capped to 2^40 with a warning. -9007199254740992k is exactly -2^63,
// the smallest signed value. For blocks, 5000 silently becomes 4096, while 100 is lifted to the
// minimum 1024 with a warning. Rows that test an untouched option rely on its default being
// restored by the parse.
const ValueCase value_cases[] = {
    // names
    {"Underscore", {"--int_value=42"}, 0, [] { return opt_int == 42; }, ""},
    {"DashForUnderscore", {"--int-value=42"}, 0, [] { return opt_int == 42; }, ""},
    {"UnderscoreForDash", {"--on_flag=0"}, 0, [] { return !opt_on_flag; }, ""},
    // unknown long options: the message routine puts the program name in
    // front, so the texts carry none of their own
    {"UnknownOption", {"--nosuch"}, ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:unknown option '--nosuch'"},
    {"AbbreviationIsUnknown", {"--fla"}, ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:unknown option '--fla'"},
    {"CaseMatters", {"--Flag"}, ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:unknown option '--Flag'"},
    {"PrefixedUnknown", {"--skip-nosuch"}, ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:unknown option '--skip-nosuch'"},
    {"UnknownWithValue", {"--nosuch=1"}, ZQ_GETOPT_UNKNOWN_VARIABLE, nullptr,
     "E:unknown variable 'nosuch=1'"},
    {"UnknownWithEmptyValue", {"--nosuch="}, ZQ_GETOPT_UNKNOWN_VARIABLE,
     nullptr, "E:unknown variable 'nosuch='"},
    {"TypedSeparatorText", {"----args-separator----"},
     ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:unknown option '----args-separator----'"},
    {"LooseUnknownWarns", {"--loose-nosuch=1", "--flag"}, 0,
     [] { return opt_flag; }, "W:unknown variable 'loose-nosuch=1'"},
    {"LooseUnknownWithoutValueWarns", {"--loose-nosuch", "--flag"}, 0,
     [] { return opt_flag; }, "W:unknown option '--loose-nosuch'"},
    // integers, suffixes and clamping
    {"Kilo", {"--ull=10k"}, 0, [] { return opt_ull == 10240; }, ""},
    {"Giga", {"--ull=1G"}, 0, [] { return opt_ull == 1073741824; }, ""},
    {"CharactersAfterSuffix", {"--ull=10kb"}, 0, [] { return opt_ull == 10240; }, ""},
    {"UnknownSuffix", {"--ull=10x"}, ZQ_GETOPT_INVALID_NUMBER, nullptr,
     "Unknown suffix 'x' used for variable 'ull' (value '10x')"},
    {"UnsignedOverflow", {"--ull=99999999999999999999"},
     ZQ_GETOPT_INVALID_NUMBER, nullptr,
     "E:prog: Error while setting value '99999999999999999999' to 'ull'"},
    {"SignedOverflow", {"--ll=-99999999999999999999"}, ZQ_GETOPT_INVALID_NUMBER,
     nullptr, "E:Incorrect integer value: '-99999999999999999999'"},
    {"UnsignedOverflowBySuffix", {"--ull=17179869184G"},
     ZQ_GETOPT_INVALID_NUMBER, nullptr,
     "E:Incorrect unsigned integer value: '17179869184G'"},
    {"UnsignedLargestBySuffixIsCapped", {"--ull=17179869183G"}, 0,
     [] { return opt_ull == (1ULL << 40); },
     "W:option 'ull': unsigned value 18446744072635809792 adjusted to "
     "1099511627776"},
    {"SignedOverflowBySuffix", {"--ll=-9007199254740993k"},
     ZQ_GETOPT_INVALID_NUMBER, nullptr,
     "E:Incorrect integer value: '-9007199254740993k'"},
    {"SignedMinimumBySuffix", {"--ll=-9007199254740992k"}, 0,
     [] { return opt_ll == LLONG_MIN; }, ""},
    {"SignedMinimum", {"--ll=-9223372036854775808"}, 0,
     [] { return opt_ll == LLONG_MIN; }, ""},
    {"NegativeUnsignedGivesMinimum", {"--uint=-5"}, 0,
     [] { return opt_uint == 3; }, "W:option 'uint': value -5 adjusted to 3"},
    {"AboveMaximumIsCapped", {"--uint=5000"}, 0, [] { return opt_uint == 1000; },
     "W:option 'uint': unsigned value 5000 adjusted to 1000"},
    {"SignedBelowMinimum", {"--int_value=-11"}, 0, [] { return opt_int == -10; },
     "W:option 'int_value': signed value -11 adjusted to -10"},
    {"BlockRoundingIsSilent", {"--block=5000"}, 0,
     [] { return opt_block == 4096; }, ""},
    {"BlockBelowMinimumWarns", {"--block=100"}, 0,
     [] { return opt_block == 1024; }, "unsigned value 100 adjusted to 1024"},
    {"EmptyPortWarns", {"--port="}, 0, [] { return opt_port == 0; },
     "W:prog: Empty value for 'port' specified. Will throw an error in "
     "future versions"},
    {"EmptyNumberFails", {"--int_value="}, ZQ_GETOPT_ARGUMENT_REQUIRED,
     nullptr, "E:prog: Empty value for 'int_value' specified"},
    // booleans and prefixes
    {"SkipTurnsOff", {"--on-flag", "--skip-on-flag"}, 0,
     [] { return !opt_on_flag; }, ""},
    {"SkipZeroTurnsOn", {"--skip-flag=0"}, 0, [] { return opt_flag; }, ""},
    {"DisableZeroTurnsOn", {"--disable-flag=0"}, 0, [] { return opt_flag; }, ""},
    {"EnableZeroTurnsOff", {"--enable-on-flag=0"}, 0,
     [] { return !opt_on_flag; }, ""},
    {"SkipWithOtherValueTurnsOff", {"--skip-on-flag=yes"}, 0,
     [] { return !opt_on_flag; }, ""},
    {"EnableTurnsOn", {"--enable-flag"}, 0, [] { return opt_flag; }, ""},
    {"LooseThenSkip", {"--loose-skip-on-flag"}, 0, [] { return !opt_on_flag; }, ""},
    // The prefix cut last decides: here "loose", which changes nothing.
    {"SkipThenLoose", {"--skip-loose-on-flag"}, 0, [] { return opt_on_flag; }, ""},
    {"BooleanWordsIgnoreCase", {"--flag=TRUE", "--on-flag=Off"}, 0,
     [] { return opt_flag && !opt_on_flag; }, ""},
    {"InvalidBooleanIgnored", {"--on-flag=maybe", "--flag"}, 0,
     [] { return opt_on_flag && opt_flag; },
     "W:prog: ignoring option '--on-flag' due to invalid value 'maybe'"},
    {"MaximumGoesToSecondVariable", {"--maximum-ull=100"}, 0,
     [] { return opt_ull_max == 100 && opt_ull == 0; }, ""},
    {"MaximumWithoutVariable", {"--maximum-int_value=3"},
     ZQ_GETOPT_NO_MAXIMUM_VARIABLE, nullptr,
     "E:prog: Maximum value of 'int_value' cannot be set"},
    {"NoArgOptionWithValue", {"--help=1"}, ZQ_GETOPT_NO_ARGUMENT_ALLOWED,
     nullptr, "E:prog: option '--help' cannot take an argument"},
    {"DisabledOption", {"--off"}, ZQ_GETOPT_OPTION_DISABLED, nullptr,
     "E:prog: Option 'off' used, but is disabled"},
    {"LooseDisabledOption", {"--loose-off", "--flag"}, 0,
     [] { return opt_flag; }, "W:prog: Option 'off' used, but is disabled"},
    // names from lists
    {"EnumWholeName", {"--fruit=banana"}, 0, [] { return opt_enum == 2; }, ""},
    {"EnumPrefixAnyCase", {"--fruit=BAN"}, 0, [] { return opt_enum == 2; }, ""},
    {"EnumAmbiguous", {"--fruit=ap"}, ZQ_GETOPT_AMBIGUOUS_VALUE, nullptr,
     "Error while setting value 'ap' to 'fruit'"},
    {"EnumNumber", {"--fruit=1"}, 0, [] { return opt_enum == 1; }, ""},
    {"EnumNumberOutOfRange", {"--fruit=3"}, ZQ_GETOPT_INVALID_VALUE, nullptr,
     "Error while setting value '3' to 'fruit'"},
    {"EnumUnknown", {"--fruit=kiwi"}, ZQ_GETOPT_INVALID_VALUE, nullptr, "kiwi"},
    {"EnumEmpty", {"--fruit="}, ZQ_GETOPT_ARGUMENT_REQUIRED, nullptr,
     "Empty value for 'fruit'"},
    {"SetNames", {"--colors=red,Blue"}, 0, [] { return opt_set == 5; }, ""},
    {"SetNumber", {"--colors=6"}, 0, [] { return opt_set == 6; }, ""},
    {"SetNumberTooLarge", {"--colors=8"}, ZQ_GETOPT_INVALID_VALUE, nullptr,
     "'8' to 'colors'"},
    {"SetUnknownName", {"--colors=red,pink"}, ZQ_GETOPT_INVALID_VALUE, nullptr,
     "'red,pink'"},
    {"FlagOn", {"--flags=fb=on"}, 0, [] { return opt_flags == 3; }, ""},
    {"FlagOff", {"--flags=fa=off"}, 0, [] { return opt_flags == 0; }, ""},
    {"FlagsDefault", {"--flags=fa=off", "--flags=default,fb=on"}, 0,
     [] { return opt_flags == 3; }, ""},
    {"FlagUnknown", {"--flags=fz=on"}, ZQ_GETOPT_INVALID_VALUE, nullptr,
     "'fz=on' to 'flags'"},
    // doubles
    {"Double", {"--ratio=2.5"}, 0, [] { return opt_ratio == 2.5; }, ""},
    {"DoubleCapped", {"--ratio=20"}, 0, [] { return opt_ratio == 10.0; },
     "W:option 'ratio': value 20 adjusted to 10"},
    {"DoubleInvalid", {"--ratio=2.5x"}, ZQ_GETOPT_INVALID_NUMBER,
     [] { return opt_ratio == 0.0; }, "E:Invalid decimal value for option 'ratio'"},
    // values of the walk
    {"RequiredValueMissing", {"--str"}, ZQ_GETOPT_ARGUMENT_REQUIRED, nullptr,
     "E:prog: option '--str' requires an argument"},
    {"RequiredValueIsNextArgument", {"--str", "-x"}, 0,
     [] { return strcmp(opt_str, "-x") == 0; }, ""},
    {"OptionalValueMissing", {"--opt-level"}, 0, [] { return opt_level == 1; }, ""},
    {"StringCopies", {"--alloc=one", "--alloc=two"}, 0,
     [] { return strcmp(opt_alloc, "two") == 0; }, ""},
    // short options
    {"ShortSwitches", {"-fo"}, 0, [] { return opt_flag && opt_on_flag; }, ""},
    {"ShortValueAttached", {"-i42"}, 0, [] { return opt_int == 42; }, ""},
    {"ShortValueNext", {"-i", "-7"}, 0, [] { return opt_int == -7; }, ""},
    {"ShortGroupThenValue", {"-fi7"}, 0, [] { return opt_flag && opt_int == 7; }, ""},
    {"ShortValueTakesRest", {"-sfo"}, 0,
     [] { return strcmp(opt_str, "fo") == 0 && !opt_flag; }, ""},
    {"ShortValueMissing", {"-i"}, ZQ_GETOPT_ARGUMENT_REQUIRED, nullptr,
     "E:prog: option '-i' requires an argument"},
    {"ShortUnknown", {"-fz"}, ZQ_GETOPT_UNKNOWN_OPTION, nullptr,
     "E:prog: unknown option '-z'"},
    {"ShortDisabled", {"-x"}, ZQ_GETOPT_OPTION_DISABLED, nullptr,
     "E:prog: Option '-x' used, but is disabled"},
    {"ShortOptionalValueMissing", {"-O"}, 0, [] { return opt_level == 1; }, ""},
    {"ShortOptionalValue", {"-O3"}, 0, [] { return opt_level == 3; }, ""},
};

// case_name replaces the running number in the test names with the label of the row.
INSTANTIATE_TEST_SUITE_P(Cases, GetoptValueTest,
                         ::testing::ValuesIn(value_cases), case_name);

TEST_F(GetoptTest, NonOptionsArePackedInOrder) {
  // A single "-" counts as an ordinary argument. "--" is dropped and ends option parsing, so the
  // --int_value=3 behind it is kept as text and opt_int stays at 5.
  ASSERT_EQ(0, parse({"a", "--flag", "-", "b", "--", "--int_value=3", "-f"}));
  EXPECT_EQ((std::vector<std::string>{"a", "-", "b", "--int_value=3", "-f"}),
            kept);
  EXPECT_TRUE(opt_flag);
  EXPECT_EQ(5, opt_int);
}

TEST_F(GetoptTest, OptionFileArgumentsNeedTheirValueInline) {
  ArgVector args({"prog", "--str", "next", "--flag"});
  // Index 3 puts the separator after "next", so both --str and "next" count as coming from an
  // option file. There a value must be joined with "="; on the command line the next word would
  // have been taken.
  args.insert_separator(3);
  int argc = args.argc();
  char **argv = args.argv();
  MessageCapture capture;
  EXPECT_EQ(ZQ_GETOPT_ARGUMENT_REQUIRED,
            handle_options(&argc, &argv, options, nullptr));
}

TEST_F(GetoptTest, SeparatorIsRecognisedByAddressOnly) {
  // A separate array with the same characters has another address, and the address is what the
  // engine compares. That is how typed text cannot be mistaken for the boundary.
  char typed[] = "----args-separator----";
  EXPECT_FALSE(zq_getopt_is_args_separator(typed));
  EXPECT_TRUE(zq_getopt_is_args_separator(zq_args_separator));
  // Typed by a user, the text is an ordinary (unknown) option.
  MessageCapture capture;
  EXPECT_EQ(ZQ_GETOPT_UNKNOWN_OPTION, parse({typed}));
}

TEST_F(GetoptTest, UnknownOptionFileOptionsAreReportedAlike) {
  struct Case {
    const char *option;
    int code;
    const char *messages;
  } cases[] = {
      {"--nosuch", ZQ_GETOPT_UNKNOWN_OPTION, "E:unknown option '--nosuch'\n"},
      {"--nosuch=2", ZQ_GETOPT_UNKNOWN_VARIABLE,
       "E:unknown variable 'nosuch=2'\n"},
      {"--loose-nosuch=2", 0, "W:unknown variable 'loose-nosuch=2'\n"},
  };
  // These options stand in front of the separator, unlike the similar rows of the value suite, yet
  // give the same codes and texts. The loose form is reduced to a warning and the result stays 0.
  for (const Case &c : cases) {
    ArgVector args({"prog", c.option, "--flag"});
    args.insert_separator(2);
    int argc = args.argc();
    char **argv = args.argv();
    MessageCapture capture;
    EXPECT_EQ(c.code, handle_options(&argc, &argv, options, nullptr)) << c.option;
    EXPECT_EQ(c.messages, capture.all()) << c.option;
  }
}

// In the group -fzq the f is known and consumed; z is not, so the rest is kept as "-zq". The
// separator is kept too, so a second parser run over the remainder can still tell file options
// from typed ones.
TEST_F(GetoptTest, SkipUnknownKeepsUnknownOptionsAndSeparator) {
  ArgVector args({"prog", "--nosuch=1", "-fzq", "--flag"});
  args.insert_separator(2);
  int argc = args.argc();
  char **argv = args.argv();
  // This is a global switch. It is turned off again before the assertion, which could otherwise
  // leave the test with it still on.
  zq_getopt_skip_unknown = true;
  const int res = handle_options(&argc, &argv, options, nullptr);
  zq_getopt_skip_unknown = false;
  ASSERT_EQ(0, res);
  EXPECT_EQ((std::vector<std::string>{"--nosuch=1", "<separator>", "-zq"}),
            args_of(argc, argv));
  EXPECT_TRUE(opt_flag);
}

TEST_F(GetoptTest, IgnoreUnknownDropsOnlyOptionsWithoutValue) {
  ArgVector first({"prog", "--nosuch", "--flag"});
  int argc = first.argc();
  char **argv = first.argv();
  MessageCapture capture;
  // The last argument makes the call succeed past the unknown option, but the message is still an
  // error and not a warning.
  EXPECT_EQ(0, zq_handle_options(&argc, &argv, options, nullptr, nullptr, true));
  EXPECT_TRUE(opt_flag);
  EXPECT_EQ("E:unknown option '--nosuch'\n", capture.all());

  ArgVector second({"prog", "--nosuch=2"});
  // The first call changed both variables, so they must be loaded again from the second vector.
  argc = second.argc();
  argv = second.argv();
  // With a value attached, the unknown option remains a failure even though ignoring is requested.
  EXPECT_EQ(ZQ_GETOPT_UNKNOWN_VARIABLE,
            zq_handle_options(&argc, &argv, options, nullptr, nullptr, true));
}

TEST_F(GetoptTest, QuietWhenPrintErrorsIsOff) {
  MessageCapture capture;
  // Both parses run while the switch is off, and it is restored before the results are checked.
  // Just the messages are suppressed; the return codes stay the same.
  zq_getopt_print_errors = false;
  const int unknown = parse({"--nosuch"});
  const int missing = parse({"--str"});
  zq_getopt_print_errors = true;
  EXPECT_EQ(ZQ_GETOPT_UNKNOWN_OPTION, unknown);
  EXPECT_EQ(ZQ_GETOPT_ARGUMENT_REQUIRED, missing);
  EXPECT_TRUE(capture.messages().empty()) << capture.all();
}

TEST_F(GetoptTest, CommandWordEndsParsing) {
  ArgVector args({"prog", "--flag", "run", "--int_value=3", "x"});
  int argc = args.argc();
  char **argv = args.argv();
  // The list ends with a null pointer, and the position in it does not matter: "run" is second and
  // still ends the parse.
  const char *commands[] = {"stop", "run", nullptr};
  ASSERT_EQ(0, zq_handle_options(&argc, &argv, options, nullptr, commands, false));
  // The command word itself is kept along with everything behind it, so the program can hand
  // --int_value=3 to the command's own parser. opt_int therefore keeps its default.
  EXPECT_EQ((std::vector<std::string>{"run", "--int_value=3", "x"}),
            args_of(argc, argv));
  EXPECT_TRUE(opt_flag);
  EXPECT_EQ(5, opt_int);
}

TEST_F(GetoptTest, CallbackSeesMarkersAndTheArgumentInPlace) {
  ArgVector *args;
  // The vector is prog, --flag, --skip-on-flag, --str=abc, -s, xyz, --opt-level, at positions 0 to
  // 6. "-s" and "xyz" make one call, hence five calls for six words.
  ASSERT_EQ(0, parse({"--flag", "--skip-on-flag", "--str=abc", "-s", "xyz",
                      "--opt-level"},
                     &args));
  ASSERT_EQ(5u, calls.size());
  // For a switch without a value the callback gets one of two marker pointers. They are compared
  // by address, like the other pointers here.
  EXPECT_EQ(enabled_zq_option, calls[0].argument);
  EXPECT_EQ(disabled_zq_option, calls[1].argument);
  // The value is the caller's own text, so the program may overwrite it.
  EXPECT_EQ(args->argv()[3] + strlen("--str="), calls[2].argument);
  // A short option with a separate value passes the whole next word, at position 5.
  EXPECT_EQ(args->argv()[5], calls[3].argument);
  // A missing optional value reaches the callback as null, although the value rows show that the
  // variable itself becomes 1.
  EXPECT_EQ(nullptr, calls[4].argument);
  EXPECT_EQ('O', calls[4].id);
}

// The code depends on the form: a long switch without a value gives ZQ_GETOPT_INVALID_VALUE, while
// a long option with a value and both short forms give ZQ_GETOPT_CALLBACK_FAILED. Callers that
// test for one code must expect the other as well.
TEST_F(GetoptTest, CallbackFailureCodes) {
  struct {
    std::vector<std::string> args;
    int failing;
    int code;
  } cases[] = {
      {{"--flag"}, 'f', ZQ_GETOPT_INVALID_VALUE},
      {{"--int_value=1"}, 'i', ZQ_GETOPT_CALLBACK_FAILED},
      {{"-f"}, 'f', ZQ_GETOPT_CALLBACK_FAILED},
      {{"-i1"}, 'i', ZQ_GETOPT_CALLBACK_FAILED},
  };
  for (const auto &c : cases) {
    // Set anew in each round, since SetUp runs once for the whole test and not once per row.
    failing_id = c.failing;
    EXPECT_EQ(c.code, parse(c.args)) << c.args[0];
  }
}

TEST_F(GetoptTest, PasswordWarningOnlyForTheCommandLineAndOnce) {
  ArgVector args({"prog", "--password=file", "--password=a", "-pb"});
  // The separator goes behind --password=file, so that one counts as read from a file and brings
  // no warning. The other two are typed but share a single warning, and the last of them, "b", is
  // the value that stays.
  args.insert_separator(2);
  int argc = args.argc();
  char **argv = args.argv();
  MessageCapture capture;
  ASSERT_EQ(0, handle_options(&argc, &argv, options, nullptr));
  EXPECT_STREQ("b", opt_password);
  EXPECT_EQ(
      "W:Using a password on the command line interface can be insecure.\n",
      capture.all());
}

TEST_F(GetoptTest, CleanupFreesCopiedStrings) {
  ASSERT_EQ(0, parse({"--alloc=value"}));
  // Makes sure there is a string to free; otherwise the null check after the cleanup would prove
  // nothing.
  ASSERT_NE(nullptr, opt_alloc);
  // TearDown cleans the same table once more, so the cleanup has to set the variable to null to
  // keep the copy from being freed twice.
  zq_cleanup_options(options);
  EXPECT_EQ(nullptr, opt_alloc);
}

// A std::map does not move its elements when others are added, so an address handed to the engine
// stays valid while further keys appear.
std::map<std::string, ulonglong> keyed_values;

// The engine calls this to learn where the value for a key is stored. The key comes with a length
// because it is a piece of the option name: for "k1.buffer" it is "k1" with length 2.
void *keyed_address(const char *key, size_t length, const zq_option *,
                    int *) {
  // operator[] creates a missing entry with value 0, so an unseen key also yields a usable
  // address.
  return &keyed_values[std::string(key, length)];
}

TEST_F(GetoptTest, StructuredNamesAskForTheAddress) {
  // The variable pointer is null because VAR_ASK_ADDR makes the engine ask the registered function
  // instead. That function must be registered before the table is parsed.
  zq_option table[] = {
      {"buffer", 0, nullptr, nullptr, nullptr, nullptr,
       VAR_ULL | VAR_ASK_ADDR, REQUIRED_ARG, 8, 0, 0, 0, 0, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0,
       0, nullptr}};
  keyed_values.clear();
  zq_getopt_register_get_addr(keyed_address);
  ArgVector args({"prog", "--k1.buffer=5", "--buffer=6"});
  int argc = args.argc();
  char **argv = args.argv();
  const int res = handle_options(&argc, &argv, table, nullptr);
  // The registration is global, so it is removed before the assertion that might end the test.
  zq_getopt_register_get_addr(nullptr);
  ASSERT_EQ(0, res);
  EXPECT_EQ(5u, keyed_values["k1"]);
  // A name without a key part asks with an empty key, which gives the plain option a storage place
  // of its own.
  EXPECT_EQ(6u, keyed_values[""]);
}

TEST(GetoptLimitTest, FixFlagReportsChangesSilently) {
  // Limits for the first part: minimum 16, maximum 1000, block size 16.
  zq_option optp = {"v", 0, nullptr, nullptr, nullptr, nullptr, VAR_ULL,
                    REQUIRED_ARG, 0, 16, 1000, 0, 16, nullptr};
  MessageCapture capture;
  bool fix = false;
  // 40 is rounded down to a multiple of 16, which is 32.
  EXPECT_EQ(32u, getopt_ull_limit_value(40, &optp, &fix));
  EXPECT_TRUE(fix);
  // 5000 is first capped to 1000 and then rounded down to 62 blocks of 16, which is 992. The
  // result can thus lie below the stated maximum.
  EXPECT_EQ(992u, getopt_ull_limit_value(5000, &optp, &fix));
  EXPECT_TRUE(fix);
  EXPECT_EQ(48u, getopt_ull_limit_value(48, &optp, &fix));
  // The flag is written on each call and not just set on a change; it was true before this one.
  EXPECT_FALSE(fix);
  optp.var_type = VAR_INT;
  // With a maximum of 0 the type sets the limit. The largest 32-bit value, 2147483647, leaves 15
  // when divided by 16, and rounding takes that away.
  optp.max_value = 0;
  EXPECT_EQ(INT32_MAX - 15, getopt_ll_limit_value(LLONG_MAX, &optp, &fix));
  EXPECT_TRUE(fix);
  // Given a flag to report through, the limit functions print no warning, unlike during a parse.
  EXPECT_TRUE(capture.messages().empty());
  // The two conversions must undo each other exactly, since double limits are stored in integer
  // fields.
  EXPECT_EQ(1.5, getopt_ulonglong2double(getopt_double2ulonglong(1.5)));
}

// Runs f with standard output redirected and returns what it printed.
std::string captured_stdout(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  f();
  // Output still held in the C library's buffer would be missing from the captured text.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(GetoptHelpTest, HelpLayout) {
  bool on = true;
  // A null string variable is printed as "(No default value)" in the value table below.
  char *name = nullptr;
  int32 number = 0;
  zq_option table[] = {
      {"verbose", 'v', "Print more.", &on, nullptr, nullptr, VAR_BOOL, NO_ARG,
       1, 0, 0, 0, 0, nullptr},
      {"user_name", 'u', "User for login if not current user.", &name, nullptr,
       nullptr, VAR_STR, REQUIRED_ARG, 0, 0, 0, 0, 0, nullptr},
      {"a-rather-long-option-name", 0,
       "A comment long enough to need wrapping because it goes on and on "
       "beyond the width of one line of help text.",
       &number, nullptr, nullptr, VAR_INT, OPT_ARG, 0, 0, 0, 0, 0, nullptr},
      {"", 'q', "Short only.", nullptr, nullptr, nullptr, VAR_NO_ARG, NO_ARG,
       0, 0, 0, 0, 0, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0,
       0, nullptr}};
  // Descriptions start at column 22. "-v, --verbose" leaves room and shares its line, while the
  // --user-name text already fills that width and pushes its description to the next line.
  // Underscores are shown as dashes, optional values in brackets, and an option with an empty name
  // by its letter alone.
  EXPECT_EQ(
      "  -v, --verbose       Print more.\n"
      "                      (Defaults to on; use --skip-verbose to disable.)\n"
      "  -u, --user-name=name \n"
      "                      User for login if not current user.\n"
      "  --a-rather-long-option-name[=#] \n"
      "                      A comment long enough to need wrapping because it "
      "goes on\n"
      "                      and on beyond the width of one line of help "
      "text.\n"
      "  -q                  Short only.\n",
      captured_stdout([&] { zq_print_help(table); }));

  // The -q entry has no variable, so it has no row here. Values are aligned behind a name column
  // of 34 characters.
  EXPECT_EQ(
      "\nVariables (--variable-name=value)\n"
      "and boolean options {FALSE|TRUE}  Value (after reading options)\n"
      "--------------------------------- ----------------------------------------\n"
      "verbose                           TRUE\n"
      "user-name                         (No default value)\n"
      "a-rather-long-option-name         0\n",
      captured_stdout([&] { zq_print_variables(table); }));
}

TEST(GetoptHelpTest, ValueTableOfListTypes) {
  // The expected texts follow from these numbers: index 2 is banana, 5 is red (1) plus blue (4),
  // and 2 is fb on with fa off. The "default" keyword of the flag list is not printed.
  ulonglong fruit = 2, set = 5, flags = 2;
  double ratio = 0.25;
  zq_option table[] = {
      {"fruit", 0, nullptr, &fruit, nullptr, &fruits, VAR_ENUM, REQUIRED_ARG,
       2, 0, 0, 0, 0, nullptr},
      {"colors", 0, nullptr, &set, nullptr, &colors, VAR_SET, REQUIRED_ARG, 5,
       0, 0, 0, 0, nullptr},
      {"flags", 0, nullptr, &flags, nullptr, &flag_lib, VAR_FLAGSET,
       REQUIRED_ARG, 2, 0, 0, 0, 0, nullptr},
      {"ratio", 0, nullptr, &ratio, nullptr, nullptr, VAR_DOUBLE, REQUIRED_ARG,
       0, 0, 0, 0, 0, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0,
       0, nullptr}};
  const std::string out = captured_stdout([&] { zq_print_variables(table); });
  // The newlines at both ends tie the match to one complete line, so padding and value must both
  // be exact.
  EXPECT_NE(std::string::npos, out.find("\nfruit                             banana\n"));
  EXPECT_NE(std::string::npos, out.find("\ncolors                            red,blue\n"));
  EXPECT_NE(std::string::npos, out.find("\nflags                             fa=off,fb=on\n"));
  EXPECT_NE(std::string::npos, out.find("\nratio                             0.25\n"));
}

}  // namespace
