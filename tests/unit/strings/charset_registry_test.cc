// The registry: every compiled single-byte collation by number, by name and
// by set name with its state bits; the aliases; unknown numbers and names
// with and without reporting; the character-set directory; the repertoire
// tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zq_charset.h"
#include "zq_error.h"

namespace {

// The hook is a plain function with no room for an object, so it reaches the collector through
// this pointer. It is non-null only while a MessageCapture lives, and capture dereferences it
// unchecked.
std::vector<std::string> *g_messages = nullptr;

// Stores code and text as one string, such as "22: Character set ...", the form the tests compare
// against. The third argument is ignored.
void capture(uint error, const char *str, zqf) {
  g_messages->push_back(std::to_string(error) + ": " + str);
}

// Collects the messages of the error layer while it lives.
class MessageCapture {
 public:
  // The old hook is saved in the initialiser list, before the body replaces it. The pointer is set
  // before the hook is installed, so capture cannot run while the pointer is still null.
  MessageCapture() : saved_(error_handler_hook) {
    g_messages = &messages;
    error_handler_hook = capture;
  }
  // Undoes the constructor in reverse: the hook goes back first, then the pointer is cleared. The
  // pointer becomes null rather than its former value, so two captures must not overlap.
  ~MessageCapture() {
    error_handler_hook = saved_;
    g_messages = nullptr;
  }
  // Messages in order of arrival, which lets tests check them by index.
  std::vector<std::string> messages;

 private:
  zq_error_hook saved_;
};

struct Compiled {
  uint number;
  const char *name;
  // Must equal the CS_STATE_PRIMARY bit exactly: a record with the bit set but false here fails
  // too.
  bool is_default;
};

// Every compiled single-byte collation and binary.
const Compiled kSingleByte[] = {
    {2, "latin2_czech_cs", false},      {9, "latin2_general_ci", true},
    {21, "latin2_hungarian_ci", false}, {27, "latin2_croatian_ci", false},
    {77, "latin2_bin", false},          {3, "dec8_swedish_ci", true},
    {69, "dec8_bin", false},            {4, "cp850_general_ci", true},
    {80, "cp850_bin", false},           {5, "latin1_german1_ci", false},
    {8, "latin1_swedish_ci", true},     {15, "latin1_danish_ci", false},
    {31, "latin1_german2_ci", false},   {47, "latin1_bin", false},
    {48, "latin1_general_ci", false},   {49, "latin1_general_cs", false},
    {94, "latin1_spanish_ci", false},   {6, "hp8_english_ci", true},
    {72, "hp8_bin", false},             {7, "koi8r_general_ci", true},
    {74, "koi8r_bin", false},           {10, "swe7_swedish_ci", true},
    {82, "swe7_bin", false},            {11, "ascii_general_ci", true},
    {65, "ascii_bin", false},           {14, "cp1251_bulgarian_ci", false},
    {23, "cp1251_ukrainian_ci", false}, {50, "cp1251_bin", false},
    {51, "cp1251_general_ci", true},    {52, "cp1251_general_cs", false},
    {16, "hebrew_general_ci", true},    {71, "hebrew_bin", false},
    {18, "tis620_thai_ci", true},       {89, "tis620_bin", false},
    {20, "latin7_estonian_cs", false},  {41, "latin7_general_ci", true},
    {42, "latin7_general_cs", false},   {79, "latin7_bin", false},
    {22, "koi8u_general_ci", true},     {75, "koi8u_bin", false},
    {25, "greek_general_ci", true},     {70, "greek_bin", false},
    {26, "cp1250_general_ci", true},    {34, "cp1250_czech_cs", false},
    {44, "cp1250_croatian_ci", false},  {66, "cp1250_bin", false},
    {99, "cp1250_polish_ci", false},    {29, "cp1257_lithuanian_ci", false},
    {58, "cp1257_bin", false},          {59, "cp1257_general_ci", true},
    {30, "latin5_turkish_ci", true},    {78, "latin5_bin", false},
    {32, "armscii8_general_ci", true},  {64, "armscii8_bin", false},
    {36, "cp866_general_ci", true},     {68, "cp866_bin", false},
    {37, "keybcs2_general_ci", true},   {73, "keybcs2_bin", false},
    {38, "macce_general_ci", true},     {43, "macce_bin", false},
    {39, "macroman_general_ci", true},  {53, "macroman_bin", false},
    {40, "cp852_general_ci", true},     {81, "cp852_bin", false},
    {57, "cp1256_general_ci", true},    {67, "cp1256_bin", false},
    {92, "geostd8_general_ci", true},   {93, "geostd8_bin", false},
    {63, "binary", true},
};

// Cuts a collation name at its first underscore, so "latin1_german2_ci" gives "latin1".
std::string set_of(const std::string &name) {
  return name == "binary" ? name : name.substr(0, name.find('_'));
}

// Looks up each row by number, then demands the same pointer from the lookups by name and by set
// name, so all routes must lead to one record.
TEST(CharsetRegistry, EveryCompiledSingleByteCollation) {
  for (const Compiled &c : kSingleByte) {
    SCOPED_TRACE(c.name);
    const CHARSET_INFO *by_number = get_charset(c.number, 0);
    // Fatal, because the checks below dereference the pointer. A missing row therefore ends the
    // whole test, not just its own round.
    ASSERT_NE(by_number, nullptr);
    EXPECT_STREQ(by_number->name, c.name);
    EXPECT_EQ(by_number->csname, set_of(c.name));
    EXPECT_EQ(get_charset_by_name(c.name, 0), by_number);
    EXPECT_EQ(get_collation_number(c.name), c.number);
    EXPECT_STREQ(get_charset_name(c.number), c.name);

    const uint need = CS_STATE_COMPILED | CS_STATE_AVAILABLE | CS_STATE_READY;
    // Comparing with the full mask demands all three bits; a mere non-zero test would pass with
    // one.
    EXPECT_EQ(by_number->state & need, need);
    EXPECT_EQ((by_number->state & CS_STATE_PRIMARY) != 0, c.is_default);
    // "binary" lacks the "_bin" suffix but must carry the binary sort bit too, hence the separate
    // test. Being also a default, it goes through both set-name lookups below.
    bool binsort = std::string(c.name) == "binary" ||
                   std::string(c.name).ends_with("_bin");
    EXPECT_EQ((by_number->state & CS_STATE_BINSORT) != 0, binsort);
    EXPECT_EQ(by_number->mbminlen, 1u);
    EXPECT_EQ(by_number->mbmaxlen, 1u);
    EXPECT_FALSE(use_mb(by_number));

    // The state bit picks one collation out of a set: for "latin1", CS_STATE_PRIMARY must give
    // number 8 and CS_STATE_BINSORT number 47.
    if (c.is_default) {
      EXPECT_EQ(get_charset_by_csname(set_of(c.name).c_str(),
                                      CS_STATE_PRIMARY, 0),
                by_number);
    }
    if (binsort) {
      EXPECT_EQ(get_charset_by_csname(set_of(c.name).c_str(),
                                      CS_STATE_BINSORT, 0),
                by_number);
    }
  }
}

// The first lookups of a fresh registry race from several threads: each
// sees every record once, initialised.
TEST(CharsetRegistry, ConcurrentFirstUse) {
  // Earlier tests may already have filled the registry, so it is released to make the threads
  // perform first lookups again.
  free_charsets();
  std::vector<std::thread> threads;
  // Sized before any thread starts, and each thread writes only its own element, so the counters
  // need no lock.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; t++) {
    // The index is captured by value because the loop goes on changing it; the vector may be
    // captured by reference because it outlives the joins.
    threads.emplace_back([t, &failures] {
      for (const Compiled &c : kSingleByte) {
        const CHARSET_INFO *cs = get_charset_by_name(c.name, 0);
        // The null test must come first, since the other two read the record.
        if (cs == nullptr || cs->number != c.number ||
            !(cs->state & CS_STATE_READY))
          failures[t]++;
      }
    });
  }
  // The counters may be read only after every join, and destroying a thread that is still joinable
  // would terminate the program.
  for (auto &th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(CharsetRegistry, StateBitsOfParticularCollations) {
  const struct {
    const char *name;
    uint bits;
  } cases[] = {
      {"latin1_general_cs", CS_STATE_CSSORT},
      {"latin2_czech_cs", CS_STATE_CSSORT | CS_STATE_STRNXFRM},
      {"cp1250_czech_cs", CS_STATE_CSSORT | CS_STATE_STRNXFRM},
      {"latin1_german2_ci", CS_STATE_STRNXFRM},
      {"tis620_thai_ci", CS_STATE_STRNXFRM},
      {"ascii_general_ci", CS_STATE_PUREASCII},
      {"swe7_swedish_ci", CS_STATE_NONASCII},
  };
  for (const auto &c : cases) {
    const CHARSET_INFO *cs = get_charset_by_name(c.name, 0);
    ASSERT_NE(cs, nullptr) << c.name;
    // Checks only that the listed bits are present; a collation may have others set.
    EXPECT_EQ(cs->state & c.bits, c.bits) << c.name;
  }
  // The two Czech collations share the same listed state bits but differ in the number of
  // comparison levels.
  EXPECT_EQ(get_charset_by_name("latin2_czech_cs", 0)->levels_for_compare, 4);
  EXPECT_EQ(get_charset_by_name("cp1250_czech_cs", 0)->levels_for_compare, 2);
  EXPECT_EQ(zq_charset_bin.pad_char, 0);
}

TEST(CharsetRegistry, NamesAreCaseInsensitive) {
  EXPECT_EQ(get_charset_by_name("LATIN1_Swedish_CI", 0), &zq_charset_latin1);
  EXPECT_EQ(get_charset_by_csname("LATIN2", CS_STATE_PRIMARY, 0)->number, 9u);
  // This lookup takes a set name plus a state bit and returns a collation number: "Latin1" with
  // CS_STATE_BINSORT is latin1_bin, 47. Zero means not found.
  EXPECT_EQ(get_charset_number("Latin1", CS_STATE_BINSORT), 47u);
  EXPECT_EQ(get_charset_number("nosuch", CS_STATE_PRIMARY), 0u);
  EXPECT_EQ(get_collation_number("nosuch_ci"), 0u);
}

TEST(CharsetRegistry, Utf8AliasesWhenUnicodeSetsAreRegistered) {
  // Leaves the test early when number 33 is absent, as the lookups below dereference their
  // results.
  if (get_charset(33, 0) == nullptr) GTEST_SKIP() << "utf8 is not registered";
  EXPECT_EQ(get_charset_by_csname("UTF8", CS_STATE_PRIMARY, 0)->number, 33u);
  EXPECT_EQ(get_charset_by_csname("utf8", CS_STATE_BINSORT, 0)->number, 83u);
  EXPECT_EQ(get_charset_by_csname("utf8mb3", CS_STATE_PRIMARY, 0)->number,
            33u);
  EXPECT_EQ(get_charset_by_csname("UTF8MB3", CS_STATE_BINSORT, 0)->number,
            83u);
  // The alias also works as the prefix of a collation name, leading to the same numbers as the
  // set-name lookups above.
  EXPECT_EQ(get_collation_number("utf8mb3_bin"), 83u);
  EXPECT_EQ(get_collation_number("utf8mb3_general_ci"), 33u);
  // Number 192 is checked for separately, so the test still passes where only the basic utf8
  // collations are registered.
  if (get_charset(192, 0) != nullptr) {
    EXPECT_EQ(get_charset_by_name("utf8mb3_unicode_ci", 0)->number, 192u);
    EXPECT_EQ(get_charset_by_name("UTF8MB3_Unicode_CI", 0)->number, 192u);
  }
}

TEST(CharsetRegistry, UnknownNumbersAndNames) {
  MessageCapture cap;
  // Number 2048 returns null without a message even though reporting is requested, as the
  // emptiness check below confirms; 17 with the same flag does report.
  EXPECT_EQ(get_charset(2048, ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(get_charset(8, 0), &zq_charset_latin1);
  // An unknown number yields the string "?" here, not a null pointer.
  EXPECT_STREQ(get_charset_name(3000), "?");
  EXPECT_STREQ(get_charset_name(17), "?");
  EXPECT_EQ(get_charset(17, 0), nullptr);
  EXPECT_EQ(get_charset_by_name("nosuch_ci", 0), nullptr);
  EXPECT_TRUE(cap.messages.empty());

  // The expected path uses the default directory, so this test relies on charsets_dir being unset.
  const std::string index = "/usr/local/vexdb/share/charsets/Index.xml";
  EXPECT_EQ(get_charset(17, ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(get_charset_by_name("nosuch_ci", ZQ_REPORT_ERROR), nullptr);
  EXPECT_EQ(get_charset_by_csname("nosuch", CS_STATE_PRIMARY, ZQ_REPORT_ERROR),
            nullptr);
  // Each of the three reporting lookups adds one message. The check is fatal because the entries
  // are indexed next.
  ASSERT_EQ(cap.messages.size(), 3u);
  // A lookup by number shows it as '#17'. Lookups by number and by set name share code 22, while a
  // collation name gives 28.
  EXPECT_EQ(cap.messages[0],
            "22: Character set '#17' is not a compiled character set and is "
            "not specified in the '" + index + "' file");
  EXPECT_EQ(cap.messages[1],
            "28: Collation 'nosuch_ci' is not a compiled collation and is not "
            "specified in the '" + index + "' file");
  EXPECT_EQ(cap.messages[2],
            "22: Character set 'nosuch' is not a compiled character set and "
            "is not specified in the '" + index + "' file");
}

TEST(CharsetRegistry, CharacterSetDirectoryEndsWithSlash) {
  char buf[FN_REFLEN];
  EXPECT_STREQ(get_charsets_dir(buf), "/usr/local/vexdb/share/charsets/");
  char dir[] = "/opt/sets";
  charsets_dir = dir;
  EXPECT_STREQ(get_charsets_dir(buf), "/opt/sets/");
  char with_slash[] = "/opt/sets/";
  charsets_dir = with_slash;
  EXPECT_STREQ(get_charsets_dir(buf), "/opt/sets/");
  // With its slash this name is too long for the buffer. The result must be cut to FN_REFLEN - 1
  // characters, with the slash kept as the last one, at index FN_REFLEN - 2, just before the
  // terminator.
  std::string long_dir(600, 'd');
  charsets_dir = long_dir.data();
  get_charsets_dir(buf);
  EXPECT_EQ(strlen(buf), FN_REFLEN - 1);
  EXPECT_EQ(buf[FN_REFLEN - 2], '/');
  // The global points into locals of this test, so it must be reset before they go; other tests
  // also expect the default directory.
  charsets_dir = nullptr;
}

TEST(CharsetRegistry, ResolveAndSame) {
  const CHARSET_INFO *cs = nullptr;
  EXPECT_FALSE(resolve_charset("latin2", &zq_charset_latin1, &cs));
  EXPECT_EQ(cs->number, 9u);
  // True means failure, yet the output is still set, to the fallback passed as second argument.
  EXPECT_TRUE(resolve_charset("nosuch", &zq_charset_latin1, &cs));
  EXPECT_EQ(cs, &zq_charset_latin1);
  EXPECT_FALSE(resolve_collation("latin1_bin", &zq_charset_latin1, &cs));
  EXPECT_EQ(cs, &zq_charset_latin1_bin);
  EXPECT_TRUE(resolve_collation("nosuch_ci", &zq_charset_bin, &cs));
  EXPECT_EQ(cs, &zq_charset_bin);
  // Compares the character set, not the collation: latin1's default and binary collations count as
  // the same.
  EXPECT_TRUE(zq_charset_same(&zq_charset_latin1, &zq_charset_latin1_bin));
  EXPECT_FALSE(zq_charset_same(&zq_charset_latin1, &zq_charset_bin));
}

TEST(CharsetRegistry, Repertoire) {
  const CHARSET_INFO *ascii = get_charset_by_name("ascii_general_ci", 0);
  const CHARSET_INFO *swe7 = get_charset_by_name("swe7_swedish_ci", 0);
  EXPECT_EQ(zq_charset_repertoire(ascii), ZQ_REPERTOIRE_ASCII);
  EXPECT_EQ(zq_charset_repertoire(&zq_charset_latin1), ZQ_REPERTOIRE_UNICODE30);
  // The string's content can narrow the result: latin1 as a whole is UNICODE30, but "abc" is plain
  // ASCII. One byte above 127, as in the next check, is enough to widen it again.
  EXPECT_EQ(zq_string_repertoire(&zq_charset_latin1, "abc", 3),
            ZQ_REPERTOIRE_ASCII);
  EXPECT_EQ(zq_string_repertoire(&zq_charset_latin1, "ab\xE4", 3),
            ZQ_REPERTOIRE_UNICODE30);
  // In swe7 the byte "[" is a letter above 127.
  EXPECT_EQ(zq_string_repertoire(swe7, "a[", 2), ZQ_REPERTOIRE_UNICODE30);
  EXPECT_TRUE(zq_charset_is_8bit_pure_ascii(ascii));
  EXPECT_FALSE(zq_charset_is_8bit_pure_ascii(&zq_charset_latin1));
  EXPECT_TRUE(zq_charset_is_ascii_compatible(&zq_charset_latin1));
  // Fails for swe7 because bytes such as "[" stand for other characters there than in ASCII.
  EXPECT_FALSE(zq_charset_is_ascii_compatible(swe7));
  EXPECT_TRUE(zq_charset_is_ascii_based(&zq_charset_latin1));
}

}  // namespace
