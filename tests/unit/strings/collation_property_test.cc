/*
  Properties every collation of the Unicode and single-byte families keeps,
  checked over random strings built from the characters that matter to each
  (case and accent partners, the German, Czech and Thai specials, spaces,
  tabs, characters outside the BMP; in every Unicode encoding): the space-insensitive comparison is
  antisymmetric, sort keys padded with spaces order as it does, and strings
  it calls equal hash equally; and LIKE matching agrees with a plain
  backtracking matcher.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "zq_charset.h"

namespace {

struct Family {
  const char *collation;
  std::vector<std::string> pieces;  // the alphabet: bytes, or UTF-8 text
  bool reencode = false;            // pieces are UTF-8 for a wide set
};

const std::vector<std::string> kSingleByte = {
    "a", "A", "c", "C", "h", "H", "i", "s", "S", " ", "\t",
    "\xC4", "\xE4", "\xDF", "\xE8", "\xC8", "\xA1", "\xA2", "\xE0", "\xE7", "\xD2"};
const std::vector<std::string> kUtf8 = {
    "a", "A", "\xC3\xA0", "\xC3\x9F", "s", "S", " ", "\t", "z", "\xE2\x82\xAC", "\xC3\xBF", "y"};
std::vector<std::string> utf8mb4_pieces() {
  std::vector<std::string> v = kUtf8;
  v.push_back("\xF0\x9F\x98\x80");
  v.push_back("\xF0\x9F\x92\x99");
  return v;
}

void PrintTo(const Family &f, std::ostream *os) { *os << f.collation; }

// The pieces re-encoded from UTF-8 into the set of a collation.
std::vector<std::string> encoded(const CHARSET_INFO *to, const std::vector<std::string> &utf8) {
  const CHARSET_INFO *from = &zq_charset_utf8mb4_bin;
  std::vector<std::string> v;
  for (const std::string &piece : utf8) {
    zq_wc_t wc;
    const auto *p = reinterpret_cast<const uchar *>(piece.data());
    from->cset->mb_wc(from, &wc, p, p + piece.size());
    uchar buf[8];
    const int n = to->cset->wc_mb(to, wc, buf, buf + sizeof(buf));
    if (n > 0) v.emplace_back(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return v;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

class CollationPropertyTest : public ::testing::TestWithParam<Family> {};

TEST_P(CollationPropertyTest, OrderKeysAndHashesAgree) {
  const Family &f = GetParam();
  const CHARSET_INFO *cs = get_charset_by_name(f.collation, 0);
  ASSERT_NE(cs, nullptr) << f.collation;
  const std::vector<std::string> pieces = f.reencode ? encoded(cs, f.pieces) : f.pieces;
  std::mt19937 rng(11);
  constexpr uint kChars = 8;
  auto random_text = [&] {
    std::string s;
    for (size_t n = rng() % 6; n > 0; n--) s += pieces[rng() % pieces.size()];
    return s;
  };
  auto key = [&](const std::string &s) {
    std::string k(cs->coll->strnxfrmlen(cs, kChars * cs->mbmaxlen), '\0');
    k.resize(cs->coll->strnxfrm(cs, reinterpret_cast<uchar *>(k.data()), k.size(), kChars,
                                reinterpret_cast<const uchar *>(s.data()), s.size(),
                                ZQ_STRXFRM_PAD_WITH_SPACE | ZQ_STRXFRM_PAD_TO_MAXLEN));
    return k;
  };
  auto hash = [&](const std::string &s) {
    ulong nr1 = 1, nr2 = 4;
    cs->coll->hash_sort(cs, reinterpret_cast<const uchar *>(s.data()), s.size(), &nr1, &nr2);
    return nr1;
  };
  for (int round = 0; round < 4000; round++) {
    const std::string a = random_text(), b = random_text();
    const auto *ua = reinterpret_cast<const uchar *>(a.data());
    const auto *ub = reinterpret_cast<const uchar *>(b.data());
    const int ab = sign(cs->coll->strnncollsp(cs, ua, a.size(), ub, b.size(), false));
    const int ba = sign(cs->coll->strnncollsp(cs, ub, b.size(), ua, a.size(), false));
    ASSERT_EQ(ab, -ba) << f.collation << " [" << a << "] [" << b << "]";
    ASSERT_EQ(sign(key(a).compare(key(b))), ab) << f.collation << " keys of [" << a << "] [" << b << "]";
    if (ab == 0) {
      ASSERT_EQ(hash(a), hash(b)) << f.collation << " [" << a << "] [" << b << "]";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, CollationPropertyTest,
    ::testing::Values(Family{"latin1_swedish_ci", kSingleByte}, Family{"latin1_german2_ci", kSingleByte},
                      Family{"latin1_bin", kSingleByte}, Family{"binary", kSingleByte},
                      Family{"latin2_czech_cs", kSingleByte}, Family{"cp1250_czech_cs", kSingleByte},
                      Family{"tis620_thai_ci", kSingleByte}, Family{"cp1251_general_ci", kSingleByte},
                      Family{"utf8_general_ci", kUtf8}, Family{"utf8_general_vexdb500_ci", kUtf8},
                      Family{"utf8_bin", kUtf8}, Family{"utf8mb4_general_ci", utf8mb4_pieces()},
                      Family{"utf8mb4_bin", utf8mb4_pieces()},
                      Family{"ucs2_general_ci", kUtf8, true}, Family{"ucs2_bin", kUtf8, true},
                      Family{"utf16_general_ci", utf8mb4_pieces(), true},
                      Family{"utf16_bin", utf8mb4_pieces(), true},
                      Family{"utf16le_general_ci", utf8mb4_pieces(), true},
                      Family{"utf32_general_ci", utf8mb4_pieces(), true},
                      Family{"utf32_bin", utf8mb4_pieces(), true}),
    [](const auto &info) { return std::string(info.param.collation); });

// LIKE matching against a plain backtracking matcher, on strings of a, b
// and their upper cases and patterns of literals, both wildcards and the
// escape: the simple, the UTF-8 and the binary matchers agree with it on
// whether a string matches, and the simple and UTF-8 ones on the result.
bool like_reference(const char *s, const char *se, const char *p, const char *pe, bool fold) {
  if (p == pe) return s == se;
  if (*p == '%') {
    for (const char *t = s; t <= se; t++)
      if (like_reference(t, se, p + 1, pe, fold)) return true;
    return false;
  }
  if (s == se) return false;
  if (*p == '_') return like_reference(s + 1, se, p + 1, pe, fold);
  if (*p == '\\' && p + 1 < pe) p++;
  const bool same = fold ? (*s | 32) == (*p | 32) : *s == *p;
  return same && like_reference(s + 1, se, p + 1, pe, fold);
}

TEST(CollationProperty, LikeAgreesWithABacktrackingMatcher) {
  const CHARSET_INFO *simple = &zq_charset_latin1, *utf8 = &zq_charset_utf8_general_ci,
                     *bin = &zq_charset_latin1_bin;
  std::mt19937 rng(2);
  const char letters[] = "abAB", pattern_chars[] = "ab_%\\A";
  for (int round = 0; round < 20000; round++) {
    std::string str, pat;
    for (size_t n = rng() % 7; n > 0; n--) str += letters[rng() % 4];
    for (size_t n = rng() % 6; n > 0; n--) pat += pattern_chars[rng() % 6];
    const char *s = str.data(), *se = s + str.size(), *p = pat.data(), *pe = p + pat.size();
    const int r_simple = zq_wildcmp(simple, s, se, p, pe, '\\', '_', '%');
    const int r_utf8 = zq_wildcmp(utf8, s, se, p, pe, '\\', '_', '%');
    const int r_bin = zq_wildcmp(bin, s, se, p, pe, '\\', '_', '%');
    ASSERT_EQ(r_simple == 0, like_reference(s, se, p, pe, true)) << str << " LIKE " << pat;
    ASSERT_EQ(r_utf8, r_simple) << str << " LIKE " << pat;
    ASSERT_EQ(r_bin == 0, like_reference(s, se, p, pe, false)) << str << " LIKE BINARY " << pat;
  }
}

}  // namespace
