// Collation rules of the East Asian default collations, checked over whole
// ranges rather than samples: big5_chinese_ci folds the case of every ASCII
// letter and nothing else and orders its two-byte characters by code;
// gbk_chinese_ci orders two-byte characters as its weight table says;
// gbk_chinese_ci and gb18030_chinese_ci put Chinese characters from every
// part of the set (GB2312 block, GBK extension, four-byte forms of both
// planes) in pinyin order; in gb18030_chinese_ci FE39FE39 weighs more than
// any other character and letters of every script that has case compare
// and hash equal to their other case.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "../../../strings/tables/ea_tables.h"
#include "east_asian_hex.h"
#include "collation_test_util.h"
#include "zq_charset.h"

using collation_test::compare;
using collation_test::compare_sp;
using collation_test::hash;
using collation_test::sign;
using collation_test::sort_key;

namespace {


const CHARSET_INFO *cs_of(const char *name) {
  const CHARSET_INFO *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

std::string two(uint a, uint b) { return {static_cast<char>(a), static_cast<char>(b)}; }

// a must sort before b by every comparison the collation has.
void expect_before(const CHARSET_INFO *cs, const std::string &a, const std::string &b, const std::string &what) {
  EXPECT_EQ(compare(cs, a, b), -1) << cs->name << " " << what;
  EXPECT_EQ(compare(cs, b, a), 1) << cs->name << " " << what;
  EXPECT_EQ(compare_sp(cs, a, b), -1) << cs->name << " sp " << what;
  EXPECT_EQ(sign(sort_key(cs, a).compare(sort_key(cs, b))), -1) << cs->name << " key " << what;
}

// a and b must compare equal and hash equal (both accumulators).
void expect_same(const CHARSET_INFO *cs, const std::string &a, const std::string &b, const std::string &what) {
  EXPECT_EQ(compare(cs, a, b), 0) << cs->name << " " << what;
  EXPECT_EQ(compare_sp(cs, a, b), 0) << cs->name << " sp " << what;
  EXPECT_EQ(sort_key(cs, a), sort_key(cs, b)) << cs->name << " key " << what;
  EXPECT_EQ(hash(cs, a), hash(cs, b)) << cs->name << " hash " << what;
}

/* ---- big5_chinese_ci ------------------------------------------------------ */

// Every pair of ASCII bytes: equal exactly when they are the same letter in
// either case, otherwise ordered by their upper-cased value.
TEST(QaEastAsianCollation, Big5FoldsTheCaseOfAsciiLettersOnly) {
  const CHARSET_INFO *cs = cs_of("big5_chinese_ci");
  const auto fold = [](uint c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  int faults = 0;
  for (uint a = 1; a < 0x80; a++)
    for (uint b = 1; b < 0x80; b++) {
      // Spaces are padding in the space-insensitive comparison; keep them
      // away from the end.
      const std::string sa = std::string(1, static_cast<char>(a)) + "x",
                        sb = std::string(1, static_cast<char>(b)) + "x";
      const int want = sign(static_cast<int>(fold(a)) - static_cast<int>(fold(b)));
      if ((compare(cs, sa, sb) != want || compare_sp(cs, sa, sb) != want) && faults++ < 8)
        ADD_FAILURE() << std::hex << a << " <> " << b << ": " << compare(cs, sa, sb);
    }
  for (uint c = 'A'; c <= 'Z'; c++) {
    const std::string upper = std::string("\xA4\x40") + static_cast<char>(c) + "q";
    std::string lower = upper;
    lower[2] = static_cast<char>(c + 32);
    lower[3] = 'Q';
    expect_same(cs, upper, lower, upper);
  }
  const CHARSET_INFO *bin = cs_of("big5_bin");
  EXPECT_EQ(compare(bin, "A", "a"), -1);
}

// All two-byte forms, in code order, compare in that order; a trail byte
// that is an ASCII letter keeps its case.
TEST(QaEastAsianCollation, Big5TwoByteCharactersInCodeOrder) {
  const CHARSET_INFO *cs = cs_of("big5_chinese_ci");
  std::vector<std::string> forms;
  for (uint lead = 0xA1; lead <= 0xF9; lead++)
    for (uint t = 0x40; t <= 0xFE; t++)
      if (t <= 0x7E || t >= 0xA1) forms.push_back(two(lead, t));
  int faults = 0;
  for (size_t i = 1; i < forms.size(); i++) {
    const std::string a = "z" + forms[i - 1], b = "Z" + forms[i];
    if ((compare(cs, a, b) != -1 || compare(cs, b, a) != 1 || sort_key(cs, a) >= sort_key(cs, b)) && faults++ < 8)
      ADD_FAILURE() << "big5 " << i;
  }
  EXPECT_EQ(compare(cs, two(0xA4, 'a'), two(0xA4, 'A')), 1);
}

/* ---- gbk_chinese_ci ------------------------------------------------------- */

uint gbk_index(uint lead, uint t) { return (lead - 0x81) * 190 + (t - 0x40) - (t >= 0x80 ? 1 : 0); }

// Sorting the two-byte forms by their entry in the weight table gives the
// collation's order, with a single byte before the form in both strings.
TEST(QaEastAsianCollation, GbkTwoByteCharactersInWeightTableOrder) {
  const CHARSET_INFO *cs = cs_of("gbk_chinese_ci");
  std::vector<std::pair<uint, std::string>> forms;
  for (uint lead = 0x81; lead <= 0xFE; lead++)
    for (uint t = 0x40; t <= 0xFE; t++)
      if (t != 0x7F) forms.emplace_back(zq_ea_gbk_weight[gbk_index(lead, t)], two(lead, t));
  std::sort(forms.begin(), forms.end());
  int faults = 0;
  for (size_t i = 1; i < forms.size(); i++) {
    const std::string a = "a" + forms[i - 1].second, b = "A" + forms[i].second;
    const int want = forms[i - 1].first < forms[i].first ? -1 : 0;
    if ((compare(cs, a, b) != want || compare(cs, b, a) != -want || compare_sp(cs, a, b) != want) && faults++ < 8)
      ADD_FAILURE() << "gbk weights " << forms[i - 1].first << " " << forms[i].first;
  }
  // A two-byte character weighs more than any single byte.
  for (uint c = 1; c < 0x80; c++) EXPECT_EQ(compare(cs, forms.front().second, std::string(1, static_cast<char>(c))), 1);
}

/* ---- Pinyin order --------------------------------------------------------- */

// One Chinese character per syllable, the syllables in alphabetical order,
// taken in turn from the GB2312 block, the GBK extension (leads 81-A0), the
// four-byte forms of the Basic Multilingual Plane (extension A) and of
// U+20000 and above.  The readings are the first Mandarin reading.
struct Pinyin {
  const char *reading;
  const char *gb18030;
  bool in_gbk;
};
const Pinyin kSyllables[] = {
    {"a", "B0 A1", true},           {"bai4", "8E DF", true},        {"cai2", "82 30 82 35", false},
    {"dai4", "95 34 B4 32", false}, {"e2", "B6 ED", true},          {"fa3", "81 E1", true},
    {"gai4", "82 30 94 31", false}, {"hai4", "95 32 83 31", false}, {"ji1", "D8 A2", true},
    {"kai3", "84 50", true},        {"lai3", "82 30 B2 33", false}, {"mai3", "95 35 9C 34", false},
    {"nai3", "C4 CB", true},        {"ou3", "85 BE", true},         {"pai4", "82 31 AE 30", false},
    {"qi1", "95 32 82 37", false},  {"ran3", "C8 BD", true},        {"sai4", "83 77", true},
    {"tai4", "81 39 FA 36", false}, {"wai4", "95 34 86 39", false}, {"xi2", "CF B0", true},
    {"ya", "81 5E", true},          {"zai3", "82 31 C9 36", false},
};

TEST(QaEastAsianCollation, ChineseCharactersOfEveryPartInPinyinOrder) {
  const CHARSET_INFO *gb = cs_of("gb18030_chinese_ci"), *gbk = cs_of("gbk_chinese_ci");
  for (size_t i = 0; i < std::size(kSyllables); i++)
    for (size_t j = i + 1; j < std::size(kSyllables); j++) {
      const std::string a = bytes(kSyllables[i].gb18030), b = bytes(kSyllables[j].gb18030);
      const std::string what = std::string(kSyllables[i].reading) + " < " + kSyllables[j].reading;
      expect_before(gb, a, b, what);
      if (kSyllables[i].in_gbk && kSyllables[j].in_gbk) expect_before(gbk, a, b, what);
    }
}

/* ---- gb18030_chinese_ci: FE39FE39 -------------------------------------- */

// FE39FE39 weighs more than every single byte, every two-byte form and
// every other four-byte form, and equals only itself.
TEST(QaEastAsianCollation, Gb18030Fe39Fe39AboveEveryOtherCharacter) {
  const CHARSET_INFO *cs = cs_of("gb18030_chinese_ci");
  const std::string top = bytes("FE 39 FE 39");
  int faults = 0;
  const auto check = [&](const std::string &other) {
    if ((compare(cs, top, other) != 1 || compare(cs, other, top) != -1) && faults++ < 8)
      ADD_FAILURE() << "FE39FE39 not above " << other.size() << "-byte form " << std::hex
                    << static_cast<uint>(static_cast<uchar>(other[0]));
  };
  for (uint c = 1; c < 0x80; c++) check(std::string(1, static_cast<char>(c)));
  for (uint lead = 0x81; lead <= 0xFE; lead++)
    for (uint t = 0x40; t <= 0xFE; t++)
      if (t != 0x7F) check(two(lead, t));
  for (uint b1 = 0x81; b1 <= 0xFE; b1++)
    for (uint b2 = 0x30; b2 <= 0x39; b2++)
      for (uint b3 = 0x81; b3 <= 0xFE; b3++)
        for (uint b4 = 0x30; b4 <= 0x39; b4++) {
          const std::string s = {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                                 static_cast<char>(b4)};
          if (s != top) check(s);
        }
  expect_same(cs, top + "a", top + "A", "FE39FE39 itself");
  EXPECT_GT(sort_key(cs, top), sort_key(cs, bytes("E3 32 9A 35")));
  EXPECT_GT(sort_key(cs, top), sort_key(cs, bytes("FE FE")));
}

/* ---- gb18030_chinese_ci: case of every script ----------------------------- */

std::string to_gb18030(iconv_t cd, zq_wc_t wc) {
  uchar in32[4] = {static_cast<uchar>(wc >> 24), static_cast<uchar>(wc >> 16), static_cast<uchar>(wc >> 8),
                   static_cast<uchar>(wc)};
  char out[8];
  char *ip = reinterpret_cast<char *>(in32), *op = out;
  size_t il = 4, ol = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return {};
  return std::string(out, op);
}

// Upper- and lower-case letters of Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width forms, in whatever length gb18030 gives them
// (bytes made by iconv), compare and hash equal; neighbouring letters do
// not.
TEST(QaEastAsianCollation, Gb18030LettersEqualTheirOtherCase) {
  const CHARSET_INFO *cs = cs_of("gb18030_chinese_ci");
  iconv_t cd = iconv_open("GB18030", "UTF-32BE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  struct Range {
    zq_wc_t upper_from, upper_to, lower_from;
  } const ranges[] = {
      {0xC0, 0xD6, 0xE0},    {0xD8, 0xDE, 0xF8},    {0x391, 0x3A1, 0x3B1}, {0x3A3, 0x3A9, 0x3C3},
      {0x410, 0x42F, 0x430}, {0x400, 0x40F, 0x450}, {0xFF21, 0xFF3A, 0xFF41},
  };
  for (const Range &r : ranges)
    for (zq_wc_t up = r.upper_from; up <= r.upper_to; up++) {
      const std::string a = to_gb18030(cd, up), b = to_gb18030(cd, r.lower_from + (up - r.upper_from));
      ASSERT_FALSE(a.empty() || b.empty()) << std::hex << up;
      expect_same(cs, "x" + a + "y", "X" + b + "Y", "U+" + std::to_string(up));
      if (up > r.upper_from) {
        EXPECT_NE(compare(cs, to_gb18030(cd, up - 1), b), 0) << std::hex << up;
      }
    }
  for (zq_wc_t c = 0x100; c < 0x17F; c += 2) {  // Latin Extended-A pairs
    if (c == 0x130 || c == 0x138 || (c >= 0x139 && c <= 0x148) || c >= 0x178) continue;
    const std::string a = to_gb18030(cd, c), b = to_gb18030(cd, c + 1);
    ASSERT_FALSE(a.empty() || b.empty());
    expect_same(cs, a, b, "U+" + std::to_string(c));
  }
  iconv_close(cd);
}

/* ---- sjis, cp932, the simple and the binary collations ------------------- */

// sjis_japanese_ci and cp932_japanese_ci order every two-byte form by code.
TEST(QaEastAsianCollation, ShiftJisTwoByteCharactersInCodeOrder) {
  for (const char *name : {"sjis_japanese_ci", "cp932_japanese_ci"}) {
    const CHARSET_INFO *cs = cs_of(name);
    std::vector<std::string> forms;
    for (uint lead = 0x81; lead <= 0xFC; lead++)
      for (uint t = 0x40; t <= 0xFC; t++)
        if ((lead <= 0x9F || lead >= 0xE0) && t != 0x7F) forms.push_back(two(lead, t));
    int faults = 0;
    for (size_t i = 1; i < forms.size(); i++) {
      const std::string a = "b" + forms[i - 1], b = "B" + forms[i];
      if ((compare(cs, a, b) != -1 || compare(cs, b, a) != 1 || sort_key(cs, a) >= sort_key(cs, b)) && faults++ < 8)
        ADD_FAILURE() << name << " " << i;
    }
  }
}

// ujis, eucjpms, euckr and gb2312 compare byte by byte through sort_order,
// which upper-cases ASCII letters and leaves bytes 80-FF alone; the binary
// collations compare bytes.  Random strings (fixed seed) without spaces
// and control bytes, so that padding plays no part.
TEST(QaEastAsianCollation, SimpleAndBinaryCollationsCompareBytes) {
  const char *const simple[] = {"ujis_japanese_ci", "eucjpms_japanese_ci", "euckr_korean_ci", "gb2312_chinese_ci"};
  const char *const binary[] = {"big5_bin", "gbk_bin",  "gb2312_bin", "gb18030_bin", "sjis_bin",
                                "cp932_bin", "ujis_bin", "eucjpms_bin", "euckr_bin"};
  static const uchar kPool[] = {0x41, 0x61, 0x5A, 0x7A, 0x5C, 0x80, 0x8E, 0x8F, 0xA1, 0xA3, 0xB0, 0xC1, 0xE1, 0xFE};
  uint32_t seed = 20261231;
  const auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
  const auto text = [&] {
    std::string s(next() % 7, '\0');
    for (char &c : s) c = static_cast<char>(kPool[next() % sizeof(kPool)]);
    return s;
  };
  for (const char *name : simple) {
    const CHARSET_INFO *cs = cs_of(name);
    for (uint b = 0x80; b < 0x100; b++) EXPECT_EQ(cs->sort_order[b], b) << name;
    for (uint b = 'a'; b <= 'z'; b++) EXPECT_EQ(cs->sort_order[b], b - 32) << name;
    for (int round = 0; round < 3000; round++) {
      const std::string a = text(), b = text();
      std::string wa, wb;
      for (char c : a) wa += static_cast<char>(cs->sort_order[static_cast<uchar>(c)]);
      for (char c : b) wb += static_cast<char>(cs->sort_order[static_cast<uchar>(c)]);
      const int want = sign(wa.compare(wb));
      ASSERT_EQ(compare(cs, a, b), want) << name << " round " << round;
      ASSERT_EQ(compare_sp(cs, a, b), want) << name << " round " << round;
      if (want == 0) {
        ASSERT_EQ(hash(cs, a), hash(cs, b)) << name << " round " << round;
      }
    }
  }
  for (const char *name : binary) {
    const CHARSET_INFO *cs = cs_of(name);
    for (int round = 0; round < 3000; round++) {
      const std::string a = text(), b = text();
      const int want = sign(a.compare(b));
      ASSERT_EQ(compare(cs, a, b), want) << name << " round " << round;
      ASSERT_EQ(compare_sp(cs, a, b), want) << name << " round " << round;
      ASSERT_EQ(sign(sort_key(cs, a).compare(sort_key(cs, b))), want) << name << " round " << round;
      ASSERT_EQ(zq_strcasecmp(cs, a.c_str(), b.c_str()) == 0, a == b) << name << " round " << round;
    }
    // Trailing spaces count only in the plain comparison.
    EXPECT_EQ(compare(cs, "\xB0\xA1", "\xB0\xA1  "), -1) << name;
    EXPECT_EQ(compare_sp(cs, "\xB0\xA1", "\xB0\xA1  "), 0) << name;
    EXPECT_EQ(hash(cs, "\xB0\xA1"), hash(cs, "\xB0\xA1  ")) << name;
  }
}

}  // namespace
