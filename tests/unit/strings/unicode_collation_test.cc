/*
  The general and binary collations of the Unicode sets: equalities and
  orders, trailing spaces, equal hashes for equal strings, sort keys in
  collation order, LIKE matching and case-insensitive name comparison.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode_records.h"
#include "zq_printf.h"

namespace {

// Runs collation handlers of the Unicode sets through their CHARSET_INFO, mostly from tables of
// inputs and expected results. Test texts are written in UTF-8; in() re-encodes them where a test
// covers wider sets, and sign() makes results comparable. strnncollsp() acts as the reference:
// strings it finds equal must hash alike through hash_of(), and padded sort keys must order as it
// does. The pointer from u() lies inside the string, so that string must outlive the call; a
// temporary made from a literal lasts until the full expression ends.
const uchar *u(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

// memcmp() promises only the sign of its result, not its size, so results are reduced to -1, 0 or
// 1 before an exact check.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Both strings of a pair must start from the same two seeds, or equal strings would give different
// values. Only the first accumulator is returned.
ulong hash_of(const CHARSET_INFO *cs, const std::string &s) {
  ulong nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, u(s), s.size(), &nr1, &nr2);
  return nr1;
}

// Text in UTF-8 re-encoded in the character set of cs.
std::string in(const CHARSET_INFO *cs, const std::string &utf8) {
  // The four-byte set is the source so that characters outside the BMP can be decoded too.
  const CHARSET_INFO *from = &zq_charset_utf8mb4_bin;
  std::string out;
  const uchar *p = u(utf8), *e = p + utf8.size();
  while (p < e) {
    zq_wc_t wc;
    const int n = from->cset->mb_wc(from, &wc, p, e);
    if (n <= 0) return utf8 + "?";  // not valid UTF-8: the case is wrong
    uchar buf[4];
    const int m = cs->cset->wc_mb(cs, wc, buf, buf + 4);
    // A code point the set cannot encode adds nothing, so U+1F600 becomes an empty string in ucs2.
    // SortKeysFollowTheOrder relies on this to find the texts it skips.
    out.append(reinterpret_cast<char *>(buf), m > 0 ? static_cast<size_t>(m) : 0);
    p += n;
  }
  return out;
}

struct Order {
  const CHARSET_INFO *cs;
  std::string a, b;  // UTF-8
  // Here the shorter string counts as padded with spaces, so "abc" equals "abc  ", while the plain
  // comparison puts it first. A tab (09) is below a space (20), hence "abc\t" against "abc" gives
  // -1 here but 1 in the plain comparison.
  int space_insensitive;  // sign of strnncollsp(a, b)
  int plain;              // sign of strnncoll(a, b)
};

// The UTF-8 bytes of U+00DF, U+00E0, U+1F600, U+1F499 and U+00FF. The two four-byte ones lie
// outside the BMP, which utf8 and ucs2 cannot encode.
const std::string kSharpS = "\xC3\x9F", kAGrave = "\xC3\xA0", kSmile = "\xF0\x9F\x98\x80",
                  kHeart = "\xF0\x9F\x92\x99", kYDiaeresis = "\xC3\xBF";

TEST(UnicodeCollation, EqualitiesAndOrders) {
  // g and g500 differ in the sharp s: g weighs it the same as s, g500 sorts it after s. Both still
  // treat a and a grave as equal.
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci, *g500 = &zq_charset_utf8_general_vexdb500_ci,
                     *b = &zq_charset_utf8_bin, *m4 = &zq_charset_utf8mb4_general_ci, *m4b = &zq_charset_utf8mb4_bin;
  const Order cases[] = {
      {g, "a", "A", 0, 0},
      {g, "a", kAGrave, 0, 0},
      {g, "A", kAGrave, 0, 0},
      {g, kSharpS, "s", 0, 0},
      {g, kYDiaeresis, "Y", 0, 0},
      {g, "\xC4\xB1", "I", 0, 0},          // dotless i
      {g, "\xC4\xB0", "i", 0, 0},          // capital I with dot
      {g, "abc", "abd", -1, -1},
      {g, "abc", "abc  ", 0, -1},
      {g, "abc\t", "abc", -1, 1},
      {g, "abc", "abc\t", 1, -1},
      {g, "abc\xC2\xA0", "abc", 1, 1},     // no-break space weighs more than space
      {g, "b", kAGrave, 1, 1},
      {g500, kSharpS, "s", 1, 1},
      {g500, "a", kAGrave, 0, 0},
      {b, "a", "A", 1, 1},
      {b, "a", "a ", 0, -1},
      {b, kAGrave, "b", 1, 1},
      {m4, kSmile, kHeart, 0, 0},         // everything outside the BMP weighs the same
      {m4, kSmile, "\xEF\xBF\xBD", 0, 0},  // ... as the replacement character
      {m4b, kSmile, kHeart, 1, 1},
      {m4b, kSmile, "\xEF\xBF\xBF", 1, 1},
      {g, "a\xFF", "a\xFE", 1, 1},         // an illegal byte compares the rest bytewise
  };
  for (const Order &c : cases) {
    SCOPED_TRACE(std::string(c.cs->name) + ": '" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(sign(c.cs->coll->strnncollsp(c.cs, u(c.a), c.a.size(), u(c.b), c.b.size(), 0)), c.space_insensitive);
    // Swapping the arguments must flip the sign, which catches a comparison that treats its two
    // sides differently.
    EXPECT_EQ(sign(c.cs->coll->strnncollsp(c.cs, u(c.b), c.b.size(), u(c.a), c.a.size(), 0)), -c.space_insensitive);
    EXPECT_EQ(sign(c.cs->coll->strnncoll(c.cs, u(c.a), c.a.size(), u(c.b), c.b.size(), 0)), c.plain);
    // Equal strings must share a hash, so the hash has to ignore trailing spaces as well: "abc"
    // and "abc  " reach this check. Unequal strings may collide and are not tested.
    if (c.space_insensitive == 0) {
      EXPECT_EQ(hash_of(c.cs, c.a), hash_of(c.cs, c.b));
    }
  }
}

TEST(UnicodeCollation, WideSetsAgreeWithUtf8) {
  // The same comparisons in every encoding of the general and binary families.
  const std::vector<std::pair<const CHARSET_INFO *, const CHARSET_INFO *>> families = {
      {&zq_charset_ucs2_general_ci, &zq_charset_ucs2_bin},
      {&zq_charset_utf16_general_ci, &zq_charset_utf16_bin},
      {&zq_charset_utf16le_general_ci, &zq_charset_utf16le_bin},
      {&zq_charset_utf32_general_ci, &zq_charset_utf32_bin},
  };
  struct Case {
    std::string a, b;
    // Expected signs of strnncollsp() under the general and the binary collation of one set.
    int general, bin;
  } cases[] = {
      {"a", "A", 0, 1},
      {"a", kAGrave, 0, -1},
      {kSharpS, "s", 0, 1},
      {"abc", "abc  ", 0, 0},
      {"abc\t", "abc", -1, -1},
      {"\xEF\xBF\xBD", "\xE4\xB8\xAD", 1, 1},
  };
  for (const auto &[general, bin] : families)
    for (const Case &c : cases)
      for (const auto &[cs, want] : {std::pair{general, c.general}, std::pair{bin, c.bin}}) {
        const std::string a = in(cs, c.a), b = in(cs, c.b);
        SCOPED_TRACE(std::string(cs->name) + ": '" + c.a + "' vs '" + c.b + "'");
        // Lengths are in bytes and the padding space is a whole character of the set, two or four
        // bytes wide, so "abc" must still equal "abc  " in each encoding.
        EXPECT_EQ(sign(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size(), 0)), want);
        if (want == 0) {
          EXPECT_EQ(hash_of(cs, a), hash_of(cs, b));
        }
      }
  // utf16_bin orders by code point: a supplementary character after every
  // BMP character, although its first unit (D83D) is below FFFD.
  for (const CHARSET_INFO *cs : {&zq_charset_utf16_bin, &zq_charset_utf32_bin}) {
    const std::string a = in(cs, kSmile), b = in(cs, "\xEF\xBF\xBD");
    EXPECT_GT(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size(), 0), 0) << cs->name;
  }
  const CHARSET_INFO *u32 = &zq_charset_utf32_general_ci;
  const std::string s1 = in(u32, kSmile), s2 = in(u32, kHeart);
  // One utf32 character is four bytes. The general collation gives both characters the same
  // weight, although their code points differ.
  EXPECT_EQ(u32->coll->strnncollsp(u32, u(s1), 4, u(s2), 4, 0), 0);
}

TEST(UnicodeCollation, PrefixComparison) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  // The last argument 1 lets the second string be a prefix: the comparison ends where "abc" ends,
  // so "def" does not count. A first string that is itself too short, as "ab" below, still sorts
  // before it.
  EXPECT_EQ(g->coll->strnncoll(g, u("ABCdef"), 6, u("abc"), 3, 1), 0);
  EXPECT_LT(g->coll->strnncoll(g, u("ab"), 2, u("abc"), 3, 1), 0);
}

TEST(UnicodeCollation, SortKeysFollowTheOrder) {
  const std::vector<std::string> texts = {"", "a", "A ", kAGrave + "b", "ab", "abc", "B", kSharpS, "t", kSmile,
                                          "\xE4\xB8\xAD", "z"};
  for (const CHARSET_INFO *cs : {&zq_charset_utf8_general_ci, &zq_charset_utf8_bin, &zq_charset_utf8mb4_bin,
                                 &zq_charset_ucs2_general_ci, &zq_charset_utf16_bin, &zq_charset_utf32_general_ci}) {
    for (const std::string &x : texts)
      for (const std::string &y : texts) {
        const std::string a = in(cs, x), b = in(cs, y);
        // Only the four-byte text can be skipped: when in() drops it, 0 is less than 4 / 4, while
        // for shorter texts the quotient is 0. A dropped y stays in as an empty string, on which
        // key and comparison must still agree.
        if (a.size() < x.size() / 4) continue;  // not representable in the set
        uchar ka[64], kb[64];
        // Padding with spaces makes the keys follow strnncollsp(), and padding to the maximum
        // length fills all 64 bytes, so the memcmp() below reads no unset bytes.
        const uint flags = ZQ_STRXFRM_PAD_WITH_SPACE | ZQ_STRXFRM_PAD_TO_MAXLEN;
        const size_t la = cs->coll->strnxfrm(cs, ka, sizeof ka, 16, u(a), a.size(), flags);
        const size_t lb = cs->coll->strnxfrm(cs, kb, sizeof kb, 16, u(b), b.size(), flags);
        ASSERT_EQ(la, sizeof ka);
        ASSERT_EQ(lb, sizeof kb);
        const int want = sign(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size(), 0));
        EXPECT_EQ(sign(memcmp(ka, kb, sizeof ka)), want) << cs->name << ": '" << x << "' vs '" << y << "'";
      }
  }
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  uchar key[8];
  // Three weights of two bytes are asked for: 0041 for the letter, folded to upper case, then two
  // space weights 0020. Without padding to the maximum length the last two bytes of the buffer are
  // not counted.
  EXPECT_EQ(g->coll->strnxfrm(g, key, sizeof key, 3, u("a"), 1, ZQ_STRXFRM_PAD_WITH_SPACE), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 6), std::string("\x00\x41\x00\x20\x00\x20", 6));
  // Three bytes hold one utf8 character of at most three bytes, with a two-byte weight. Below,
  // eight bytes hold two utf8mb4 characters with three bytes of weight each, which makes 6.
  EXPECT_EQ(g->coll->strnxfrmlen(g, 3), 2u);
  EXPECT_EQ(zq_charset_utf8mb4_bin.coll->strnxfrmlen(&zq_charset_utf8mb4_bin, 8), 6u);
}

TEST(UnicodeCollation, Wildcards) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci, *b = &zq_charset_utf8_bin;
  struct Case {
    const CHARSET_INFO *cs;
    std::string str, pattern;
    // 0 is a match, 1 a mismatch, and -1 means the string ended while a % was still looking for
    // the rest of the pattern. "%_%_%_" needs at least three characters, so "abc" gives 0 and "ab"
    // gives -1.
    int result;
  } cases[] = {
      {g, "abc", "abc", 0},
      {g, "ABC", "a%", 0},
      {g, kAGrave + "bc", "_bc", 0},   // one character of two bytes
      {g, kAGrave + "bc", "abc", 0},
      {b, kAGrave + "bc", "abc", 1},
      {b, kAGrave + "bc", "_bc", 0},
      {g, "abc", "%c", 0},
      {g, "abc", "%b%", 0},
      {g, "abc", "a_", 1},
      {g, "abc", "%d", -1},            // the string ran out inside %
      {g, "a%c", "a\\%c", 0},
      {g, "abc", "a\\%c", 1},
      {g, "", "%", 0},
      {g, "x", "", 1},
      {g, "abcabd", "%abd", 0},
      {g, "abc", "%_%_%_", 0},
      {g, "ab", "%_%_%_", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zq_wildcmp(c.cs, c.str.data(), c.str.data() + c.str.size(), c.pattern.data(),
                         c.pattern.data() + c.pattern.size(), '\\', '_', '%'),
              c.result)
        << c.cs->name << ": '" << c.str << "' LIKE '" << c.pattern << "'";
  }
}

TEST(UnicodeCollation, CaseInsensitiveNames) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  EXPECT_EQ(zq_strcasecmp(g, "Db1.T1", "dB1.t1"), 0);
  EXPECT_EQ(zq_strcasecmp(g, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);
  EXPECT_LT(zq_strcasecmp(g, "abc", "abd"), 0);
  EXPECT_GT(zq_strcasecmp(g, "abcd", "abc"), 0);
  const CHARSET_INFO *ucs2 = &zq_charset_ucs2_general_ci;
  // Neither byte of this character is zero, so the literal works as a terminated string. An ASCII
  // letter in ucs2 starts with a zero byte and would end it at once.
  EXPECT_EQ(zq_strcasecmp(ucs2, "\x01\x41", "\x01\x41"), 0);
}

TEST(UnicodeCollation, SubstringSearch) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  const std::string hay = kAGrave + "xyZ";
  ZQ_MATCH m[2];
  // The result counts the filled entries: m[0] describes the text before the match and m[1] the
  // match itself. The a grave takes two bytes, so "Yz" is found after 3 bytes but 2 characters,
  // and ends at byte 5.
  EXPECT_EQ(g->coll->instr(g, hay.data(), hay.size(), "Yz", 2, m, 2), 2u);
  EXPECT_EQ(m[0].end, 3u);     // byte offset
  EXPECT_EQ(m[0].mb_len, 2u);  // characters before it
  EXPECT_EQ(m[1].end, 5u);
  EXPECT_EQ(g->coll->instr(g, hay.data(), hay.size(), "q", 1, m, 2), 0u);
}

TEST(UnicodeCollation, LikeRange) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  char mn[12], mx[12];
  size_t mnl, mxl;
  EXPECT_FALSE(g->coll->like_range(g, "ab%", 3, '\\', '_', '%', sizeof mn, mn, mx, &mnl, &mxl));
  EXPECT_EQ(std::string(mn, 2), "ab");
  // After the fixed prefix the upper bound continues with U+FFFF, the highest character of the
  // set, and its length is the whole buffer.
  EXPECT_EQ(std::string(mx, 5), "ab\xEF\xBF\xBF");
  EXPECT_EQ(mxl, sizeof mx);
  EXPECT_FALSE(g->coll->like_range(g, "ab", 2, '\\', '_', '%', sizeof mn, mn, mx, &mnl, &mxl));
  // Without a wildcard both bounds are the text itself, so both lengths are 2; the rest of the
  // lower bound is still filled with spaces.
  EXPECT_EQ(mnl, 2u);
  EXPECT_EQ(mxl, 2u);
  EXPECT_EQ(std::string(mn, 4), "ab  ");
}

TEST(UnicodeCollation, PrinterCutsWholeCharacters) {
  const CHARSET_INFO *g = &zq_charset_utf8_general_ci;
  const std::string text = "a" + kAGrave + "\xE2\x82\xAC";  // 1 + 2 + 3 bytes
  // Pairs of buffer size and text bytes kept. A buffer of 3 has room for 2 bytes beside the
  // terminator, but the second would split the a grave, so 1 byte is kept; size 4 keeps 3.
  const size_t cuts[][2] = {{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 3}, {7, 6}};
  for (const auto &c : cuts) {
    std::vector<char> buf(c[0]);
    va_list none{};
    (void)none;
    EXPECT_EQ(zq_snprintf(buf.data(), buf.size(), "%s", text.c_str()), c[0] - 1);  // latin1: any byte
    // zq_vsnprintf_ex() takes a va_list, so a variadic lambda has to build one for each call.
    auto ex = [&](const char *fmt, ...) {
      va_list ap;
      va_start(ap, fmt);
      const size_t n = zq_vsnprintf_ex(g, buf.data(), buf.size(), fmt, ap);
      va_end(ap);
      return n;
    };
    EXPECT_EQ(ex("%s", text.c_str()), c[1]) << "buffer " << c[0];
    EXPECT_EQ(std::string(buf.data()), text.substr(0, c[1]));
    // An ill-formed byte ends the string.
    EXPECT_EQ(ex("%s|", "ab\xE4x"), c[0] > 3 ? 3u : c[0] - 1);
  }
  char buf[32];
  // n limits how much of buf the printer may use, whatever its real size; the result is read back
  // up to the terminator.
  auto quoted = [&](size_t n, const char *name) {
    auto ex = [&](const char *fmt, ...) {
      va_list ap;
      va_start(ap, fmt);
      const size_t len = zq_vsnprintf_ex(g, buf, n, fmt, ap);
      va_end(ap);
      return len;
    };
    ex("%`s", name);
    return std::string(buf);
  };
  EXPECT_EQ(quoted(32, "t\xC3\xA0`b"), "`t\xC3\xA0``b`");
  EXPECT_EQ(quoted(32, "x\xE4y"), "");        // a byte that begins no character
  // Quoting is all or nothing. The name has 4 bytes; doubling its backtick and adding the outer
  // two makes 7, and the terminator 8. Size 7 therefore leaves an empty string and size 8 fits
  // exactly.
  EXPECT_EQ(quoted(7, "t\xC3\xA0`"), "");     // the closing backtick does not fit
  EXPECT_EQ(quoted(8, "t\xC3\xA0`"), "`t\xC3\xA0```");
}

}  // namespace
