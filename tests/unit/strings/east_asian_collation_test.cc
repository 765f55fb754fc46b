// Collations of the East Asian sets: big5 folds ASCII case and orders
// two-byte characters by code, gbk and gb18030 order Chinese characters by
// pinyin (gb18030 also folds the case of other letters and weighs FE39FE39
// above everything), the simple collations weigh bytes, the binary ones
// compare bytes.  Equal strings hash equally; sort keys order as the
// comparison does; LIKE counts whole characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "east_asian_hex.h"
#include "collation_test_util.h"
#include "zq_charset.h"

using collation_test::compare;
using collation_test::compare_sp;
using collation_test::hash;
using collation_test::sign;
using collation_test::sort_key;

namespace {

// The pointer borrows the storage of s, so pass a named string that outlives the call rather than
// a temporary.
const uchar *u(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

// Both expected signs are for (a, b) and must be exactly -1, 0 or 1, because compare and
// compare_sp reduce the collation's result to these before the test checks it.
struct OrderCase {
  const char *collation;
  const char *a;  // hex
  const char *b;
  int cmp;        // sign of strnncoll(a, b)
  // Differs from cmp where the shorter string is a prefix of the longer, since it is then weighed
  // as if filled up with spaces. "61 09" against "61" gives 1 by length, but -1 here because the
  // tab 09 sorts below the space 20.
  int cmpsp;      // sign of strnncollsp(a, b)
};

// 啊 B0A1 (a), 八 B0CB (ba), 中 D6D0 (zhong), 丂 8140 (kao) in gbk and
// gb18030; 㐀 8139EE39 (qiu) and 𠀀 95328236 (he) in gb18030.
const OrderCase kOrders[] = {
    {"big5_chinese_ci", "61", "41", 0, 0},
    {"big5_chinese_ci", "61 62 63", "41 42 43 20 20", -1, 0},
    {"big5_chinese_ci", "A4 40", "A4 41", -1, -1},
    {"big5_chinese_ci", "A4 61", "A4 41", 1, 1},
    {"big5_chinese_ci", "A4 40", "7A", 1, 1},
    {"big5_chinese_ci", "61 09", "61", 1, -1},
    {"big5_bin", "61", "41", 1, 1},
    {"big5_bin", "61 20", "61", 1, 0},
    {"gbk_chinese_ci", "B0 A1", "B0 CB", -1, -1},
    {"gbk_chinese_ci", "B0 CB", "81 40", -1, -1},
    {"gbk_chinese_ci", "81 40", "D6 D0", -1, -1},
    {"gbk_chinese_ci", "A1 A1", "B0 A1", -1, -1},
    {"gbk_chinese_ci", "B0 A1", "7A", 1, 1},
    {"gbk_chinese_ci", "61 D6 D0", "41 D6 D0 20", -1, 0},
    {"gbk_bin", "D6 D0", "81 40", 1, 1},
    {"gb18030_chinese_ci", "B0 A1", "B0 CB", -1, -1},
    {"gb18030_chinese_ci", "B0 CB", "95 32 82 36", -1, -1},
    {"gb18030_chinese_ci", "95 32 82 36", "81 40", -1, -1},
    {"gb18030_chinese_ci", "81 40", "81 39 EE 39", -1, -1},
    {"gb18030_chinese_ci", "81 39 EE 39", "D6 D0", -1, -1},
    {"gb18030_chinese_ci", "A3 C1", "A3 E1", 0, 0},
    {"gb18030_chinese_ci", "A8 A4", "81 30 86 38", 0, 0},
    {"gb18030_chinese_ci", "81 30 CB 39", "A6 B2", 0, 0},
    {"gb18030_chinese_ci", "61", "41", 0, 0},
    {"gb18030_chinese_ci", "D6 D0", "7A", 1, 1},
    {"gb18030_chinese_ci", "FE 39 FE 39", "E3 32 9A 35", 1, 1},
    {"gb18030_chinese_ci", "FE 39 FE 39", "D6 D0", 1, 1},
    {"gb18030_chinese_ci", "FE 39 FE 39", "FE FE", 1, 1},
    {"gb18030_chinese_ci", "FE 39 FE 39", "FE 39 FE 38", 1, 1},
    {"gb18030_bin", "A3 C1", "A3 E1", -1, -1},
    {"sjis_japanese_ci", "61", "41", 0, 0},
    {"sjis_japanese_ci", "88 9F", "88 A0", -1, -1},
    {"sjis_japanese_ci", "A1", "81 40", -1, -1},
    {"cp932_japanese_ci", "81 5C 61", "81 5C 41", 0, 0},
    {"ujis_japanese_ci", "61 A4 A2", "41 A4 A2", 0, 0},
    {"ujis_japanese_ci", "8F A2 AF", "A4 A2", -1, -1},
    {"eucjpms_japanese_ci", "B0 A1", "B0 A2", -1, -1},
    {"euckr_korean_ci", "B0 A1 62", "B0 A1 42 20", -1, 0},
    {"gb2312_chinese_ci", "B0 A1", "61", 1, 1},
    {"ujis_bin", "61", "41", 1, 1},
};

TEST(EastAsianCollation, OrderAndEquality) {
  for (const OrderCase &c : kOrders) {
    const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
    ASSERT_NE(cs, nullptr) << c.collation;
    const std::string a = bytes(c.a), b = bytes(c.b);
    EXPECT_EQ(compare(cs, a, b), c.cmp) << c.collation << " " << c.a << " <> " << c.b;
    // Swapping the arguments must negate the sign, so a row states one direction and covers both.
    EXPECT_EQ(compare(cs, b, a), -c.cmp) << c.collation << " " << c.b << " <> " << c.a;
    EXPECT_EQ(compare_sp(cs, a, b), c.cmpsp) << c.collation << " sp " << c.a << " <> " << c.b;
    // The hash has to follow the comparison that ignores trailing spaces, not the plain one: "61
    // 20" and "61" in big5_bin have cmp 1 but cmpsp 0 and must still hash alike. Both accumulators
    // are compared.
    if (c.cmpsp == 0) {
      EXPECT_EQ(hash(cs, a), hash(cs, b)) << c.collation << " hash " << c.a << " = " << c.b;
    }
    // The keys are built without padding, so they are held against cmp and not cmpsp: "61 09" must
    // give a greater key than "61". Rows with a space in either string, or with cmp 0, get no key
    // check.
    if (c.cmp != 0 && a.find(' ') == std::string::npos && b.find(' ') == std::string::npos) {
      EXPECT_EQ(sign(sort_key(cs, a).compare(sort_key(cs, b))), c.cmp) << c.collation << " key " << c.a << " <> " << c.b;
    }
  }
}

// Descending keys invert the order; reversed keys keep each weight whole.
TEST(EastAsianCollation, SortKeyFlags) {
  const CHARSET_INFO *cs = get_charset_by_name("gbk_chinese_ci", 0);
  // One character against two: b is three bytes long but yields two weights, which is why the
  // calls below ask for 2.
  const std::string a = bytes("B0 A1"), b = bytes("B0 CB 41");
  uchar ka[8], kb[8];
  const size_t la = cs->coll->strnxfrm(cs, ka, sizeof(ka), 2, u(a), a.size(), ZQ_STRXFRM_DESC_LEVEL1);
  const size_t lb = cs->coll->strnxfrm(cs, kb, sizeof(kb), 2, u(b), b.size(), ZQ_STRXFRM_DESC_LEVEL1);
  // B0 A1 sorts before B0 CB in ascending order, so its descending key must be the greater. Only
  // the length common to both keys is compared, which keeps memcmp within the bytes written.
  EXPECT_GT(memcmp(ka, kb, std::min(la, lb)), 0);
  // From here kb holds the reversed key of b and ka its plain key; the descending keys are
  // overwritten.
  const size_t lr = cs->coll->strnxfrm(cs, kb, sizeof(kb), 2, u(b), b.size(), ZQ_STRXFRM_REVERSE_LEVEL1);
  const size_t lf = cs->coll->strnxfrm(cs, ka, sizeof(ka), 2, u(b), b.size(), 0);
  // Two characters at two bytes a weight make 4. These assertions stop the test before the
  // comparisons below could read bytes left from the earlier keys.
  ASSERT_EQ(lr, 4u);
  ASSERT_EQ(lf, 4u);
  // The weights change places but the two bytes inside each stay in order: bytes 0-1 of the
  // reversed key are bytes 2-3 of the plain one, and the other way round.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(kb), 2), std::string(reinterpret_cast<char *>(ka) + 2, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(kb) + 2, 2), std::string(reinterpret_cast<char *>(ka), 2));
  // One character with four weights requested leaves three to pad, each the two-byte weight 00 20,
  // so the key is 2 + 3 * 2 = 8 bytes and fills ka exactly.
  const size_t lp = cs->coll->strnxfrm(cs, ka, sizeof(ka), 4, u(a), a.size(), ZQ_STRXFRM_PAD_WITH_SPACE);
  ASSERT_EQ(lp, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ka) + 2, 6), bytes("00 20 00 20 00 20"));
}

TEST(EastAsianCollation, PrefixComparison) {
  const CHARSET_INFO *cs = get_charset_by_name("gbk_chinese_ci", 0);
  const std::string s = bytes("B0 A1 B0 CB"), t = bytes("B0 A1");
  // With the last argument set, the comparison stops at the end of the second string, so s equals
  // its own prefix t. This is not symmetric: with t first, the shorter string is still less.
  EXPECT_EQ(cs->coll->strnncoll(cs, u(s), s.size(), u(t), t.size(), 1), 0);
  EXPECT_LT(cs->coll->strnncoll(cs, u(t), t.size(), u(s), s.size(), 1), 0);
  EXPECT_GT(cs->coll->strnncoll(cs, u(s), s.size(), u(t), t.size(), 0), 0);
}

// Every two-byte gbk form has its own weight: no two characters compare
// equal.
TEST(EastAsianCollation, GbkWeightsAreDistinct) {
  const CHARSET_INFO *cs = get_charset_by_name("gbk_chinese_ci", 0);
  std::vector<std::string> keys;
  // Leads 81-FE and trails 40-FE without 7F give 126 * 190 = 23940 keys, whether or not a
  // character is assigned to the code.
  for (uint lead = 0x81; lead <= 0xFE; lead++)
    for (uint trail = 0x40; trail <= 0xFE; trail++)
      if (trail != 0x7F) keys.push_back(sort_key(cs, {static_cast<char>(lead), static_cast<char>(trail)}));
  // Sorting puts equal keys side by side, so looking at neighbours is enough to find a duplicate.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// Pinyin order: by the letters of the reading, then by tone (the neutral
// tone last): a, ai, ba1, ba3, ba4, ma1, ma2, ma3, ma4, ma, zhong, zuo.
TEST(EastAsianCollation, ChineseCharactersInPinyinOrder) {
  // The order of the entries is the expectation itself: a new character must go in at its place in
  // the reading order, not at the end.
  const char *const kAscending[] = {"B0 A1", "B0 AE", "B0 CB", "B0 D1", "B0 D6", "C2 E8",
                                    "C2 E9", "C2 ED", "C2 EE", "C2 F0", "D6 D0", "D7 F6"};
  for (const char *name : {"gbk_chinese_ci", "gb18030_chinese_ci"}) {
    const CHARSET_INFO *cs = get_charset_by_name(name, 0);
    // Starts at 1 because each entry is compared with the one before it.
    for (size_t i = 1; i < std::size(kAscending); i++)
      EXPECT_EQ(compare(cs, bytes(kAscending[i - 1]), bytes(kAscending[i])), -1)
          << name << " " << kAscending[i - 1] << " < " << kAscending[i];
  }
}

// The two strings of a row must be equal under compare_sp, though their bytes and even their
// lengths may differ. The gb18030_chinese_ci row pairs 5 bytes with 8, through a four-byte capital
// and a trailing space.
struct HashCase {
  const char *collation;
  const char *a;
  const char *b;
};

const HashCase kEqualHashes[] = {
    {"big5_chinese_ci", "61 62 A4 40", "41 42 A4 40 20 20"},
    {"gbk_chinese_ci", "D6 D0 61", "D6 D0 41"},
    {"gb18030_chinese_ci", "A3 E1 A8 A4 61", "A3 C1 81 30 86 38 41 20"},
    {"gb18030_bin", "81 30 81 30", "81 30 81 30 20"},
    {"sjis_japanese_ci", "95 5C 61", "95 5C 41"},
    {"cp932_bin", "81 5C", "81 5C 20 20 20"},
    {"ujis_japanese_ci", "8F A2 AF 61", "8F A2 AF 41"},
    {"euckr_korean_ci", "B0 A1 7A", "B0 A1 5A"},
};

TEST(EastAsianCollation, EqualStringsHashEqually) {
  for (const HashCase &c : kEqualHashes) {
    const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
    const std::string a = bytes(c.a), b = bytes(c.b);
    // Checks the row's own premise first: equal hashes are required only of strings this
    // comparison calls equal.
    EXPECT_EQ(compare_sp(cs, a, b), 0) << c.collation << " " << c.a;
    EXPECT_EQ(hash(cs, a), hash(cs, b)) << c.collation << " " << c.a;
  }
}

// A result of 0 is a match and anything else is none. In the rows below, a failed pattern that
// starts with % gives -1 and one without % gives 1.
struct LikeCase {
  const char *collation;
  const char *str;
  const char *pattern;
  int result;
};

// In the patterns 25 is %, 5F is _ and 5C is the escape. "A4 40 61" against "5F 41" appears for
// both big5 collations, matching only where case is folded.
const LikeCase kLikes[] = {
    {"sjis_japanese_ci", "95 5C", "5F", 0},        // _ takes the whole character
    {"sjis_japanese_ci", "95 5C", "5F 5F", 1},
    {"sjis_japanese_ci", "41 95 5C", "25 5C 5C", -1},  // no backslash after the lead byte
    {"big5_chinese_ci", "A4 40 61", "5F 41", 0},
    {"big5_chinese_ci", "A4 61", "25 61", -1},      // 61 is a trail byte here
    {"big5_bin", "A4 40 61", "5F 41", 1},
    {"gbk_chinese_ci", "41 42 D6 D0", "61 25", 0},
    {"gb18030_chinese_ci", "81 30 81 30 41", "5F 61", 0},
    {"gb18030_chinese_ci", "A3 C1", "A3 E1", 0},
    {"ujis_japanese_ci", "8F A2 AF 8E A1", "5F 5F", 0},
    {"euckr_bin", "B0 41", "25 41", -1},
    {"euckr_bin", "61", "25 5F 5F", -1},
};

TEST(EastAsianCollation, LikeMatchesWholeCharacters) {
  for (const LikeCase &c : kLikes) {
    const CHARSET_INFO *cs = get_charset_by_name(c.collation, 0);
    const std::string s = bytes(c.str), w = bytes(c.pattern);
    // The exact value is compared, so a change that turns -1 into 1 fails here although both mean
    // no match.
    EXPECT_EQ(zq_wildcmp(cs, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(), '\\', '_', '%'),
              c.result)
        << c.collation << " " << c.str << " LIKE " << c.pattern;
  }
}

TEST(EastAsianCollation, InstrFindsCharactersNotTrailBytes) {
  const CHARSET_INFO *cs = get_charset_by_name("big5_chinese_ci", 0);
  // The first 61 is the second byte of A4 61 and the other is the letter a, so the capital A must
  // be found at byte 2, not at 1.
  const std::string hay = bytes("A4 61 61"), needle = "A";
  ZQ_MATCH m[2];
  ASSERT_EQ(cs->coll->instr(cs, hay.data(), hay.size(), needle.data(), needle.size(), m, 2), 2u);
  // On success m[0] describes the text before the match and m[1] the match itself; beg and end are
  // byte offsets while mb_len counts characters. Here two bytes, one character, come before the
  // match.
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 1u);
  EXPECT_EQ(m[1].beg, 2u);
  EXPECT_EQ(m[1].end, 3u);
  const std::string only_trail = bytes("A4 61");
  EXPECT_EQ(cs->coll->instr(cs, only_trail.data(), only_trail.size(), needle.data(), needle.size(), m, 2), 0u);
  // gb18030: the capital A with grave (four bytes) is found as the small
  // one (two bytes).
  const CHARSET_INFO *gb = get_charset_by_name("gb18030_chinese_ci", 0);
  // The match ends where the text's characters end, not at its start plus the needle's length: the
  // needle has 5 bytes, but it matches the 3 bytes A8 A4 42, from 1 to 4.
  const std::string text = bytes("41 A8 A4 42"), capital = bytes("81 30 86 38 62");
  ASSERT_EQ(gb->coll->instr(gb, text.data(), text.size(), capital.data(), capital.size(), m, 2), 2u);
  EXPECT_EQ(m[1].beg, 1u);
  EXPECT_EQ(m[1].end, 4u);
  EXPECT_EQ(m[1].mb_len, 2u);
}

TEST(EastAsianCollation, CaseInsensitiveNameComparison) {
  const CHARSET_INFO *cs = get_charset_by_name("sjis_japanese_ci", 0);
  EXPECT_EQ(zq_strcasecmp(cs, "abc\x95\x5c", "ABC\x95\x5c"), 0);
  // 61 and 41 are second bytes here, so they must not be folded as the letters a and A.
  EXPECT_NE(zq_strcasecmp(cs, "\x83\x61", "\x83\x41"), 0);
  const CHARSET_INFO *bin = get_charset_by_name("sjis_bin", 0);
  EXPECT_NE(zq_strcasecmp(bin, "abc", "ABC"), 0);
}

TEST(EastAsianCollation, LikeRangeKeepsCharactersWhole) {
  const CHARSET_INFO *cs = get_charset_by_name("gbk_chinese_ci", 0);
  const std::string pattern = bytes("D6 D0 25");
  char mn[8], mx[8];
  size_t mnl, mxl;
  cs->coll->like_range(cs, pattern.data(), pattern.size(), '\\', '_', '%', sizeof(mn), mn, mx, &mnl, &mxl);
  EXPECT_EQ(std::string(mn, 2), bytes("D6 D0"));
  // After the literal character the upper bound is filled with whole FE FE pairs, three of them in
  // the 8-byte buffer, while the lower bound goes on with zero bytes.
  EXPECT_EQ(std::string(mx, 4), bytes("D6 D0 FE FE"));
  EXPECT_EQ(mn[2], '\0');
  EXPECT_EQ(mxl, sizeof(mx));
}

}  // namespace
