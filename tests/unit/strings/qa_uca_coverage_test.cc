/*
  More checks of the collation-algorithm collations, each a table of cases:
  the exact weights of every listed page of the two base tables (digests
  written beside the order files), the rule text every language collation
  carries in each of the five sets,
  the chains placed after Z staying among the Latin letters, implicit and
  replacement weights in every set, trailing spaces under every collation,
  gb18030_unicode_520_ci against utf8mb4_unicode_520_ci, and collations of
  definition files in every Unicode set, well-formed and malformed.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "uca_test_util.h"

using namespace uca_test;

namespace {

// Joins the parts with underscores: "utf8" and "spanish" give "utf8_spanish_ci". The result has to
// match the registered name exactly, since it is used for the lookup.
std::string name_of(const std::string &set, const std::string &suffix) { return set + "_" + suffix + "_ci"; }

// Tells whether a set can hold code points above U+FFFF. A name outside these three gives false,
// so the callers leave out their supplementary cases for it; a further set with that range has to
// be added here or those cases are silently skipped.
bool encodes_supplementary(const std::string &set) { return set == "utf8mb4" || set == "utf16" || set == "utf32"; }

// Two uppercase digits per byte, so the bytes FB 40 become "FB40" and an empty key gives an empty
// string. The loop variable is unsigned on purpose: a plain signed char of FB would widen to
// FFFFFFFB and be cut to "FFF" by the four-byte buffer.
std::string key_hex(const std::string &key) {
  std::string out;
  char buf[4];
  for (unsigned char c : key) {
    snprintf(buf, sizeof(buf), "%02X", c);
    out += buf;
  }
  return out;
}

/* ---- Rule texts of the language collations ------------------------------- */

struct LanguageText {
  // Middle part of the collation name, as name_of() takes it.
  const char *suffix;
  const char *rules;  // nullptr: no rules; "" : a text of our own (checked for sharing only)
};

const LanguageText kLanguageTexts[] = {
    {"unicode", nullptr},
    {"icelandic",
     "& A < \\u00E1 <<< \\u00C1 & D < \\u00F0 <<< \\u00D0 & E < \\u00E9 <<< \\u00C9 & I < \\u00ED <<< \\u00CD "
     "& O < \\u00F3 <<< \\u00D3 & U < \\u00FA <<< \\u00DA & Y < \\u00FD <<< \\u00DD & Z < \\u00FE <<< \\u00DE "
     "< \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8 < \\u00E5 <<< "
     "\\u00C5 "},
    {"latvian",
     "& C < \\u010D <<< \\u010C & G < \\u0123 <<< \\u0122 & I < \\u0079 <<< \\u0059 & K < \\u0137 <<< \\u0136 "
     "& L < \\u013C <<< \\u013B & N < \\u0146 <<< \\u0145 & R < \\u0157 <<< \\u0156 & S < \\u0161 <<< \\u0160 "
     "& Z < \\u017E <<< \\u017D "},
    {"romanian",
     "& A < \\u0103 <<< \\u0102 < \\u00E2 <<< \\u00C2 & I < \\u00EE <<< \\u00CE & S < \\u0219 <<< \\u0218 << "
     "\\u015F <<< \\u015E & T < \\u021B <<< \\u021A << \\u0163 <<< \\u0162 "},
    {"slovenian", "& C < \\u010D <<< \\u010C & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D "},
    {"polish",
     "& A < \\u0105 <<< \\u0104 & C < \\u0107 <<< \\u0106 & E < \\u0119 <<< \\u0118 & L < \\u0142 <<< \\u0141 "
     "& N < \\u0144 <<< \\u0143 & O < \\u00F3 <<< \\u00D3 & S < \\u015B <<< \\u015A & Z < \\u017A <<< \\u0179 "
     "< \\u017C <<< \\u017B"},
    {"estonian",
     "& S < \\u0161 <<< \\u0160  < \\u007A <<< \\u005A  < \\u017E <<< \\u017D & W < \\u00F5 <<< \\u00D5 < "
     "\\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 < \\u00FC <<< \\u00DC "},
    {"spanish", "& N < \\u00F1 <<< \\u00D1 "},
    {"swedish",
     "& Y <<\\u00FC <<< \\u00DC & Z < \\u00E5 <<< \\u00C5 < \\u00E4 <<< \\u00C4 << \\u00E6 <<< \\u00C6 < "
     "\\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8 "},
    {"turkish",
     "& C < \\u00E7 <<< \\u00C7 & G < \\u011F <<< \\u011E & H < \\u0131 <<< \\u0049 & O < \\u00F6 <<< \\u00D6 "
     "& S < \\u015F <<< \\u015E & U < \\u00FC <<< \\u00DC "},
    {"czech",
     "& C < \\u010D <<< \\u010C & H <      ch <<<      Ch <<< CH& R < \\u0159 <<< \\u0158& S < \\u0161 <<< "
     "\\u0160& Z < \\u017E <<< \\u017D"},
    {"danish",
     "& Y << \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170& Z  < \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 < "
     "\\u00F8 <<< \\u00D8 << \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150 < \\u00E5 <<< \\u00C5 << aa <<<  Aa "
     "<<< AA"},
    {"lithuanian",
     "& C << ch <<< Ch <<< CH< \\u010D <<< \\u010C& E << \\u0119 <<< \\u0118 << \\u0117 <<< \\u0116& I << y "
     "<<< Y& S  < \\u0161 <<< \\u0160& Z  < \\u017E <<< \\u017D"},
    {"slovak",
     "& A < \\u00E4 <<< \\u00C4& C < \\u010D <<< \\u010C& H < ch <<< Ch <<< CH& O < \\u00F4 <<< \\u00D4& S < "
     "\\u0161 <<< \\u0160& Z < \\u017E <<< \\u017D"},
    {"spanish2", "&C <  ch <<< Ch <<< CH&L <  ll <<< Ll <<< LL&N < \\u00F1 <<< \\u00D1"},
    {"roman", "& I << j <<< J & V << u <<< U "},
    {"persian", ""},
    {"esperanto",
     "& C < \\u0109 <<< \\u0108& G < \\u011D <<< \\u011C& H < \\u0125 <<< \\u0124& J < \\u0135 <<< \\u0134& S "
     "< \\u015d <<< \\u015c& U < \\u016d <<< \\u016c"},
    {"hungarian", "&O < \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150&U < \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170"},
    {"sinhala", ""},
    {"german2",
     "&AE << \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 &OE << \\u0153 <<< \\u0152 << \\u00F6 <<< \\u00D6 &UE << "
     "\\u00FC <<< \\u00DC "},
    {"croatian",
     "&C < \\u010D <<< \\u010C < \\u0107 <<< \\u0106&D < d\\u017E = \\u01C6 <<< d\\u017D <<< D\\u017E = \\u01C5 "
     "<<< D\\u017D = \\u01C4   < \\u0111 <<< \\u0110&L < lj = \\u01C9  <<< lJ <<< Lj = \\u01C8 <<< LJ = "
     "\\u01C7&N < nj = \\u01CC  <<< nJ <<< Nj = \\u01CB <<< NJ = \\u01CA&S < \\u0161 <<< \\u0160&Z < \\u017E <<< "
     "\\u017D"},
    {"unicode_520", nullptr},
    {"vietnamese", ""},
};

// Every member of a language carries that language's rule text, and the
// text applies: the collation is ready once looked up.
TEST(QaUcaLanguageTexts, EachMemberCarriesItsLanguagesRules) {
  // Collects the texts that are not spelled out in the table. Equal texts collapse into one
  // element, so a size of three at the end proves that the three languages with an empty entry
  // carry three different texts.
  std::set<std::string> own_texts;
  for (const LanguageText &lang : kLanguageTexts) {
    // The utf8 member serves as the reference for languages whose text is not written in the
    // table; the members in the other sets must carry the same text.
    const CHARSET_INFO *first = collation(name_of("utf8", lang.suffix));
    ASSERT_NE(first, nullptr);
    for (const std::string &set : unicode_sets()) {
      const CHARSET_INFO *cs = collation(name_of(set, lang.suffix));
      ASSERT_NE(cs, nullptr);
      EXPECT_NE(cs->state & CS_STATE_READY, 0u) << cs->name;
      if (lang.rules == nullptr) {
        // A collation without a language uses its base table unchanged, so its pointer must be
        // null and not merely point to an empty text.
        EXPECT_EQ(cs->tailoring, nullptr) << cs->name;
        continue;
      }
      ASSERT_NE(cs->tailoring, nullptr) << cs->name;
      // An empty string in the table is a marker and not an expected value. Such a text is
      // compared with the utf8 member instead.
      if (*lang.rules != '\0') {
        EXPECT_STREQ(cs->tailoring, lang.rules) << cs->name;
      } else {
        EXPECT_STREQ(cs->tailoring, first->tailoring) << cs->name;
        // Agreement among the members would also hold if all of them had lost their text; the
        // length bound rules that out.
        EXPECT_GT(strlen(cs->tailoring), 100u) << cs->name;
      }
    }
    if (lang.rules != nullptr && *lang.rules == '\0') own_texts.insert(first->tailoring);
  }
  EXPECT_EQ(own_texts.size(), 3u) << "persian, sinhala and vietnamese share a text";
}

/* The chains placed after Z sort after z and stay among the Latin letters:
   before ezh, the next letter of the base table that no rule moves, and
   before Greek alpha. */
struct AfterZCase {
  const char *suffix;
  const char *item;  // UTF-8
};

TEST(QaUcaLanguageTexts, ChainsAfterZStayAmongTheLatinLetters) {
  // The items are written as UTF-8 bytes, and from_utf8() converts them to the set under test. The
  // danish "AA" is two letters that the rules treat as one, placed in the same group as \xC3\xA5.
  const AfterZCase cases[] = {
      {"icelandic", "\xC3\xBE"}, {"icelandic", "\xC3\xA6"}, {"icelandic", "\xC3\xB6"},
      {"icelandic", "\xC3\xA5"}, {"swedish", "\xC3\xA5"},   {"swedish", "\xC3\xA4"},
      {"swedish", "\xC3\xB6"},   {"swedish", "\xC3\xB8"},   {"danish", "\xC3\xA6"},
      {"danish", "\xC3\xB8"},    {"danish", "\xC3\xA5"},    {"danish", "AA"},
      {"polish", "\xC5\xBA"},    {"polish", "\xC5\xBB"},    {"slovenian", "\xC5\xBE"},
      {"latvian", "\xC5\xBE"},   {"czech", "\xC5\xBD"},     {"lithuanian", "\xC5\xBE"},
      {"slovak", "\xC5\xBE"},    {"croatian", "\xC5\xBE"},  {"estonian", "\xC3\xBC"},
  };
  for (const AfterZCase &c : cases) {
    for (const std::string &set : unicode_sets()) {
      const CHARSET_INFO *cs = collation(name_of(set, c.suffix));
      ASSERT_NE(cs, nullptr);
      const std::string item = from_utf8(cs, c.item);
      const std::string what = std::string(cs->name) + ": " + c.item;
      // The Estonian rules move z up behind s and hang the chain ending in \xC3\xBC on W, so for
      // this language a comparison with z would say nothing about a chain placed after Z.
      if (std::string(c.suffix) != "estonian") {
        // Three z's make the check stricter than one. An item weighing like z followed by
        // something small would beat a single z just by being longer, but would lose to "zzz".
        EXPECT_GT(compare(cs, item, from_utf8(cs, "zzz")), 0) << what << " after z";
      }
      EXPECT_LT(compare(cs, item, from_utf8(cs, "\xCA\x92")), 0) << what << " before ezh";
      EXPECT_LT(compare(cs, item, from_utf8(cs, "\xCE\xB1")), 0) << what << " before alpha";
    }
  }
}

/* ---- Exact weights of the base tables ------------------------------------ */

struct DigestCase {
  const char *collation;
  // File name without a directory; the test looks for it in uca_data of the source tree.
  const char *digest_file;
};

// Digest of the sort keys of one page, as tools/gen/uca_page_digests.py
// computes it from the published table: per code point the key's length
// in bytes, then the key, through FNV-1a 64.
uint64_t page_digest(const CHARSET_INFO *cs, zq_wc_t page) {
  // Starting value of FNV-1a 64. The multiplications overflow and wrap modulo 2^64, which is well
  // defined for the unsigned type and part of the hash.
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](unsigned char b) {
    // The byte is mixed in before the multiplication; the opposite order would be FNV-1 and give
    // other digests than those in the files.
    h ^= b;
    h *= 0x100000001B3ull;
  };
  // A page is the code point without its low eight bits: page 4E runs from U+4E00 to U+4EFF.
  for (zq_wc_t cp = page << 8; cp < (page << 8) + 256; cp++) {
    // Surrogates are no characters and add nothing, not even a length byte. A page made up of them
    // would therefore keep the starting value as its digest.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string key = sort_key(cs, encode(cs, {cp}));
    // The length marks where one key ends and the next begins. Without it, keys AB and nothing
    // would hash like keys A and B; with it the streams are 02 A B 00 and 01 A 01 B. A code point
    // with an empty key still adds its zero. Just the low eight bits of the length are kept.
    add(static_cast<unsigned char>(key.size()));
    for (unsigned char b : key) add(b);
  }
  return h;
}

// Every weight of every page the published tables list, exactly: a change
// of a weight shows even where it keeps the order of the published table.
TEST(QaUcaBaseTables, EveryListedPageHasThePublishedWeights) {
  // In utf32 any code point outside the surrogates can be encoded, so a page from either list can
  // be swept whole, supplementary planes included.
  const DigestCase cases[] = {
      {"utf32_unicode_ci", "uca_400_page_digests.txt"},
      {"utf32_unicode_520_ci", "uca_520_page_digests.txt"},
  };
  for (const DigestCase &c : cases) {
    const CHARSET_INFO *cs = collation(c.collation);
    ASSERT_NE(cs, nullptr);
    const std::string path = std::string(VEXDB_SOURCE_DIR) + "/tests/unit/strings/uca_data/" + c.digest_file;
    std::ifstream in(path);
    // A missing file has to stop the test here, because the loop below would read nothing and
    // compare nothing.
    ASSERT_TRUE(in.good()) << path;
    size_t pages = 0;
    for (std::string line; std::getline(in, line);) {
      // Blank lines and lines starting with # are not counted as pages. Any other line is a page
      // number, one space and a digest, both numbers in hexadecimal without need of a prefix.
      if (line.empty() || line[0] == '#') continue;
      const size_t space = line.find(' ');
      ASSERT_NE(space, std::string::npos) << line;
      const zq_wc_t page = static_cast<zq_wc_t>(std::stoul(line.substr(0, space), nullptr, 16));
      const uint64_t want = std::stoull(line.substr(space + 1), nullptr, 16);
      // A mismatch is recorded and the loop goes on, so one run shows all pages that differ, each
      // with its range of code points.
      EXPECT_EQ(page_digest(cs, page), want) << c.collation << std::hex << ": page " << page << " (U+" << (page << 8)
                                             << "..U+" << ((page << 8) + 255) << ")";
      pages++;
    }
    // Guards against a list that is empty or cut short, which would otherwise pass with few or no
    // comparisons.
    EXPECT_GT(pages, 50u) << path;
  }
}

/* ---- Implicit and replacement weights in every set ----------------------- */

struct ImplicitCase {
  const char *name;
  const char *suffix;
  zq_wc_t cp;
  // Expected sort key in hexadecimal, two bytes per weight: "FB40CE00" is two weights, "FFFD" is
  // one.
  const char *key;
};

TEST(QaUcaImplicitWeights, KeysInEverySet) {
  // An implicit key is two weights: a base plus the code point shifted right by 15, then its low
  // 15 bits with 8000 set. The base is FB40 for unified ideographs, FB80 for extension A and FBC0
  // for the rest. So 9FA5 gives FB40 + 1 = FB41 and 1FA5 | 8000 = 9FA5, and 10FFFF gives FBC0 + 21
  // = FBE1 and FFFF. Under 4.0.0 anything above U+FFFF gets the single replacement weight FFFD
  // instead.
  const ImplicitCase cases[] = {
      {"first unified ideograph", "unicode", 0x4E00, "FB40CE00"},
      {"last unified ideograph of 4.0.0", "unicode", 0x9FA5, "FB419FA5"},
      {"unassigned in the unified block", "unicode", 0x9FA6, "FBC19FA6"},
      {"first of extension A", "unicode", 0x3400, "FB80B400"},
      {"last of extension A", "unicode", 0x4DB5, "FB80CDB5"},
      {"unassigned after extension A", "unicode", 0x4DB6, "FBC0CDB6"},
      {"unassigned Greek code point", "unicode", 0x0378, "FBC08378"},
      {"private use", "unicode", 0xE000, "FBC1E000"},
      {"supplementary plane 1 under 4.0.0", "unicode", 0x10000, "FFFD"},
      {"extension B under 4.0.0", "unicode", 0x20000, "FFFD"},
      {"last code point under 4.0.0", "unicode", 0x10FFFF, "FFFD"},
      {"extension B under 5.2.0", "unicode_520", 0x20000, "FBC48000"},
      {"unified ideograph added after 4.0.0", "unicode_520", 0x9FCB, "FBC19FCB"},
      {"first unified ideograph under 5.2.0", "unicode_520", 0x4E00, "FB40CE00"},
      {"last code point under 5.2.0", "unicode_520", 0x10FFFF, "FBE1FFFF"},
      {"supplementary under a language collation", "spanish", 0x1F600, "FFFD"},
  };
  for (const ImplicitCase &c : cases) {
    for (const std::string &set : unicode_sets()) {
      if (c.cp > 0xFFFF && !encodes_supplementary(set)) continue;
      const CHARSET_INFO *cs = collation(name_of(set, c.suffix));
      ASSERT_NE(cs, nullptr);
      // One expected key serves all sets, because weights belong to the code point and not to its
      // bytes in a given encoding.
      EXPECT_EQ(key_hex(sort_key(cs, encode(cs, {c.cp}))), c.key) << c.name << " in " << cs->name;
    }
  }
}

// Implicit weights order the ideographs before extension A and both before
// unassigned code points; outside the 4.0.0 range all characters are equal.
TEST(QaUcaImplicitWeights, OrderOfImplicitWeights) {
  // Sorted by expected key, not by code point: 0378 comes after 4DB5 because FBC0 is above FB80,
  // and before 4DB6 because 8378 is below CDB6 within the same base. An insertion has to keep that
  // order.
  const std::vector<zq_wc_t> ascending = {0x4E00, 0x9FA5, 0x3400, 0x4DB5, 0x0378, 0x4DB6, 0x9FA6, 0xE000};
  for (const std::string &set : unicode_sets()) {
    const CHARSET_INFO *cs = collation(name_of(set, "unicode"));
    ASSERT_NE(cs, nullptr);
    // Neighbours are compared, which starts at index 1 so that i - 1 stays within the list.
    for (size_t i = 1; i < ascending.size(); i++) {
      EXPECT_LT(compare(cs, encode(cs, {ascending[i - 1]}), encode(cs, {ascending[i]})), 0)
          << cs->name << std::hex << ": U+" << ascending[i - 1] << " before U+" << ascending[i];
    }
    if (!encodes_supplementary(set)) continue;
    // Both characters weigh FFFD, and the letters after them differ in case alone. The letter also
    // shows that the comparison steps over the whole supplementary character and carries on behind
    // it.
    EXPECT_EQ(compare(cs, encode(cs, {0x10000, 0x61}), encode(cs, {0x10FFFF, 0x41})), 0) << cs->name;
    // Strings that compare equal must hash alike, or a lookup by hash would miss them.
    EXPECT_EQ(hash(cs, encode(cs, {0x10000})), hash(cs, encode(cs, {0x1F600}))) << cs->name;
    const CHARSET_INFO *cs520 = collation(name_of(set, "unicode_520"));
    ASSERT_NE(cs520, nullptr);
    // Under 5.2.0 these two share the first weight FBC4 and differ in the second, 8000 against
    // 8001, so both the comparison and the hash have to take in the second weight.
    EXPECT_LT(compare(cs520, encode(cs520, {0x20000}), encode(cs520, {0x20001})), 0) << cs520->name;
    EXPECT_NE(hash(cs520, encode(cs520, {0x20000})), hash(cs520, encode(cs520, {0x20001}))) << cs520->name;
  }
}

/* ---- Trailing spaces under every collation ------------------------------- */

std::vector<const CHARSET_INFO *> all_uca_collations() {
  // The results of the lookups are stored unchecked, so a failed one is a null entry and the
  // caller has to test for it.
  std::vector<const CHARSET_INFO *> all;
  for (const std::string &set : unicode_sets())
    for (const LanguageText &lang : kLanguageTexts) all.push_back(collation(name_of(set, lang.suffix)));
  // Added by hand, since gb18030 has this one collation here and not a member for each language of
  // the table.
  all.push_back(collation("gb18030_unicode_520_ci"));
  return all;
}

struct SpaceCase {
  const char *a;
  const char *b;
  // Compared as an exact value, so -1, 0 or 1. Without padding the longer string wins after a
  // common prefix: "abc" against "abc " is -1.
  int sign;  // of strnncoll; strnncollsp gives 0 and the hashes agree
};

TEST(QaUcaTrailingSpaces, EqualWithoutThemAndHashedAlike) {
  // Each row runs under all the collations, so its letters must behave alike in every language. A
  // row with ch or aa would fail where a language treats the pair as one letter. The fourth row
  // also mixes accent and case, so the spaces alone decide its sign.
  const SpaceCase cases[] = {
      {"abc", "abc ", -1},
      {"Abc", "abc      ", -1},
      {"", "  ", -1},
      {"\xC3\xA0 la  ", "A LA", 1},
      {"a b", "A B   ", -1},
  };
  for (const CHARSET_INFO *cs : all_uca_collations()) {
    ASSERT_NE(cs, nullptr);
    for (const SpaceCase &c : cases) {
      const std::string a = from_utf8(cs, c.a), b = from_utf8(cs, c.b);
      const std::string what = std::string(cs->name) + ": '" + c.a + "' vs '" + c.b + "'";
      EXPECT_EQ(compare(cs, a, b), c.sign) << what;
      // The shorter string counts as if filled up with spaces. Both argument orders are tried
      // because the filling can fall on either side.
      EXPECT_EQ(compare_sp(cs, a, b), 0) << what;
      EXPECT_EQ(compare_sp(cs, b, a), 0) << what;
      EXPECT_EQ(hash(cs, a), hash(cs, b)) << what;
    }
    // A character below the space after the common part sorts first, one
    // above it last, whichever side is longer.
    const std::string x = from_utf8(cs, "ab"), tab = from_utf8(cs, "ab \t"), letter = from_utf8(cs, "ab  c");
    // With "ab" filled up, "ab \t" matches it through the first space; then tab meets space and is
    // lower, so the longer string sorts first. In "ab  c" the c meets a space and is higher.
    EXPECT_EQ(compare_sp(cs, tab, x), -1) << cs->name;
    EXPECT_EQ(compare_sp(cs, x, tab), 1) << cs->name;
    EXPECT_EQ(compare_sp(cs, letter, x), 1) << cs->name;
    EXPECT_EQ(compare_sp(cs, x, letter), -1) << cs->name;
    // Only spaces at the very end may be left out of the hash. Those in front of a letter are not
    // trailing, and the letter after them has to count.
    EXPECT_NE(hash(cs, x), hash(cs, letter)) << cs->name;
  }
}

/* ---- gb18030_unicode_520_ci ---------------------------------------------- */

// The same code points give the same comparisons, sort keys and hashes as
// under utf8mb4_unicode_520_ci, whatever the length of their gb18030 form.
TEST(QaUcaGb18030, AgreesWithUtf8mb4Unicode520) {
  const CHARSET_INFO *gb = collation("gb18030_unicode_520_ci");
  const CHARSET_INFO *u8 = collation("utf8mb4_unicode_520_ci");
  ASSERT_NE(gb, nullptr);
  ASSERT_NE(u8, nullptr);
  EXPECT_EQ(get_charset_by_name("gb18030_unicode_520_ci", 0), get_charset(250, 0));
  EXPECT_NE(gb->state & CS_STATE_READY, 0u);
  // The list holds texts that should meet as equals, such as ab and AB, or a letter and its
  // decomposed form, beside ones that should differ, and ends with the empty text. The byte
  // lengths vary between the sets: 4E00 takes two bytes in gb18030 and three in utf8mb4.
  const std::vector<std::vector<zq_wc_t>> texts = {
      {0x61, 0x62},   {0x41, 0x42},   {0xE9},          {0x65},          {0xDF},          {0x73, 0x73},
      {0x4E00},       {0x4E01},       {0x9FCB},        {0x20000},       {0x1F600},       {0x1F601},
      {0x10400},      {0x10428},      {0x0439},        {0x0438, 0x306}, {0x20AC},        {0x3000},
      {0xFFFD},       {0x10FFFF},     {0x61, 0x20},    {0x0E40, 0x0E01}, {0x0E02},       {},
  };
  for (size_t i = 0; i < texts.size(); i++) {
    const std::string ga = encode(gb, texts[i]), ua = encode(u8, texts[i]);
    EXPECT_EQ(key_hex(sort_key(gb, ga)), key_hex(sort_key(u8, ua))) << "text " << i;
    EXPECT_EQ(hash(gb, ga), hash(u8, ua)) << "text " << i;
    // The inner loop starts at 0 again, so each pair is compared in both orders and each text with
    // itself.
    for (size_t j = 0; j < texts.size(); j++) {
      const std::string gb_b = encode(gb, texts[j]), ub = encode(u8, texts[j]);
      EXPECT_EQ(compare(gb, ga, gb_b), compare(u8, ua, ub)) << "texts " << i << " and " << j;
      EXPECT_EQ(compare_sp(gb, ga, gb_b), compare_sp(u8, ua, ub)) << "texts " << i << " and " << j;
    }
  }
  // LIKE by weights over the multi-byte forms.
  const std::string s = encode(gb, {0xC1, 0x62, 0x1F600}), p = encode(gb, {0x61, 0x25});
  // A result of 0 means a match. The pattern is "a%": a has to match the accented capital at the
  // start by weight, and % takes the b and the four-byte character.
  EXPECT_EQ(gb->coll->wildcmp(gb, s.data(), s.data() + s.size(), p.data(), p.data() + p.size(), '\\', '_', '%'), 0);
  // The pattern "AB_" leaves the final four-byte character to the underscore. It matches only if
  // the underscore takes a whole character; one taking a single byte would leave three over.
  const std::string p2 = encode(gb, {0x41, 0x42, 0x5F});
  EXPECT_EQ(gb->coll->wildcmp(gb, s.data(), s.data() + s.size(), p2.data(), p2.data() + p2.size(), '\\', '_', '%'),
            0);
}

/* ---- Definition files in every Unicode set ------------------------------- */

struct FileCollation {
  const char *set;
  const char *name;
  // Also the index into all_charsets, so it has to be unique in the table, unused by a compiled
  // collation and within the bounds of that array.
  uint id;
  const char *body;      // the elements inside <collation>
  // The exact text of the loader's error. The part in quotes is the rest of the rule text from the
  // point where parsing stopped.
  const char *message;   // nullptr: applies
};

// The well-formed rows all state the same order, one of them through the short form <pc>bc</pc>,
// so a single list of comparisons fits them all. In the malformed rows the quoted rest shows the
// spot: for "bcdefgh" six characters are accepted and the seventh, h, is reported.
const FileCollation kFileCollations[] = {
    {"utf8", "utf8_qa_abc_ci", 390, "<rules><reset>a</reset><p>b</p><p>c</p></rules>", nullptr},
    {"utf8mb4", "utf8mb4_qa_abc_ci", 391, "<rules><reset>a</reset><p>b</p><p>c</p></rules>", nullptr},
    {"ucs2", "ucs2_qa_abc_ci", 392, "<rules><reset>a</reset><p>b</p><p>c</p></rules>", nullptr},
    {"utf16", "utf16_qa_abc_ci", 393, "<rules><reset>a</reset><p>b</p><p>c</p></rules>", nullptr},
    {"utf32", "utf32_qa_abc_ci", 394, "<rules><reset>a</reset><pc>bc</pc></rules>", nullptr},
    {"utf8mb4", "utf8mb4_qa_noshift_ci", 395, "<rules><reset>a</reset></rules>",
     "Shift expected at '' for COLLATION : utf8mb4_qa_noshift_ci"},
    {"utf16", "utf16_qa_noreset_ci", 396, "<rules><p>b</p></rules>",
     "EOF expected at '<b' for COLLATION : utf16_qa_noreset_ci"},
    {"utf32", "utf32_qa_range_ci", 397, "<rules><reset>\\u10400</reset><p>b</p></rules>",
     "Reset character out of range: u10400 at '\\u10400<b' for COLLATION : utf32_qa_range_ci"},
    {"ucs2", "ucs2_qa_long_ci", 398, "<rules><reset>a</reset><p>bcdefgh</p></rules>",
     "Contraction is too long at 'h' for COLLATION : ucs2_qa_long_ci"},
    {"utf8", "utf8_qa_position_ci", 399, "<rules><reset>[first nothing]</reset><p>b</p></rules>",
     "Logical position expected at '[first nothing]<b' for COLLATION : utf8_qa_position_ci"},
};

// Points the global charsets_dir at a temporary directory holding one generated Index.xml, and
// drops the registry before and after each test so that lookups read the directory then in force.
class QaUcaDefinitionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp() replaces the X's in
    // place.
    char tmpl[] = "/tmp/vexdb_qa_uca_charsets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string xml = "<charsets>\n";
    for (const FileCollation &c : kFileCollations) {
      xml += std::string("<charset name=\"") + c.set + "\">\n <collation name=\"" + c.name + "\" id=\"" +
             std::to_string(c.id) + "\">" + c.body + "</collation>\n</charset>\n";
    }
    xml += "</charsets>\n";
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before any lookup reads it.
    std::ofstream(dir_ + "/Index.xml", std::ios::binary) << xml;
    dir_with_slash_ = dir_ + "/";
    // The global keeps a bare pointer into the member string, so the string must neither change
    // nor go away while the pointer is set.
    charsets_dir = dir_with_slash_.data();
    free_charsets();
  }
  void TearDown() override {
    // Cleared while the string is still alive; freeing the registry next keeps the collations of
    // this file out of later tests.
    charsets_dir = nullptr;
    free_charsets();
    // The file goes first, since rmdir() removes a directory only when it is empty.
    unlink((dir_ + "/Index.xml").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, dir_with_slash_;
};

// "& a < b < c": b sorts after every a-word and before c, c after every
// b-word and before what followed a in the base table (small capital A);
// the characters not named keep their weights.
TEST_F(QaUcaDefinitionFile, ResetThenTwoPrimaryStepsInEverySet) {
  // The rules name the small letters b and c alone. The capitals keep their base weights, so B
  // sorts after the moved c, and C before d as usual. The pairs starting with the same letter,
  // such as ab and ac, show that the moved weights also work past the first position.
  struct Order {
    const char *a;
    const char *b;
    int sign;
  } orders[] = {
      {"b", "a", 1},          {"b", "azzz", 1},        {"b", "\xC3\xA1z", 1},  {"b", "c", -1},
      {"bzzz", "c", -1},      {"c", "bzzz", 1},        {"c", "\xE1\xB4\x80", -1}, {"b", "\xE1\xB4\x80", -1},
      {"B", "c", 1},          {"C", "d", -1},          {"C", "c", 1},          {"ab", "ac", -1},
      {"ac", "a\xE1\xB4\x80", -1}, {"ba", "ca", -1},
  };
  for (const FileCollation &fc : kFileCollations) {
    if (fc.message != nullptr) continue;
    const CHARSET_INFO *cs = get_charset_by_name(fc.name, 0);
    ASSERT_NE(cs, nullptr) << fc.name;
    EXPECT_EQ(cs->number, fc.id);
    EXPECT_STREQ(cs->csname, fc.set);
    for (const Order &o : orders) {
      const std::string a = from_utf8(cs, o.a), b = from_utf8(cs, o.b);
      EXPECT_EQ(compare(cs, a, b), o.sign) << fc.name << ": '" << o.a << "' vs '" << o.b << "'";
      // No row expects equality, so swapping the arguments must flip the sign.
      EXPECT_EQ(compare(cs, b, a), -o.sign) << fc.name << ": '" << o.b << "' vs '" << o.a << "'";
      // std::string compares char data as unsigned bytes, which is how sort keys are meant to be
      // ordered; the keys must agree with the direct comparison.
      EXPECT_EQ(sign(sort_key(cs, a).compare(sort_key(cs, b))), o.sign) << fc.name << " (sort key)";
    }
  }
}

// A malformed rule text: the loader gives the message on every lookup and
// the collation stays unusable, by number and by name.
TEST_F(QaUcaDefinitionFile, MalformedRulesGiveTheirMessage) {
  for (const FileCollation &fc : kFileCollations) {
    if (fc.message == nullptr) continue;
    // The second round shows that a failed lookup leaves nothing behind that would let the next
    // one succeed or fail without a message.
    for (int attempt = 0; attempt < 2; attempt++) {
      // A new loader per round, so the error text read below comes from this lookup and is not
      // left over from the previous one.
      ZQ_CHARSET_LOADER loader;
      zq_charset_loader_init_zqsys(&loader);
      EXPECT_EQ(zq_collation_get_by_name(&loader, fc.name, 0), nullptr) << fc.name;
      EXPECT_STREQ(loader.error, fc.message) << fc.name;
    }
    EXPECT_EQ(get_charset(fc.id, 0), nullptr) << fc.name;
    EXPECT_EQ(get_charset_by_name(fc.name, 0), nullptr) << fc.name;
    // The entry is in the registry because the index file declared its name and number; what
    // failed is applying its rules. The check is fatal since the next line reads through the
    // pointer.
    ASSERT_NE(all_charsets[fc.id], nullptr) << fc.name;
    EXPECT_EQ(all_charsets[fc.id]->state & CS_STATE_READY, 0u) << fc.name;
  }
  // The well-formed ones of the same file are not affected.
  EXPECT_NE(get_charset_by_name("utf8mb4_qa_abc_ci", 0), nullptr);
}

}  // namespace
