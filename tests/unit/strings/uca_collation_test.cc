/*
  The collation-algorithm collations of the five Unicode sets: their
  registration, and one table of edge cases per collation family, each run
  in every set that can encode it: comparison, comparison without trailing
  spaces, hash, sort key, LIKE matching and substring search.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uca_test_util.h"

using namespace uca_test;

namespace {

// The position in this list is part of the data: it is added to a set's first number to give the
// collation number, so vietnamese at 23 is 224 + 23 = 247 in utf8mb4. Inserting or reordering a
// suffix shifts every number after it. Positions 0 and 22 are also singled out below as the two
// without rules of their own.
const char *const kSuffixes[24] = {
    "unicode", "icelandic", "latvian",  "romanian", "slovenian", "polish",    "estonian", "spanish",
    "swedish", "turkish",   "czech",    "danish",   "lithuanian", "slovak",   "spanish2", "roman",
    "persian", "esperanto", "hungarian", "sinhala", "german2",   "croatian",  "unicode_520", "vietnamese",
};

// One Unicode set: first is the number of its unicode collation, with the other 23 following
// without gaps, and state holds just the flags that the registry test does not already expect of
// every set.
struct SetCase {
  const char *csname;
  uint first;
  uint state;
};

const SetCase kSets[] = {
    {"utf16", 101, CS_STATE_NONASCII}, {"ucs2", 128, CS_STATE_NONASCII},
    {"utf32", 160, CS_STATE_NONASCII | CS_STATE_SUPPLEMENT}, {"utf8", 192, 0},
    {"utf8mb4", 224, CS_STATE_SUPPLEMENT},
};

// Walks all 24 numbers of each set and requires number, name and state to agree.
TEST(UcaRegistry, EveryCollationHasItsNumberNameAndState) {
  for (const SetCase &set : kSets) {
    for (uint i = 0; i < 24; i++) {
      const std::string name = std::string(set.csname) + "_" + kSuffixes[i] + "_ci";
      const CHARSET_INFO *cs = get_charset(set.first + i, 0);
      ASSERT_NE(cs, nullptr) << name;
      EXPECT_EQ(std::string(cs->name), name);
      EXPECT_EQ(std::string(cs->csname), set.csname);
      // Pointers are compared, so lookup by name and lookup by number must end at the same object,
      // not at two equal copies.
      EXPECT_EQ(get_charset_by_name(name.c_str(), 0), cs) << name;
      const uint want = CS_STATE_COMPILED | CS_STATE_AVAILABLE | CS_STATE_READY | CS_STATE_UNICODE |
                        CS_STATE_STRNXFRM | set.state;
      // The whole state word is compared for equality, so an extra flag fails here just as a
      // missing one does.
      EXPECT_EQ(cs->state & ~0u, want) << name;
      EXPECT_EQ(cs->pad_char, ' ') << name;
      // unicode and unicode_520 use their base tables unchanged and so carry no rule text; the
      // other 22 must have one.
      EXPECT_EQ(cs->tailoring == nullptr, i == 0 || i == 22) << name;
    }
  }
  EXPECT_EQ(get_collation_number("utf8mb4_vietnamese_ci"), 247u);
  // The utf8mb3 spelling must resolve to the very object registered under utf8.
  EXPECT_EQ(get_charset_by_name("utf8mb3_unicode_ci", 0), get_charset(192, 0));
}

/* One edge case: under suffix, a compared with b gives sign (strnncoll);
   sp is the sign ignoring trailing spaces. */
struct EdgeCase {
  const char *name;
  const char *suffix;
  const char *a;
  const char *b;
  // The sign with every trailing space counted: "abc" against "abc  " is -1 here and 0 in sp.
  int sign;
  int sp;
  bool supplementary;  // needs a set that encodes characters outside the BMP
};

// Strings are written in UTF-8 and converted to each set before use. A literal is split after a
// hex escape when the next letter is a hex digit: "\x01b" would be read as the single byte 1B. The
// tab row shows why two signs are needed: "abc\t" is longer than "abc" and so greater, but once
// the shorter string is taken as padded with spaces, the tab meets a space and sorts below it,
// giving -1.
const EdgeCase kEdgeCases[] = {
    {"small a equals capital A", "unicode", "a", "A", 0, 0, false},
    {"small a equals a with acute", "unicode", "a", "\xC3\xA1", 0, 0, false},
    {"sharp s equals ss", "unicode", "\xC3\x9F", "ss", 0, 0, false},
    {"sharp s sorts before st", "unicode", "\xC3\x9F", "st", -1, -1, false},
    {"ideographs by code point", "unicode", "\xE4\xB8\x80", "\xE4\xB8\x81", -1, -1, false},
    {"unassigned CJK code point after the assigned ones", "unicode", "\xE4\xB6\xB6", "\xE9\xBE\xA5", 1, 1, false},
    {"accents do not count in words", "unicode", "r\xC3\xA9sum\xC3\xA9", "RESUME", 0, 0, false},
    {"trailing spaces count only without sp", "unicode", "abc", "abc  ", -1, 0, false},
    {"a tab sorts below the space", "unicode", "abc\t", "abc", 1, -1, false},
    {"a letter after spaces decides", "unicode", "abc  x", "abc", 1, 1, false},
    {"empty string equals spaces", "unicode", "", "   ", -1, 0, false},
    {"ignorable control characters vanish", "unicode", "a\x01" "b", "ab", 0, 0, false},
    {"two emoji are equal under 4.0.0", "unicode", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0, 0, true},
    {"two emoji differ under 5.2.0", "unicode_520", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1, -1, true},
    {"a listed supplementary letter under 5.2.0", "unicode_520", "\xF0\x90\x80\x80", "a", 1, 1, true},
    {"n with tilde after n", "spanish", "\xC3\xB1", "nz", 1, 1, false},
    {"n with tilde before o", "spanish", "\xC3\xB1", "o", -1, -1, false},
    {"capital N with tilde equals small", "spanish", "\xC3\x91", "\xC3\xB1", 0, 0, false},
    {"ch after every other c-word", "spanish2", "ch", "cz", 1, 1, false},
    {"ch before d", "spanish2", "chz", "d", -1, -1, false},
    {"ll after lz", "spanish2", "llama", "lz", 1, 1, false},
    {"u with diaeresis equals y", "swedish", "\xC3\xBC", "y", 0, 0, false},
    {"a with ring after z", "swedish", "\xC3\xA5", "zz", 1, 1, false},
    {"a with diaeresis after a with ring", "swedish", "\xC3\xA4", "\xC3\xA5", 1, 1, false},
    {"o with diaeresis after a with diaeresis", "swedish", "\xC3\xB6", "\xC3\xA4", 1, 1, false},
    {"a with diaeresis equals ae", "german2", "\xC3\xA4", "ae", 0, 0, false},
    {"o with diaeresis equals oe", "german2", "M\xC3\xB6" "bel", "moebel", 0, 0, false},
    {"dotless i after h", "turkish", "\xC4\xB1", "hz", 1, 1, false},
    {"capital I is dotless", "turkish", "I", "\xC4\xB1", 0, 0, false},
    {"small i is not capital I", "turkish", "i", "I", 1, 1, false},
    {"ch between h and i", "czech", "ch", "hz", 1, 1, false},
    {"CH is ch", "czech", "CH", "ch", 0, 0, false},
    {"c and h apart are not ch", "czech", "c", "ch", -1, -1, false},
    {"aa is a with ring", "danish", "aa", "\xC3\xA5", 0, 0, false},
    {"dz with caron digraph equals its letters", "croatian", "\xC7\x86", "d\xC5\xBE", 0, 0, false},
    {"d with stroke after dz with caron", "croatian", "\xC4\x91", "d\xC5\xBE", 1, 1, false},
    {"a with breve after a", "vietnamese", "\xC4\x83", "az", 1, 1, false},
    {"a with breve and acute is a with breve", "vietnamese", "\xE1\xBA\xAF", "\xC4\x83", 0, 0, false},
    {"decomposed a with breve", "vietnamese", "a\xCC\x86", "\xC4\x83", 0, 0, false},
    {"alef with madda before alef", "persian", "\xD8\xA2", "\xD8\xA7", -1, -1, false},
    {"hamza after alef", "persian", "\xD8\xA1", "\xD8\xA7", 1, 1, false},
    {"heh after waw", "persian", "\xD9\x87", "\xD9\x88", 1, 1, false},
    {"anusvara before ka", "sinhala", "\xE0\xB6\x82", "\xE0\xB6\x9A", -1, -1, false},
    {"anusvara after au", "sinhala", "\xE0\xB6\x82", "\xE0\xB6\x96", 1, 1, false},
};

std::string collation_name(const std::string &set, const char *suffix) { return set + "_" + suffix + "_ci"; }

// ucs2 and utf8 stop at U+FFFF, so rows marked supplementary cannot be converted to them and are
// skipped.
bool encodes_supplementary(const std::string &set) { return set == "utf8mb4" || set == "utf16" || set == "utf32"; }

TEST(UcaEdgeCases, EveryFamilyInEverySet) {
  for (const EdgeCase &c : kEdgeCases) {
    for (const std::string &set : unicode_sets()) {
      if (c.supplementary && !encodes_supplementary(set)) continue;
      const CHARSET_INFO *cs = collation(collation_name(set, c.suffix));
      ASSERT_NE(cs, nullptr);
      const std::string a = from_utf8(cs, c.a), b = from_utf8(cs, c.b);
      const std::string what = std::string(c.name) + " in " + cs->name;
      EXPECT_EQ(compare(cs, a, b), c.sign) << what;
      // The swapped call must give the negated sign, which catches a comparison that treats its
      // two sides differently.
      EXPECT_EQ(compare(cs, b, a), -c.sign) << what;
      EXPECT_EQ(compare_sp(cs, a, b), c.sp) << what;
      EXPECT_EQ(compare_sp(cs, b, a), -c.sp) << what;
      // Keys are held to sign and not to sp, so the key of "abc  " must still be greater than that
      // of "abc". std::string compares bytes as unsigned, which is the order sort keys rely on.
      EXPECT_EQ(sign(sort_key(cs, a).compare(sort_key(cs, b))), c.sign) << what << " (sort key)";
      // Strings that are equal apart from trailing spaces must hash alike. Nothing is asked of
      // unequal ones, because a collision between them is allowed.
      if (c.sp == 0) {
        EXPECT_EQ(hash(cs, a), hash(cs, b)) << what << " (hash)";
      }
    }
  }
}

TEST(UcaEdgeCases, PrefixComparison) {
  const CHARSET_INFO *cs = collation("utf8mb4_unicode_ci");
  ASSERT_NE(cs, nullptr);
  const std::string s = "Abcdef", t = "abc";
  // With the last argument true, the second string only has to be a prefix of the first: "Abcdef"
  // against "abc" is 0. Swapped, the first string ends too early and is less.
  EXPECT_EQ(cs->coll->strnncoll(cs, bytes(s), s.size(), bytes(t), t.size(), true), 0);
  EXPECT_LT(cs->coll->strnncoll(cs, bytes(t), t.size(), bytes(s), s.size(), true), 0);
}

TEST(UcaEdgeCases, SortKeyPaddingAndLimits) {
  const CHARSET_INFO *cs = collation("utf8_unicode_ci");
  ASSERT_NE(cs, nullptr);
  uchar key[16];
  // The filler makes a byte that strnxfrm fails to write visible. The last check below expects a 0
  // in the seventh byte, which a buffer cleared beforehand would have supplied by itself.
  memset(key, 0xAA, sizeof(key));
  // One character's worth of weights, padded with the space weight.
  size_t n = cs->coll->strnxfrm(cs, key, sizeof(key), 3, bytes("a"), 1, ZQ_STRXFRM_PAD_WITH_SPACE);
  // The limit of 3 decides the length, not the 16 bytes of room: three weights of two bytes each,
  // 0E33 for the letter and 0209 twice for padding.
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 6), std::string("\x0E\x33\x02\x09\x02\x09", 6));
  // nweights limits characters, not weights: sharp s keeps both of its weights.
  n = cs->coll->strnxfrm(cs, key, sizeof(key), 1, bytes("\xC3\x9F" "x"), 3, 0);
  EXPECT_EQ(n, 4u);
  // The rest of the buffer filled with the space weight, an odd byte with 0.
  n = cs->coll->strnxfrm(cs, key, 7, 1, bytes("a"), 1, ZQ_STRXFRM_PAD_TO_MAXLEN);
  ASSERT_EQ(n, 7u);
  // The length is given explicitly because the expected key ends in a zero byte, where a plain C
  // string would stop.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 7), std::string("\x0E\x33\x02\x09\x02\x09\x00", 7));
}

struct WildCase {
  const char *suffix;
  const char *str;
  const char *pattern;
  // 0 is a match. Both other values mean no match: the rows expect 1 for an ordinary mismatch and
  // -1 where the string runs out while the pattern after a % still needs something, as in "a"
  // against "a%_".
  int result;
};

// Literal parts of a pattern match by weight, so y% finds a word starting with u with diaeresis in
// Swedish, and n% finds n with tilde under unicode but not under Spanish, where it is a letter of
// its own. The pattern a\%c matches only a real percent sign.
TEST(UcaEdgeCases, LikeMatchingByWeights) {
  const WildCase cases[] = {
      {"unicode", "\xC3\x81" "bc", "a%", 0},          {"unicode", "abc", "_B_", 0},
      {"unicode", "abc", "%C", 0},                    {"unicode", "abc", "%d", -1},
      {"unicode", "abc", "ab", 1},                    {"unicode", "a%c", "a\\%c", 0},
      {"unicode", "abc", "a\\%c", 1},                 {"unicode", "", "%", 0},
      {"unicode", "x", "", 1},                        {"unicode", "Stra\xC3\x9F" "e", "stra%e", 0},
      {"spanish", "\xC3\xB1" "u", "n%", 1},           {"unicode", "\xC3\xB1" "u", "n%", 0},
      {"swedish", "\xC3\xBC" "ber", "y%", 0},         {"unicode", "ab", "a%%_", 0},
      {"unicode", "a", "a%_", -1},
  };
  for (const WildCase &c : cases) {
    for (const std::string &set : unicode_sets()) {
      const CHARSET_INFO *cs = collation(collation_name(set, c.suffix));
      ASSERT_NE(cs, nullptr);
      const std::string s = from_utf8(cs, c.str), p = from_utf8(cs, c.pattern);
      EXPECT_EQ(cs->coll->wildcmp(cs, s.data(), s.data() + s.size(), p.data(), p.data() + p.size(), '\\', '_', '%'),
                c.result)
          << cs->name << ": '" << c.str << "' LIKE '" << c.pattern << "'";
    }
  }
}

TEST(UcaEdgeCases, SubstringSearchByWeights) {
  for (const std::string &set : unicode_sets()) {
    const CHARSET_INFO *cs = collation(collation_name(set, "unicode"));
    ASSERT_NE(cs, nullptr);
    const std::string text = from_utf8(cs, "Gro\xC3\x9F" "e STRASSE"), needle = from_utf8(cs, "ss");
    ZQ_MATCH m[2];
    // The first match is the sharp s, not the SS further on. m[0] describes the text before the
    // match and m[1] the match itself, whose length of one character differs from the two of the
    // needle. Lengths count characters, so they hold for every set whatever its bytes per
    // character.
    ASSERT_EQ(cs->coll->instr(cs, text.data(), text.size(), needle.data(), needle.size(), m, 2), 2u) << cs->name;
    EXPECT_EQ(m[0].mb_len, 3u) << cs->name;  // the sharp s is the fourth character
    EXPECT_EQ(m[1].mb_len, 1u) << cs->name;
    const std::string missing = from_utf8(cs, "xyz");
    EXPECT_EQ(cs->coll->instr(cs, text.data(), text.size(), missing.data(), missing.size(), m, 2), 0u);
  }
}

TEST(UcaEdgeCases, TurkishCaseConversion) {
  const CHARSET_INFO *cs = collation("utf8_turkish_ci");
  ASSERT_NE(cs, nullptr);
  // Small i becomes U+0130, which takes two bytes in UTF-8, so the output can be twice as long as
  // the input and dst has to be larger than src.
  EXPECT_EQ(cs->caseup_multiply, 2);
  char src[] = "i", dst[8] = {};
  const size_t n = cs->cset->caseup(cs, src, 1, dst, sizeof(dst));
  EXPECT_EQ(std::string(dst, n), "\xC4\xB0");
}

}  // namespace

namespace {

// gb18030_unicode_520_ci: the 5.2.0 weights over the gb18030 encoding.
TEST(UcaGb18030, Unicode520OverGb18030) {
  const CHARSET_INFO *cs = get_charset(250, 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "gb18030_unicode_520_ci");
  EXPECT_STREQ(cs->csname, "gb18030");
  EXPECT_FALSE(cs->escape_with_backslash_is_dangerous);
  EXPECT_EQ(cs->state & CS_STATE_PRIMARY, 0u);
  EXPECT_EQ(cs->levels_for_compare, 1);
  // Plain ASCII literals can be passed as they stand, since gb18030 encodes ASCII as the same
  // single bytes; the other characters go through encode.
  EXPECT_EQ(compare(cs, "abc", "ABC"), 0);
  EXPECT_EQ(compare(cs, encode(cs, {0xDF}), "ss"), 0);
  EXPECT_EQ(compare(cs, encode(cs, {0x1F600}), encode(cs, {0x1F601})), -1);
  EXPECT_EQ(compare(cs, encode(cs, {0x4E00}), encode(cs, {0x4E01})), -1);
  EXPECT_EQ(compare_sp(cs, "abc", "abc   "), 0);
  EXPECT_EQ(hash(cs, "abc"), hash(cs, "ABC  "));
}

}  // namespace

namespace {

// Every string a LIKE pattern matches lies between the two range bounds.
TEST(UcaEdgeCases, LikeRangeHoldsEveryMatch) {
  // The matches are strings whose place is easy to miss when only the prefix is considered: in
  // Czech, "ch" matches c% yet sorts after "cz", and in Danish "aa" matches a% yet sorts as a with
  // ring, after z. An upper bound built from the weight of the first letter alone would leave them
  // out.
  struct RangeCase {
    const char *collation;
    const char *pattern;
    std::vector<const char *> matches;
  } cases[] = {
      {"utf8mb4_unicode_ci", "ab%", {"ab", "ABC", "\xC3\xA1" "b\xF0\x9F\x98\x80", "ab  x"}},
      {"utf8mb4_unicode_520_ci", "a_c%", {"abc", "A\xF0\x9F\x98\x80" "c", "a c z"}},
      {"utf8_czech_ci", "c%", {"c", "ch", "CHZ", "cz", "ca"}},
      {"utf8_czech_ci", "x\\%c%", {"x%c", "x%ch"}},
      {"ucs2_danish_ci", "a%", {"aa", "ab", "a"}},
      {"utf32_spanish2_ci", "l%", {"ll", "lz", "la"}},
      {"gb18030_unicode_520_ci", "a%", {"a\xF0\x9F\x98\x80", "ab"}},
      {"utf8_unicode_ci", "abc", {"abc", "ABC"}},
  };
  for (const RangeCase &c : cases) {
    const CHARSET_INFO *cs = collation(c.collation);
    ASSERT_NE(cs, nullptr);
    const std::string pattern = from_utf8(cs, c.pattern);
    // Room for 16 characters of the widest kind the set has.
    const size_t room = 16 * cs->mbmaxlen;
    std::string mn(room, '\0'), mx(room, '\0');
    size_t mn_len = 0, mx_len = 0;
    cs->coll->like_range(cs, pattern.data(), pattern.size(), '\\', '_', '%', room, mn.data(), mx.data(), &mn_len,
                         &mx_len);
    for (const char *m : c.matches) {
      const std::string s = from_utf8(cs, m);
      // Checks the row itself first: a string that does not match the pattern would say nothing
      // about the range.
      ASSERT_EQ(cs->coll->wildcmp(cs, s.data(), s.data() + s.size(), pattern.data(), pattern.data() + pattern.size(),
                                  '\\', '_', '%'),
                0)
          << c.collation << ": " << m;
      // Both bounds are inclusive. They are compared at their full room, so whatever follows the
      // prefix in them takes part as well.
      EXPECT_LE(compare_sp(cs, mn, s), 0) << c.collation << ": " << c.pattern << " min vs " << m;
      EXPECT_GE(compare_sp(cs, mx, s), 0) << c.collation << ": " << c.pattern << " max vs " << m;
    }
  }
}

}  // namespace

namespace {

// The ASCII shortcuts of the UTF-8 members give the same results as the
// wide members, which decode every character: random ASCII strings with
// control characters (ignorable), digraphs (contractions) and spaces.
TEST(UcaEdgeCases, AsciiShortcutsAgreeWithTheWideSets) {
  const char alphabet[] = "aAbBcChHlLnNzZ \x01\t-";
  // A fixed seed makes each run produce the same strings, so a failure can be repeated.
  uint32_t seed = 7;
  auto next = [&seed] {
    // Unsigned overflow wraps and is part of the generator. The result is taken from the upper
    // bits because the low bits of such a sequence repeat after short periods.
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7FFF;
  };
  for (const char *suffix : {"unicode", "czech", "spanish2", "unicode_520"}) {
    const CHARSET_INFO *narrow = collation(collation_name("utf8mb4", suffix));
    const CHARSET_INFO *wide = collation(collation_name("utf32", suffix));
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    for (int round = 0; round < 2000; round++) {
      std::string a, b;
      for (size_t n = next() % 8; n > 0; n--) a += alphabet[next() % (sizeof(alphabet) - 1)];
      // b starts as a random prefix of a, from nothing up to all of it, and then gets up to three
      // letters more. The pairs thus tend to differ late, where one string may end between the two
      // letters of a digraph such as ch.
      b = a.substr(0, next() % (a.size() + 1));
      for (size_t n = next() % 4; n > 0; n--) b += alphabet[next() % (sizeof(alphabet) - 1)];
      const std::string wa = from_utf8(wide, a), wb = from_utf8(wide, b);
      EXPECT_EQ(compare(narrow, a, b), compare(wide, wa, wb)) << suffix << ": '" << a << "' vs '" << b << "'";
      EXPECT_EQ(compare_sp(narrow, a, b), compare_sp(wide, wa, wb)) << suffix << ": '" << a << "' vs '" << b << "'";
      // Weights do not depend on the encoding, so the two keys must be identical byte for byte,
      // not merely ordered alike.
      EXPECT_EQ(sort_key(narrow, a), sort_key(wide, wa)) << suffix << ": '" << a << "'";
    }
  }
}

}  // namespace
