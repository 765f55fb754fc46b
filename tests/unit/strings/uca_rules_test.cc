/*
  Tailoring rules: every parser message, the orders each rule form and
  option establishes (applied to a scratch copy of utf8mb4_unicode_ci or
  utf8mb4_unicode_520_ci), and collations of definition files, which run
  through the same engine: "& a < b < c" sorts b right after a and c right
  after b, and a malformed rule text leaves the collation unusable with the
  message in the loader.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "uca_test_util.h"

using namespace uca_test;

namespace {

// A copy of a compiled collation with other rules; init applied.
class Scratch {
 public:
  // Runs the rule engine on a private copy, so the registered collation keeps its own rules. Only
  // the pointer to the rule text is stored, so the text must outlive the object. base must name an
  // existing collation, because the result of the lookup is dereferenced at once.
  Scratch(const char *rules, const char *base = "utf8mb4_unicode_ci") {
    cs_ = *collation(base);
    // This is the name that the expected messages end with.
    cs_.name = "test_ci";
    cs_.tailoring = rules;
    // The flag was copied from a collation that had been set up with other rules and says nothing
    // about these.
    cs_.state &= ~CS_STATE_READY;
    zq_charset_loader_init_zqsys(&loader_);
    // init returns true on failure. The result is kept rather than asserted, since some tests want
    // the rules to be refused.
    failed_ = cs_.coll->init(&cs_, &loader_);
  }
  bool failed() const { return failed_; }
  std::string error() const { return loader_.error; }
  // Points into this object and is valid only as long as it lives.
  const CHARSET_INFO *cs() const { return &cs_; }
  int cmp(const std::string &a, const std::string &b) const { return compare(&cs_, a, b); }

 private:
  CHARSET_INFO cs_;
  ZQ_CHARSET_LOADER loader_;
  bool failed_;
};

// A message consists of the reason, the rest of the rule text from the point where reading
// stopped, and the collation name. An empty quotation means that the text ended too early.
struct ErrorCase {
  const char *rules;
  const char *message;
};

TEST(UcaRuleErrors, EachMessageWithItsPosition) {
  // The quotation is cut after 20 characters, which is why the version 9.9.9 row stops at "& a ".
  // In "& a <<<<< b" the first four signs are taken as the longest operator, so the fifth stands
  // where a character is expected. A sequence may have six characters: in "bcdefgh" the message
  // points at the seventh, h.
  const ErrorCase cases[] = {
      {"a < b", "EOF expected at 'a < b' for COLLATION : test_ci"},
      {"& a < b c < d & e < f /", "Expansion expected at '' for COLLATION : test_ci"},
      {"& a", "Shift expected at '' for COLLATION : test_ci"},
      {"& a & b < c", "Shift expected at '& b < c' for COLLATION : test_ci"},
      {"& < b", "Character expected at '< b' for COLLATION : test_ci"},
      {"& a < ", "Character expected at '' for COLLATION : test_ci"},
      {"& a <<<<< b", "Character expected at '< b' for COLLATION : test_ci"},
      {"& abcdefg < x", "Contraction is too long at 'g < x' for COLLATION : test_ci"},
      {"& a < bcdefgh", "Contraction is too long at 'h' for COLLATION : test_ci"},
      {"& a < b / cdefgh", "Expansion is too long at 'h' for COLLATION : test_ci"},
      {"& a < bc|d", "context is too long at '|d' for COLLATION : test_ci"},
      {"& a < b|cd", "context is too long at '' for COLLATION : test_ci"},
      {"& [first nothing] < b", "Logical position expected at '[first nothing] < b' for COLLATION : test_ci"},
      {"& \\u10400 < b", "Reset character out of range: u10400 at '\\u10400 < b' for COLLATION : test_ci"},
      {"& a < \\u10400", "Shift character out of range: u10400 at '\\u10400' for COLLATION : test_ci"},
      {"& a < b / \\u10400", "Reset character out of range: u10400 at 'b / \\u10400' for COLLATION : test_ci"},
      {"& [before 1] \\u0301 < x",
       "Can't reset before a primary ignorable character U+0301 at '\\u0301 < x' for COLLATION : test_ci"},
      {"& a < b [last", "Syntax error at '[last' for COLLATION : test_ci"},
      {"& a < \x01", "Syntax error at '\x01' for COLLATION : test_ci"},
      {"& a < \xC3", "Syntax error at '\xC3' for COLLATION : test_ci"},
      {"[version 9.9.9] & a < b", "Syntax error at '[version 9.9.9] & a ' for COLLATION : test_ci"},
      {"& a < b [version 5.2.0]", "Syntax error at '[version 5.2.0]' for COLLATION : test_ci"},
      {"[shift-after-method other]", "Syntax error at '[shift-after-method ' for COLLATION : test_ci"},
      {"& a < b [unknown option]", "Syntax error at '[unknown option]' for COLLATION : test_ci"},
  };
  for (const ErrorCase &c : cases) {
    Scratch s(c.rules);
    EXPECT_TRUE(s.failed()) << c.rules;
    EXPECT_EQ(s.error(), c.message) << c.rules;
  }
}

// A character outside the BMP is in range of the 5.2.0 table.
TEST(UcaRuleErrors, SupplementaryCharactersUnder520) {
  Scratch s("& a < \\u10400", "utf8mb4_unicode_520_ci");
  ASSERT_FALSE(s.failed()) << s.error();
  // U+10400 must land between every word starting with a and the letter b. The same rule on the
  // 4.0.0 table is one of the refusals above.
  EXPECT_EQ(s.cmp("\xF0\x90\x90\x80", "az"), 1);
  EXPECT_EQ(s.cmp("\xF0\x90\x90\x80", "b"), -1);
}

/* Under rules, a compared with b gives sign. */
struct OrderCase {
  // name describes the effect being shown and appears in failures; a and b are UTF-8 strings and
  // need not be the characters the rule names.
  const char *name;
  const char *rules;
  const char *a;
  const char *b;
  int sign;
};

TEST(UcaRuleForms, OrdersTheyEstablish) {
  // Comparing with "azzz" proves that an item has a first weight above that of a, since otherwise
  // the longer string would win; U+1D00 is the next character of the base table and bounds it from
  // above. For "& a < z / e", z weighs like a followed by something just after e, so it falls
  // between "aez" and "af". For "& b = a|z", z takes the weight of b only directly after a: "az"
  // equals "ab", while "xz" stays above "xb".
  const OrderCase cases[] = {
      {"< places the item after the reset", "& a < b", "b", "azzz", 1},
      {"< places the item before the next letter", "& a < z", "z", "\xC3\xA1", 1},
      {"chained < items follow each other", "& a < c < b", "b", "c", 1},
      {"the last chained item stays before the next letter", "& a < c < b", "b", "\xE1\xB4\x80", -1},
      {"<< leaves the item equal", "& a << b", "b", "a", 0},
      {"<<< and <<<< leave the item equal", "& a <<< b <<<< c", "c", "A", 0},
      {"= makes the item identical", "& a = b", "ba", "ab", 0},
      {"a secondary step keeps the primary step", "& a < b << c", "c", "b", 0},
      {"a primary step after a secondary one", "& a << b < c", "c", "b", 1},
      {"contraction item after its reset", "& c < ch", "ch", "cz", 1},
      {"contraction item before the next letter", "& c < ch", "chz", "d", -1},
      {"reset on a sequence", "& ch < x", "x", "chz", 1},
      {"reset on a sequence before the next", "& ch < x", "x", "ci", -1},
      {"expansion appends weights", "& a < z / e", "z", "aez", 1},
      {"expansion stays below the next", "& a < z / e", "z", "af", -1},
      {"context pair weighs as its reset", "& b = a|z", "az", "ab", 0},
      {"context pair only after its context", "& b = a|z", "xz", "xb", 1},
      {"before 1 sorts before the reset", "& [before 1] b < x", "x", "b", -1},
      {"before 1 sorts after the letter below", "& [before 1] b < x", "x", "azzz", 1},
      {"before 1 chains in order", "& [before primary] b < x < y", "y", "x", 1},
      {"before 1 with the expand method", "[shift-after-method expand] & [before 1] b < x", "x", "azz", 1},
      {"before 2 leaves the item equal", "& [before 2] b << x", "x", "b", 0},
      {"options ignore case and spacing", "&[BEFORE  Primary]b<x", "x", "b", -1},
      {"UTF-8 and escapes name the same character", "& n < \xC3\xB1 & \\u00F1 < x", "x", "\xC3\xB1", 1},
      {"first non-ignorable is a reset position", "& [first non-ignorable] < x", "x", "\t", 1},
      {"last non-ignorable is a reset position", "& [last non-ignorable] < x", "x", "\xEA\x92\x8C", 1},
      {"settings of a definition file are accepted", "[strength 1][alternate shifted] & a < b", "b", "az", 1},
      {"later rules see earlier ones", "& a < b & b < c", "c", "b", 1},
      {"version chooses the base table", "[version 5.2.0] & a < b", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
      {"the 4.0.0 table by default", "& a < b", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0},
  };
  for (const OrderCase &c : cases) {
    Scratch s(c.rules);
    // An order checked on a collation whose rules were refused would mean nothing, so the test
    // stops here with the loader's message.
    ASSERT_FALSE(s.failed()) << c.name << ": " << s.error();
    EXPECT_EQ(s.cmp(c.a, c.b), c.sign) << c.name << " (" << c.rules << ")";
    EXPECT_EQ(s.cmp(c.b, c.a), -c.sign) << c.name << " (" << c.rules << ")";
  }
}

// Applying a collation's rules twice gives the same table as once.
TEST(UcaRuleForms, InitIsRepeatable) {
  CHARSET_INFO cs = *collation("utf8_spanish2_ci");
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  // The copy comes from a collation that is already set up, so this is the second application. The
  // two comparisons cover a digraph and a single letter, which a repeated run could displace
  // separately.
  ASSERT_FALSE(cs.coll->init(&cs, &loader));
  EXPECT_EQ(compare(&cs, "ch", "cz"), 1);
  EXPECT_EQ(compare(&cs, "\xC3\xB1", "nz"), 1);
}

/* ---- Definition files ---------------------------------------------------- */

const char kIndex[] =
    "<charsets>\n"
    "<charset name=\"utf8\">\n"
    " <collation name=\"utf8_abc_ci\" id=\"380\">\n"
    "  <rules><reset>a</reset><p>b</p><p>c</p></rules></collation>\n"
    " <collation name=\"utf8_broken_ci\" id=\"381\">\n"
    "  <rules><reset>a</reset></rules></collation>\n"
    "</charset>\n"
    "<charset name=\"ucs2\">\n"
    " <collation name=\"ucs2_abc_ci\" id=\"382\">\n"
    "  <rules><reset>a</reset><p>b</p><p>c</p></rules></collation>\n"
    "</charset>\n"
    "<charset name=\"utf8mb4\">\n"
    " <collation name=\"utf8mb4_abc520_ci\" id=\"383\"><version>5.2.0</version>\n"
    "  <rules><reset>a</reset><pc>bc</pc><x><context>a</context><p>d</p></x></rules></collation>\n"
    "</charset>\n"
    "</charsets>\n";

// Gives each test its own directory holding kIndex and makes the library read its definitions from
// there. charsets_dir is global, so TearDown has to undo the change before other tests look up a
// collation.
class UcaDefinitionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X in place, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vexdb_uca_charsets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // anything looks for it.
    std::ofstream(dir_ + "/Index.xml", std::ios::binary) << kIndex;
    dir_with_slash_ = dir_ + "/";
    // Points into the member's own buffer: dir_with_slash_ must be neither changed nor destroyed
    // until TearDown has cleared charsets_dir.
    charsets_dir = dir_with_slash_.data();
    free_charsets();
  }
  void TearDown() override {
    charsets_dir = nullptr;
    free_charsets();
    unlink((dir_ + "/Index.xml").c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir_.c_str());
  }
  std::string dir_, dir_with_slash_;
};

TEST_F(UcaDefinitionFile, RulesPlaceEachLetterRightAfterThePrevious) {
  for (const char *name : {"utf8_abc_ci", "ucs2_abc_ci"}) {
    const CHARSET_INFO *cs = get_charset_by_name(name, 0);
    ASSERT_NE(cs, nullptr) << name;
    // Literals are in UTF-8, while the ucs2 collation needs two bytes per character.
    auto text = [cs](const char *utf8) { return from_utf8(cs, utf8); };
    // b right after a: after every a-word, before the character that
    // followed a in the base table (small capital A); c likewise after b.
    EXPECT_EQ(compare(cs, text("b"), text("azzz")), 1) << name;
    // c has to be above every word starting with the moved b, which shows that the second item
    // continues from the first and not from the reset.
    EXPECT_EQ(compare(cs, text("c"), text("bzzz")), 1) << name;
    EXPECT_EQ(compare(cs, text("c"), text("\xE1\xB4\x80")), -1) << name;
    // Only the characters named move: capital B keeps the weight of b.
    EXPECT_EQ(compare(cs, text("B"), text("c")), 1) << name;
    // Moving b and c must not disturb the letters around them: a with acute keeps the weight of a.
    EXPECT_EQ(compare(cs, text("\xC3\xA1"), text("a")), 0) << name;
  }
}

// The file places b and c after a through one character list, then d as the third step, but only
// where an a precedes it.
TEST_F(UcaDefinitionFile, VersionCharacterListsAndContextsFromTheFile) {
  const CHARSET_INFO *cs = get_charset_by_name("utf8mb4_abc520_ci", 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(compare(cs, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"), -1);  // 5.2.0 table
  EXPECT_EQ(compare(cs, "c", "b"), 1);
  EXPECT_EQ(compare(cs, "b", "az"), 1);
  // After a, d is the third letter placed after a: before small capital A.
  EXPECT_EQ(compare(cs, "ad", "ac"), 1);
  EXPECT_EQ(compare(cs, "ad", "a\xE1\xB4\x80"), -1);
  // After x the context does not apply, so d keeps its normal weight, well above small capital A.
  EXPECT_EQ(compare(cs, "xd", "x\xE1\xB4\x80"), 1);
}

TEST_F(UcaDefinitionFile, MalformedRulesLeaveTheCollationUnusable) {
  // The second attempt shows that a failure is not remembered as a success. Each attempt has a
  // fresh loader, so the message checked is its own.
  for (int attempt = 0; attempt < 2; attempt++) {
    ZQ_CHARSET_LOADER loader;
    zq_charset_loader_init_zqsys(&loader);
    EXPECT_EQ(zq_collation_get_by_name(&loader, "utf8_broken_ci", 0), nullptr);
    EXPECT_STREQ(loader.error, "Shift expected at '' for COLLATION : utf8_broken_ci");
  }
  EXPECT_EQ(get_charset(381, 0), nullptr);
  // The entry stays in the table although lookups refuse it; the missing ready flag is what tells
  // it from a usable one.
  ASSERT_NE(all_charsets[381], nullptr);
  EXPECT_EQ(all_charsets[381]->state & CS_STATE_READY, 0u);
  // One bad rule text must not take down its neighbours: this collation is in the same set and the
  // same file.
  EXPECT_NE(get_charset_by_name("utf8_abc_ci", 0), nullptr);
}

}  // namespace

namespace {

// Rule texts made of random pieces either apply or fail with a message of
// the rule grammar; a collation that applies still compares consistently.
TEST(UcaRuleErrors, RandomRuleTextsApplyOrFailCleanly) {
  // Some pieces are wrong by themselves, such as a lone bracket, and others only in certain
  // places, such as U+10400, which is out of range unless the 5.2.0 table is chosen.
  const char *const pieces[] = {"&", "<", "<<", "<<<", "=", "/", "|", "a", "b", "ch", "\\u00E9", "\\u0301",
                                "\xC3\xB1", "[before 1]", "[first variable]", "[version 5.2.0]", "[", "]",
                                " ", "\\u10400", "\xE4\xB8\x80", "\\uFFFF"};
  const size_t count = sizeof(pieces) / sizeof(pieces[0]);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; round++) {
    std::string rules;
    const size_t n = 1 + next() % 16;
    for (size_t i = 0; i < n; i++) rules += pieces[next() % count];
    Scratch s(rules.c_str());
    if (s.failed()) {
      // Which error comes up depends on the random text, so only the common ending is checked; a
      // failure with an empty message is still caught.
      EXPECT_NE(s.error().find(" for COLLATION : test_ci"), std::string::npos) << rules;
      continue;
    }
    const char *words[] = {"a", "b", "ch", "\xC3\xB1", "\xE4\xB8\x80", "ab"};
    // Each word also meets itself, where the equation can hold only if the result is 0.
    for (const char *x : words)
      for (const char *y : words) EXPECT_EQ(s.cmp(x, y), -s.cmp(y, x)) << rules << ": " << x << " " << y;
  }
}

}  // namespace
