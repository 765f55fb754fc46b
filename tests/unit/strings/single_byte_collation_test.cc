// Orders and equalities of the single-byte collations, one table of cases
// per family: the simple latin1 collations, the language tables, binary and
// 8-bit binary, German phone-book, Czech and Thai.  Equal strings must also
// hash equally and give equal sort keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zq_charset.h"

namespace {

// One row of the ordering table. The expected sign is checked for (a, b) and, negated, for (b, a),
// so a pair needs only one row. The strings hold raw bytes in the code page of the named
// collation, not UTF-8, and a literal with an embedded zero byte would be cut there when converted
// to std::string.
struct OrderCase {
  const char *collation;
  std::string a;
  std::string b;
  int expected;  // sign of strnncollsp(a, b)
};

// Comparison functions promise only the sign of their result, so it is reduced to -1, 0 or 1
// before being tested against a table value.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// EXPECT_NE records an unknown name but does not stop the test, and the null pointer is still
// returned. The ordering test therefore asserts on the result again before using it.
const CHARSET_INFO *collation(const char *name) {
  const CHARSET_INFO *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

// Lengths are passed explicitly, so trailing spaces and tabs take part as real bytes. The result
// is the raw value; callers apply sign() to it.
int compare_sp(const CHARSET_INFO *cs, const std::string &a,
               const std::string &b) {
  return cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a.data()),
                               a.size(),
                               reinterpret_cast<const uchar *>(b.data()),
                               b.size(), false);
}

// hash_sort updates both seeds in place, so each call starts from the same fixed pair; otherwise
// the hashes of two strings could not be compared. Only the first accumulator is returned.
ulong hash(const CHARSET_INFO *cs, const std::string &s) {
  ulong nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, reinterpret_cast<const uchar *>(s.data()), s.size(),
                      &nr1, &nr2);
  return nr1;
}

// Sort key padded to the room of a string of len bytes, so that keys of
// strings of different lengths compare as the space-padding comparison.
std::string sort_key(const CHARSET_INFO *cs, const std::string &s,
                     size_t len) {
  // The buffer is sized for len characters rather than for s itself, because the padding flags
  // fill the key beyond the end of a shorter string.
  std::string key(cs->coll->strnxfrmlen(cs, len), '\0');
  // strnxfrm returns the number of key bytes it produced, and the resize below drops whatever part
  // of the buffer was not used.
  size_t n = cs->coll->strnxfrm(
      cs, reinterpret_cast<uchar *>(key.data()), key.size(),
      static_cast<uint>(len), reinterpret_cast<const uchar *>(s.data()),
      s.size(), ZQ_STRXFRM_PAD_WITH_SPACE | ZQ_STRXFRM_PAD_TO_MAXLEN);
  key.resize(n);
  return key;
}

// Bytes are given in the collation's own code page.
const OrderCase kCases[] = {
    // latin1_swedish_ci: case and accents fold; Swedish letters after Z.
    {"latin1_swedish_ci", "abc", "ABC", 0},
    {"latin1_swedish_ci", "\xE0", "A", 0},
    {"latin1_swedish_ci", "\xC4", "Z", 1},
    {"latin1_swedish_ci", "\xC4", "\xC6", 0},
    {"latin1_swedish_ci", "\xC5", "\xC4", -1},
    {"latin1_swedish_ci", "\xFC", "Y", 0},
    {"latin1_swedish_ci", "db1.t1", "DB1.T1", 0},
    {"latin1_swedish_ci", "a", "a ", 0},
    {"latin1_swedish_ci", "a", "a\t", 1},
    {"latin1_swedish_ci", "a", "b", -1},
    {"latin1_german1_ci", "\xE4", "a", 0},
    {"latin1_german1_ci", "\xDF", "s", 0},
    {"latin1_danish_ci", "\xC6", "Z", 1},
    {"latin1_danish_ci", "\xC6", "\xD8", -1},
    {"latin1_danish_ci", "\xD8", "\xC5", -1},
    {"latin1_spanish_ci", "\xF1", "n", 1},
    {"latin1_spanish_ci", "\xF1", "o", -1},
    {"latin1_general_ci", "\xE9", "E", 0},
    {"latin1_general_cs", "A", "a", -1},
    {"latin1_general_cs", "a", "B", -1},
    // Binary collations.
    {"binary", "a", "a ", -1},
    {"binary", "A", "a", -1},
    {"latin1_bin", "a", "a ", 0},
    {"latin1_bin", "a", "a\t", 1},
    {"latin1_bin", "A", "a", -1},
    // German phone-book order.
    {"latin1_german2_ci", "\xC4", "AE", 0},
    {"latin1_german2_ci", "\xDF", "SS", 0},
    {"latin1_german2_ci", "\xC4" "a", "Ad", 1},
    {"latin1_german2_ci", "\xFC" "ber", "ueber", 0},
    {"latin1_german2_ci", "\xC5", "a", 0},
    {"latin1_german2_ci", "Ab", "Ab  ", 0},
    // Language tables of other sets.
    {"latin2_hungarian_ci", "\xF6", "oz", 1},
    {"latin2_hungarian_ci", "\xF6", "\xF5", 0},
    {"latin2_croatian_ci", "\xE8", "cz", 1},
    {"latin2_croatian_ci", "\xE8", "d", -1},
    {"latin2_general_ci", "\xE8", "c", 0},
    {"cp1250_polish_ci", "\xB9", "az", 1},
    {"cp1250_polish_ci", "\xB9", "b", -1},
    {"cp1251_general_ci", "\xE0", "\xC0", 0},
    {"cp1251_general_ci", "\xB8", "\xE5", 0},
    {"cp1251_ukrainian_ci", "\xB4", "\xE3", 1},
    {"cp1251_ukrainian_ci", "\xB4", "\xE4", -1},
    {"cp1251_general_cs", "\xC0", "\xE0", -1},
    {"latin5_turkish_ci", "\xFD", "I", 0},
    {"latin5_turkish_ci", "i", "\xDD", 0},
    {"latin5_turkish_ci", "i", "I", 1},
    {"latin7_estonian_cs", "z", "s", 1},
    {"latin7_estonian_cs", "z", "t", -1},
    {"greek_general_ci", "\xDC", "\xC1", 0},
    {"koi8r_general_ci", "\xD1", "\xF1", 0},
    {"swe7_swedish_ci", "[", "Z", 1},
    {"ascii_general_ci", "Name", "NAME", 0},
    {"cp1257_lithuanian_ci", "y", "i", 0},
    // Czech: ch is one letter between h and i; caron letters follow theirs.
    {"latin2_czech_cs", "ch", "hz", 1},
    {"latin2_czech_cs", "ch", "i", -1},
    {"latin2_czech_cs", "Ch", "ch", 1},
    {"latin2_czech_cs", "\xE8", "cz", 1},
    {"latin2_czech_cs", "\xE1", "b", -1},
    {"latin2_czech_cs", "a", "\xE1", -1},
    {"latin2_czech_cs", "ab", "ab ", 0},
    {"latin2_czech_cs", "a", "a\t", 1},  // padded with spaces: a tab is less
    {"cp1250_czech_cs", "chata", "hrad", 1},
    {"cp1250_czech_cs", "chata", "ihned", -1},
    {"cp1250_czech_cs", "\xE8", "cz", 1},
    {"cp1250_czech_cs", "a", "A", -1},
    // Thai: a leading vowel sorts after its consonant; tone marks decide
    // last.
    {"tis620_thai_ci", "\xE4\xA1", "\xA2\xD2", -1},
    {"tis620_thai_ci", "\xA1", "\xA1\xE8", -1},
    {"tis620_thai_ci", "\xA1\xE8", "\xA1\xD2", -1},
    {"tis620_thai_ci", "abc", "ABC", 0},
    {"tis620_thai_ci", "a", "a\t", 1},
    {"tis620_thai_ci", "\xA1\xE8", "\xA1 ", 1},  // the mark decides after the padding
    {"tis620_bin", "\xE4\xA1", "\xA2\xD2", 1},
};

// The fixture holds no state; it exists so that the rows of kCases can be fed in as parameters,
// each becoming a test of its own.
class SingleByteOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SingleByteOrderTest, ComparesHashesAndSortsConsistently) {
  const OrderCase &c = GetParam();
  const CHARSET_INFO *cs = collation(c.collation);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(sign(compare_sp(cs, c.a, c.b)), c.expected);
  // The swapped call catches a comparison that treats its two sides differently, for example one
  // that pads only the first argument.
  EXPECT_EQ(sign(compare_sp(cs, c.b, c.a)), -c.expected);
  // Rows expected to be equal go on to the hash check, and unequal rows to the sort key check.
  // Unequal strings may legally share a hash value, so nothing is asserted about their hashes.
  if (c.expected == 0) {
    EXPECT_EQ(hash(cs, c.a), hash(cs, c.b));
  } else {
    // Both keys must be built for the same length, that of the longer string. For "a" against
    // "a\t" it is 2, so the key of "a" gets one padding space, which outweighs the tab and gives
    // the expected 1.
    size_t len = std::max(c.a.size(), c.b.size());
    // std::string::compare orders chars as unsigned bytes, as memcmp does, so key bytes from 0x80
    // up sort above the lower ones.
    EXPECT_EQ(sign(sort_key(cs, c.a, len).compare(sort_key(cs, c.b, len))),
              c.expected)
        << "sort keys";
  }
}

INSTANTIATE_TEST_SUITE_P(Families, SingleByteOrderTest,
                         ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                           // Test names must be unique, and many rows share a collation, so the
                           // row index is appended: the first row becomes latin1_swedish_ci_0.
                           // Inserting a row in the middle renumbers the tests after it.
                           return std::string(info.param.collation) + "_" +
                                  std::to_string(info.index);
                         });

// The weight table of latin1_swedish_ci decides every name comparison and
// the table-exclusion hash, so it is checked whole: runs of bytes and the
// weight of each run's first byte (a run weighs as one value, or counts up
// from it when "counts" is set).
TEST(SingleByteCollation, Latin1SwedishWeightTable) {
  // Both ends of a run are inclusive. With counts set, 0x61 to 0x7A starting at 0x41 gives 0x7A
  // the weight 0x41 + 0x19 = 0x5A; without it, 0xC0 to 0xC3 all weigh 0x41.
  const struct {
    uint from, to, weight;
    bool counts;
  } runs[] = {
      {0x00, 0x60, 0x00, true}, {0x61, 0x7A, 0x41, true},
      {0x7B, 0xBF, 0x7B, true}, {0xC0, 0xC3, 0x41, false},
      {0xC4, 0xC4, 0x5C, false}, {0xC5, 0xC5, 0x5B, false},
      {0xC6, 0xC6, 0x5C, false}, {0xC7, 0xC7, 0x43, false},
      {0xC8, 0xCB, 0x45, false}, {0xCC, 0xCF, 0x49, false},
      {0xD0, 0xD0, 0x44, false}, {0xD1, 0xD1, 0x4E, false},
      {0xD2, 0xD5, 0x4F, false}, {0xD6, 0xD6, 0x5D, false},
      {0xD7, 0xD7, 0xD7, false}, {0xD8, 0xD8, 0xD8, false},
      {0xD9, 0xDB, 0x55, false}, {0xDC, 0xDD, 0x59, false},
      {0xDE, 0xDE, 0xDE, false}, {0xDF, 0xDF, 0xDF, false},
      {0xE0, 0xE3, 0x41, false}, {0xE4, 0xE4, 0x5C, false},
      {0xE5, 0xE5, 0x5B, false}, {0xE6, 0xE6, 0x5C, false},
      {0xE7, 0xE7, 0x43, false}, {0xE8, 0xEB, 0x45, false},
      {0xEC, 0xEF, 0x49, false}, {0xF0, 0xF0, 0x44, false},
      {0xF1, 0xF1, 0x4E, false}, {0xF2, 0xF5, 0x4F, false},
      {0xF6, 0xF6, 0x5D, false}, {0xF7, 0xF7, 0xF7, false},
      {0xF8, 0xF8, 0xD8, false}, {0xF9, 0xFB, 0x55, false},
      {0xFC, 0xFD, 0x59, false}, {0xFE, 0xFE, 0xDE, false},
      {0xFF, 0xFF, 0xFF, false},
  };
  // Counts the bytes visited, so that a run left out of the table shows up as a total below 256
  // and a run listed twice as a total above it.
  uint covered = 0;
  // The byte counter is a uint because the last run ends at 0xFF: a one-byte counter would wrap to
  // 0 and never pass r.to.
  for (const auto &r : runs)
    for (uint b = r.from; b <= r.to; b++, covered++)
      EXPECT_EQ(zq_charset_latin1.sort_order[b], r.counts ? r.weight + (b - r.from) : r.weight)
          << std::hex << "byte " << b;
  EXPECT_EQ(covered, 256u);
}

// Contrasts strnncoll with the padding comparison used by the ordering table: there "a" and "a "
// are equal in latin1_swedish_ci, here the shorter string sorts first.
TEST(SingleByteCollation, TrailingSpacesCountOnlyWithoutSp) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  auto coll = [cs](const char *a, const char *b, bool prefix) {
    return sign(cs->coll->strnncoll(
        cs, reinterpret_cast<const uchar *>(a), strlen(a),
        reinterpret_cast<const uchar *>(b), strlen(b), prefix));
  };
  EXPECT_EQ(coll("a", "a ", false), -1);
  EXPECT_EQ(coll("ABC", "abc", false), 0);
  // With the prefix flag set, a longer first string matches once the whole second string has been
  // matched. The flag is one-sided: in the next check the first string is the shorter one and
  // still compares less.
  EXPECT_EQ(coll("abcd", "ABC", true), 0);
  EXPECT_EQ(coll("ab", "abc", true), -1);
  // The hash has to agree with the padding comparison, or strings that compare equal could land in
  // different hash buckets. The binary collation tells "a" from "a " when comparing, and here its
  // hash does too.
  EXPECT_EQ(hash(cs, "a"), hash(cs, "a   "));
  EXPECT_NE(hash(&zq_charset_bin, "a"), hash(&zq_charset_bin, "a "));
}

TEST(SingleByteCollation, NameComparisonIsByteWiseUpperCase) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  EXPECT_EQ(zq_strcasecmp(cs, "vexdb.General_Log", "VEXDB.general_log"), 0);
  EXPECT_LT(zq_strcasecmp(cs, "abc", "abd"), 0);
  EXPECT_GT(zq_strcasecmp(cs, "abc", "ab"), 0);
  // Case folding reaches beyond ASCII: 0xE4 and 0xC4 are the small and capital forms of one latin1
  // letter. The binary set below folds nothing, not even ASCII.
  EXPECT_EQ(zq_strcasecmp(cs, "\xE4", "\xC4"), 0);
  EXPECT_NE(zq_strcasecmp(&zq_charset_bin, "a", "A"), 0);
}

// A result of 0 is a match, and mismatches come in two kinds. "abc" against "a%d" gives -1, where
// the text runs out while looking for what follows the percent sign; a plain mismatch such as
// "abc" against "abd" gives 1, and so does "ab" against "abc". The C literal "a\\%c" is the
// pattern a\%c, whose escaped percent matches only a real percent sign.
TEST(SingleByteCollation, LikeMatching) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  const struct {
    const char *str, *pattern;
    int expected;
  } cases[] = {
      {"abc", "abc", 0},   {"ABC", "abc", 0},  {"abc", "a_c", 0},
      {"abc", "a%", 0},    {"abc", "%c", 0},   {"abc", "%b%", 0},
      {"abc", "a%d", -1},  {"abc", "abd", 1},  {"ab", "abc", 1},
      {"a%c", "a\\%c", 0}, {"abc", "a\\%c", 1}, {"", "%", 0},
      {"abc", "____", 1},  {"\xE0x", "A_", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zq_wildcmp(cs, c.str, c.str + strlen(c.str), c.pattern,
                         c.pattern + strlen(c.pattern), '\\', '_', '%'),
              c.expected)
        << c.str << " LIKE " << c.pattern;
  // Under the binary collation, letters of different case do not match. The end pointers are start
  // + 3, which leaves out the terminating zero of the arrays.
  const char upper[] = "ABC", lower[] = "abc";
  EXPECT_EQ(zq_wildcmp(&zq_charset_latin1_bin, upper, upper + 3, lower,
                       lower + 3, '\\', '_', '%'),
            1);
}

// like_range turns a pattern into the lowest and highest strings that can match it. The buffers
// are filled to their full size and not zero-terminated, so the checks look at single bytes or
// pass an explicit length.
TEST(SingleByteCollation, LikeRange) {
  const CHARSET_INFO *cs = get_charset_by_name("latin1_swedish_ci", 0);
  char min[8], max[8];
  size_t min_len, max_len;
  cs->coll->like_range(cs, "ab%", 3, '\\', '_', '%', sizeof(min), min, max,
                       &min_len, &max_len);
  // After the literal prefix "ab", min continues with the smallest byte and max with the
  // collation's highest-sorting character up to its last position. Both lengths are then the full
  // 8 bytes.
  EXPECT_EQ(std::string(min, 2), "ab");
  EXPECT_EQ(min[2], '\0');
  EXPECT_EQ(static_cast<uchar>(max[7]), cs->max_sort_char);
  EXPECT_EQ(min_len, sizeof(min));
  EXPECT_EQ(max_len, sizeof(min));

  cs->coll->like_range(cs, "a_", 2, '\\', '_', '%', sizeof(min), min, max,
                       &min_len, &max_len);
  // Without a percent sign the lower bound keeps the pattern's length of 2. The underscore becomes
  // the smallest byte at index 1, and the positions after the pattern are filled with spaces.
  EXPECT_EQ(min_len, 2u);
  EXPECT_EQ(min[1], '\0');
  EXPECT_EQ(min[5], ' ');
}

// instr returns 0 when nothing is found. For a real match the second entry of m holds its start
// and end offsets: "WORLD" is found without regard to case at 6 and ends at 11, one past its last
// byte. An empty needle is found at once, with the return value 1 and only the first entry
// checked.
TEST(SingleByteCollation, SubstringSearch) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  ZQ_MATCH m[2];
  EXPECT_EQ(cs->coll->instr(cs, "Hello World", 11, "WORLD", 5, m, 2), 2u);
  EXPECT_EQ(m[1].beg, 6u);
  EXPECT_EQ(m[1].end, 11u);
  EXPECT_EQ(cs->coll->instr(cs, "Hello", 5, "xyz", 3, m, 2), 0u);
  EXPECT_EQ(cs->coll->instr(cs, "Hello", 5, "", 0, m, 2), 1u);
  EXPECT_EQ(m[0].end, 0u);
}

TEST(SingleByteSet, WellFormedLengthAndCase) {
  const CHARSET_INFO *ascii = collation("ascii_general_ci");
  int error = 0;
  const char text[] = "ab\xC3z";
  // 0xC3 is not an ASCII byte, so the well-formed part stops after "ab" and error is set, although
  // the limit of 10 characters was not reached.
  EXPECT_EQ(ascii->cset->well_formed_len(ascii, text, text + 4, 10, &error),
            2u);
  EXPECT_EQ(error, 1);
  // In latin1 the same bytes are valid, so the limit of 3 characters ends the scan instead. The
  // error variable still holds 1 from the call above, so this also checks that a successful call
  // clears it.
  EXPECT_EQ(zq_charset_latin1.cset->well_formed_len(&zq_charset_latin1, text,
                                                    text + 4, 3, &error),
            3u);
  EXPECT_EQ(error, 0);

  // The literal is split after \xDF because the following e is a hex digit and would be read as
  // part of the escape. It must be an array, since the case functions rewrite the string in place.
  char s[] = "Stra\xDF" "e \xE4";
  zq_caseup_str(&zq_charset_latin1, s);
  // 0xDF stays as it is, since latin1 has no one-byte capital for it, while 0xE4 becomes 0xC4.
  // Lowering the result then restores the original letters apart from the initial S.
  EXPECT_STREQ(s, "STRA\xDF" "E \xC4");
  zq_casedn_str(&zq_charset_latin1, s);
  EXPECT_STREQ(s, "stra\xDF" "e \xE4");
  char b[] = "MiXed";
  zq_casedn_str(&zq_charset_bin, b);
  EXPECT_STREQ(b, "MiXed");
  // lengthsp gives the length without trailing spaces, except in the binary set, where spaces are
  // data. This matches the ordering table, where "a" and "a " differ only under binary.
  EXPECT_EQ(zq_charset_bin.cset->lengthsp(&zq_charset_bin, "a  ", 3), 3u);
  EXPECT_EQ(zq_charset_latin1.cset->lengthsp(&zq_charset_latin1, "a  ", 3),
            1u);
}

// Byte 0x80 maps to the euro sign, U+20AC, as in Windows-1252, and 0x81, which has no character
// there, maps to the code point of the same value.
TEST(SingleByteSet, Latin1DecodesEuroAndOpenPositions) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  const uchar b80 = 0x80, b81 = 0x81;
  zq_wc_t wc;
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &b80, &b80 + 1), 1);
  EXPECT_EQ(wc, 0x20ACu);
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &b81, &b81 + 1), 1);
  EXPECT_EQ(wc, 0x81u);
  uchar out;
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x20AC, &out, &out + 1), 1);
  EXPECT_EQ(out, 0x80);
  // A character with no byte in the set yields CS_ILSEQ. An empty buffer yields CS_TOOSMALL in
  // either direction, even for a character that could be converted.
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x4E2D, &out, &out + 1), CS_ILSEQ);
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x41, &out, &out), CS_TOOSMALL);
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &b80, &b80), CS_TOOSMALL);
}

TEST(SingleByteSet, NumberParsing) {
  const CHARSET_INFO *cs = &zq_charset_latin1;
  char *end;
  int err;
  const char *t = "  -123xyz";
  EXPECT_EQ(cs->cset->strntol(cs, t, strlen(t), 10, &end, &err), -123);
  EXPECT_EQ(err, 0);
  // Two spaces, the sign and three digits make 6 bytes, so end points at the x: leading blanks are
  // skipped and parsing stops at the first non-digit without an error.
  EXPECT_EQ(end, t + 6);
  t = "ff";
  EXPECT_EQ(cs->cset->strntoul(cs, t, 2, 16, &end, &err), 255u);
  // Twenty nines do not fit in 64 bits, so the result is clamped to the largest signed value and
  // ERANGE is reported.
  t = "99999999999999999999";
  EXPECT_EQ(cs->cset->strntoll(cs, t, strlen(t), 10, &end, &err),
            static_cast<longlong>(0x7FFFFFFFFFFFFFFF));
  EXPECT_EQ(err, ERANGE);
  // With no digits at all the error is EDOM, and end stays at the start of the text, so a caller
  // can see that nothing was consumed.
  t = "x";
  cs->cset->strntoull(cs, t, 1, 10, &end, &err);
  EXPECT_EQ(err, EDOM);
  EXPECT_EQ(end, t);

  // Fractions are rounded to the nearest integer after the exponent is applied: 1234e-2 is 12.34
  // and gives 12, 0.00049e3 is 0.49 and gives 0, and 12.5 goes up to 13. A negative result comes
  // back as the unsigned image of the signed value, hence the cast of -8. Out of range input is
  // clamped, to 0 for -1 read as unsigned and to the maximum for 2^64.
  const struct {
    const char *text;
    int unsigned_flag;
    ulonglong value;
    int error;
  } rounding[] = {
      {"12.5", 1, 13, 0},        {"12.4", 1, 12, 0},
      {"1.5e2", 1, 150, 0},      {"1234e-2", 1, 12, 0},
      {"-7.6", 0, static_cast<ulonglong>(-8LL), 0},
      {"-1", 1, 0, ERANGE},      {"18446744073709551616", 1, ~0ULL, ERANGE},
      {"0.00049e3", 1, 0, 0},    {"abc", 1, 0, EDOM},
  };
  for (const auto &r : rounding) {
    // Starts at a value that no row expects, so a call that fails to store an error code cannot
    // pass as success.
    int e = -1;
    EXPECT_EQ(cs->cset->strntoull10rnd(cs, r.text, strlen(r.text),
                                       r.unsigned_flag, &end, &e),
              r.value)
        << r.text;
    EXPECT_EQ(e, r.error) << r.text;
  }
  char buf[32];
  // With radix -10 the value is printed with its minus sign. The return value is the number of
  // characters written, and the string below is built from exactly that many, so it does not rely
  // on a terminating zero.
  EXPECT_EQ(cs->cset->longlong10_to_str(cs, buf, sizeof(buf), -10, -42), 3u);
  EXPECT_EQ(std::string(buf, 3), "-42");
}

}  // namespace
