// The two escaping routines: backslash escapes, quote doubling, multi-byte
// characters passing through, lone lead bytes, and the output limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "escape_reference.h"
#include "zq_charset.h"

namespace {

// A two-byte test set: a lead byte 81-FE followed by a byte 40-FE forms one
// character (so a backslash, 5C, can be a second byte); everything else is
// single-byte latin1.
uint fake_ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  auto lead = static_cast<uchar>(p[0]);
  if (lead < 0x81 || lead == 0xFF || e - p < 2) return 0;
  auto trail = static_cast<uchar>(p[1]);
  return trail >= 0x40 && trail <= 0xFE ? 2 : 0;
}
uint fake_mbcharlen(const CHARSET_INFO *, uint c) {
  return c >= 0x81 && c <= 0xFE ? 2 : 1;
}

struct FakeMultiByte {
  ZQ_CHARSET_HANDLER handler;
  CHARSET_INFO cs;
  FakeMultiByte() : handler(*zq_charset_latin1.cset), cs(zq_charset_latin1) {
    handler.ismbchar = fake_ismbchar;
    handler.mbcharlen = fake_mbcharlen;
    cs.cset = &handler;
    cs.mbmaxlen = 2;
  }
};

std::string escape(const CHARSET_INFO *cs, const std::string &in,
                   size_t to_length = 0, size_t *result = nullptr) {
  std::string out(to_length ? to_length : 2 * in.size() + 1, '#');
  size_t n = escape_string_for_vexdb(cs, out.data(), to_length, in.data(),
                                     in.size());
  if (result) *result = n;
  return n == static_cast<size_t>(-1) ? out.substr(0, out.find('\0'))
                                      : out.substr(0, n);
}

TEST(EscapeString, SingleByteEscapes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {std::string("a\0b", 3), "a\\0b"},
      {"l\nr\r", "l\\nr\\r"},
      {"back\\slash", "back\\\\slash"},
      {"it's \"q\"", "it\\'s \\\"q\\\""},
      {"\x1A", "\\Z"},
      {"\xE4\xC4", "\xE4\xC4"},  // latin1 bytes above 127 are characters
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(escape(&zq_charset_latin1, c.in), c.out) << c.in;
}

TEST(EscapeString, MultiByteCharactersAndLoneLeadBytes) {
  FakeMultiByte fake;
  const struct {
    std::string in, out;
  } cases[] = {
      // A valid character keeps its backslash second byte unescaped.
      {"\x81\x5C'", "\x81\x5C\\'"},
      // A lead byte followed by a byte that cannot end the character.
      {"\x81'", "\\\x81\\'"},
      // A lead byte at the very end.
      {"ab\x90", "ab\\\x90"},
      {"x\\y", "x\\\\y"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(escape(&fake.cs, c.in), c.out) << c.in;
}

TEST(EscapeString, Utf8ValidAndInvalidSequences) {
  const CHARSET_INFO *utf8 = get_charset_by_name("utf8_general_ci", 0);
  if (utf8 == nullptr) GTEST_SKIP() << "utf8 is not registered";
  EXPECT_EQ(escape(utf8, "\xE4\xB8\xAD'"), "\xE4\xB8\xAD\\'");
  EXPECT_EQ(escape(utf8, "\xE4z"), "\\\xE4z");
}

// In the sets whose characters are wider than one byte every complete
// character passes unchanged, whatever its bytes (a NUL or quote byte is
// part of a character there); a trailing part of a character is escaped.
TEST(EscapeString, WideSetsPassWholeCharacters) {
  const CHARSET_INFO *ucs2 = get_charset_by_name("ucs2_general_ci", 0);
  const CHARSET_INFO *utf16 = get_charset_by_name("utf16_general_ci", 0);
  const CHARSET_INFO *utf8mb4 = get_charset_by_name("utf8mb4_general_ci", 0);
  if (ucs2 == nullptr || utf16 == nullptr || utf8mb4 == nullptr)
    GTEST_SKIP() << "Unicode sets are not registered";
  const std::string quote_char("\x00'", 2), nul_char("\x00\x00", 2);
  EXPECT_EQ(escape(ucs2, quote_char + nul_char), quote_char + nul_char);
  EXPECT_EQ(escape(ucs2, quote_char + "'"), quote_char + "\\'");
  const std::string pair("\xD8\x3D\xDE\x00", 4);  // U+1F600 as a pair
  EXPECT_EQ(escape(utf16, pair), pair);
  // A high surrogate without its pair: each byte would begin a character.
  EXPECT_EQ(escape(utf16, std::string("\xD8\x3D", 2)), "\\\xD8\\=");
  EXPECT_EQ(escape(utf8mb4, "\xF0\x9F\x98\x80'"), "\xF0\x9F\x98\x80\\'");
  EXPECT_EQ(escape(utf8mb4, "\xF0\x9F'"), "\\\xF0\x9F\\'");
}

TEST(EscapeString, OutputLimits) {
  // With to_length 0 the worst case (every byte doubled) fits.
  std::string worst(50, '\''), doubled;
  for (int i = 0; i < 50; i++) doubled += "\\'";
  size_t n;
  EXPECT_EQ(escape(&zq_charset_latin1, worst, 0, &n), doubled);
  EXPECT_EQ(n, 100u);

  // Room for 4 bytes and the NUL: "ab\'" fits, the next escape does not.
  char out[5];
  EXPECT_EQ(escape_string_for_vexdb(&zq_charset_latin1, out, sizeof(out),
                                    "ab''", 4),
            static_cast<size_t>(-1));
  EXPECT_STREQ(out, "ab\\'");

  // The bytes before the one that does not fit are written.
  EXPECT_EQ(escape_string_for_vexdb(&zq_charset_latin1, out, sizeof(out),
                                    "abcdefg", 7),
            static_cast<size_t>(-1));
  EXPECT_STREQ(out, "abcd");

  // Exactly enough room.
  EXPECT_EQ(escape_string_for_vexdb(&zq_charset_latin1, out, sizeof(out),
                                    "ab'", 3),
            4u);
  EXPECT_STREQ(out, "ab\\'");

  // A multi-byte character that does not fit whole is not split.
  FakeMultiByte fake;
  char small[3];
  EXPECT_EQ(escape_string_for_vexdb(&fake.cs, small, sizeof(small),
                                    "a\x81\x41", 3),
            static_cast<size_t>(-1));
  EXPECT_STREQ(small, "a");
}

TEST(EscapeString, AgreesWithTheByteWiseRulesOnRandomText) {
  FakeMultiByte fake;
  const CHARSET_INFO *sets[] = {&zq_charset_latin1, &fake.cs,
                                get_charset_by_name("utf8_general_ci", 0)};
  // Mostly plain bytes, so that long runs are found a word at a time.
  const char alphabet[] = "abcdefghij0123 .,\0\n\r\\'\"\x1A\x81\xC3\xA9\xE4\xB8\xAD\x7F\x1F";
  std::mt19937 rng(4);
  for (const CHARSET_INFO *cs : sets) {
    if (cs == nullptr) continue;
    for (int round = 0; round < 3000; round++) {
      std::string in;
      const size_t len = rng() % 40;
      for (size_t i = 0; i < len; i++)
        in += rng() % 4 ? static_cast<char>('a' + rng() % 26)
                        : alphabet[rng() % (sizeof(alphabet) - 1)];
      const size_t to_length = rng() % 3 ? rng() % (2 * len + 3) : 0;
      bool overflow;
      const std::string want = reference_escape(cs, in, to_length, &overflow);
      std::vector<char> out(to_length ? to_length : 2 * len + 1);
      const size_t n = escape_string_for_vexdb(cs, out.data(), to_length,
                                               in.data(), in.size());
      ASSERT_EQ(n, overflow ? static_cast<size_t>(-1) : want.size())
          << cs->name << " round " << round;
      ASSERT_EQ(std::string(out.data(), want.size() + 1), want + '\0')
          << cs->name << " round " << round;
    }
  }
}

TEST(EscapeQuotes, DoublesTheQuoteOnly) {
  char out[32];
  EXPECT_EQ(escape_quotes_for_vexdb(&zq_charset_latin1, out, sizeof(out),
                                    "it's \\n", 7, '\''),
            8u);
  EXPECT_STREQ(out, "it''s \\n");
  EXPECT_EQ(escape_quotes_for_vexdb(&zq_charset_latin1, out, sizeof(out),
                                    "a`b", 3, '`'),
            4u);
  EXPECT_STREQ(out, "a``b");

  // A multi-byte character whose second byte equals the quote is kept.
  FakeMultiByte fake;
  EXPECT_EQ(escape_quotes_for_vexdb(&fake.cs, out, sizeof(out), "\x81`", 2,
                                    '`'),
            2u);
  EXPECT_STREQ(out, "\x81`");

  char tiny[3];
  EXPECT_EQ(escape_quotes_for_vexdb(&zq_charset_latin1, tiny, sizeof(tiny),
                                    "a'", 2, '\''),
            static_cast<size_t>(-1));
  EXPECT_STREQ(tiny, "a");
}

}  // namespace
