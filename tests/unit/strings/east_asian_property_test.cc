// Properties of every East Asian collation over random byte strings made of
// lead bytes, trail bytes, ASCII and spaces (fixed seed): the operations
// stay inside their buffers (the sanitizers watch), a well-formed prefix
// decodes character by character, comparison is antisymmetric and agrees
// with the sort key, and strings made equal by changing the case of ASCII
// letters or adding trailing spaces compare equal and hash equally.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "collation_test_util.h"
#include "zq_charset.h"

using collation_test::sign;

namespace {

const char *const kCollations[] = {
    "big5_chinese_ci",  "big5_bin",    "gbk_chinese_ci",      "gbk_bin",
    "gb2312_chinese_ci", "gb2312_bin", "gb18030_chinese_ci",  "gb18030_bin",
    "sjis_japanese_ci", "sjis_bin",    "cp932_japanese_ci",   "cp932_bin",
    "ujis_japanese_ci", "ujis_bin",    "eucjpms_japanese_ci", "eucjpms_bin",
    "euckr_korean_ci",  "euckr_bin",
};

const uchar *u(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

// A random string of up to 12 bytes, from a pool that makes multi-byte
// forms, broken forms, backslashes, quotes and spaces likely.
std::string random_text(std::mt19937 &rng) {
  static const uchar kPool[] = {0x20, 0x27, 0x30, 0x39, 0x41, 0x5C, 0x61, 0x7A, 0x80, 0x81, 0x8E,
                                0x8F, 0x95, 0xA1, 0xA3, 0xA4, 0xB0, 0xC1, 0xDF, 0xE0, 0xE1, 0xFE, 0xFF};
  std::string s(rng() % 13, '\0');
  for (char &c : s) c = static_cast<char>(rng() % 8 == 0 ? rng() % 256 : kPool[rng() % sizeof(kPool)]);
  return s;
}

// The same string with the case of its single-byte ASCII letters flipped
// (trail bytes left alone) and a few trailing spaces.
std::string equal_variant(const CHARSET_INFO *cs, const std::string &s, std::mt19937 &rng) {
  std::string out = s;
  const char *p = out.data(), *e = p + out.size();
  while (p < e) {
    const uint n = zq_ismbchar(cs, p, e);
    if (n > 0) {
      p += n;
      continue;
    }
    char &c = out[static_cast<size_t>(p - out.data())];
    if (isalpha(static_cast<uchar>(c)) && static_cast<uchar>(c) < 0x80 && rng() % 2) c ^= 0x20;
    p++;
  }
  return out + std::string(rng() % 3, ' ');
}

class EastAsianPropertyTest : public ::testing::TestWithParam<const char *> {};

TEST_P(EastAsianPropertyTest, RandomStrings) {
  const CHARSET_INFO *cs = get_charset_by_name(GetParam(), 0);
  ASSERT_NE(cs, nullptr);
  const bool bin = (cs->state & CS_STATE_BINSORT) != 0;
  std::mt19937 rng(20261231);
  for (int round = 0; round < 3000; round++) {
    const std::string a = random_text(rng), b = random_text(rng);
    const char *ab = a.data(), *ae = ab + a.size();

    int error;
    const size_t wf = cs->cset->well_formed_len(cs, ab, ae, a.size(), &error);
    ASSERT_LE(wf, a.size());
    for (const uchar *p = u(a); p < u(a) + wf;) {
      zq_wc_t wc;
      const int n = cs->cset->mb_wc(cs, &wc, p, u(a) + wf);
      ASSERT_GT(n, CS_TOOSMALL) << GetParam() << " round " << round;
      const uint form = zq_ismbchar(cs, reinterpret_cast<const char *>(p), ae);
      p += n > 0 ? static_cast<uint>(n) : (form ? form : 1);
    }
    const size_t chars = cs->cset->numchars(cs, ab, ae);
    EXPECT_EQ(cs->cset->charpos(cs, ab, ae, chars), a.size());
    EXPECT_LE(cs->cset->numcells(cs, ab, ae), 2 * a.size());

    std::vector<char> buf(a.size() * cs->caseup_multiply + 1);
    std::string src = a;
    EXPECT_LE(cs->cset->caseup(cs, src.data(), src.size(), buf.data(), buf.size()), buf.size());
    std::string str = a.substr(0, strlen(a.c_str()));
    std::vector<char> inplace(str.begin(), str.end());
    inplace.push_back('\0');
    EXPECT_LE(zq_casedn_str(cs, inplace.data()), str.size());

    const int ab_cmp = sign(cs->coll->strnncoll(cs, u(a), a.size(), u(b), b.size(), 0));
    EXPECT_EQ(ab_cmp, -sign(cs->coll->strnncoll(cs, u(b), b.size(), u(a), a.size(), 0)));
    EXPECT_EQ(sign(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size(), 0)),
              -sign(cs->coll->strnncollsp(cs, u(b), b.size(), u(a), a.size(), 0)));
    std::vector<uchar> ka(cs->coll->strnxfrmlen(cs, a.size())), kb(cs->coll->strnxfrmlen(cs, b.size()));
    const size_t la = cs->coll->strnxfrm(cs, ka.data(), ka.size(), static_cast<uint>(a.size()), u(a), a.size(), 0);
    const size_t lb = cs->coll->strnxfrm(cs, kb.data(), kb.size(), static_cast<uint>(b.size()), u(b), b.size(), 0);
    EXPECT_EQ(sign(std::string(ka.begin(), ka.begin() + la).compare(std::string(kb.begin(), kb.begin() + lb))),
              ab_cmp)
        << GetParam() << " round " << round;

    const std::string v = bin ? a + "  " : equal_variant(cs, a, rng);
    EXPECT_EQ(cs->coll->strnncollsp(cs, u(a), a.size(), u(v), v.size(), 0), 0) << GetParam() << " round " << round;
    ulong h1 = 1, h2 = 4, g1 = 1, g2 = 4;
    cs->coll->hash_sort(cs, u(a), a.size(), &h1, &h2);
    cs->coll->hash_sort(cs, u(v), v.size(), &g1, &g2);
    EXPECT_EQ(h1, g1) << GetParam() << " round " << round;
    if (a.find_first_of(std::string("_%\x01", 3)) == std::string::npos) {
      // Without wildcards a pattern matches what compares equal to it.
      EXPECT_EQ(zq_wildcmp(cs, v.data(), v.data() + v.size(), ab, ae, '\x01', '_', '%') == 0,
                cs->coll->strnncoll(cs, u(a), a.size(), u(v), v.size(), 0) == 0)
          << GetParam() << " round " << round;
    }

    char esc[32];
    EXPECT_NE(escape_string_for_vexdb(cs, esc, sizeof(esc), ab, a.size()), static_cast<size_t>(-1));
    char mn[16], mx[16];
    size_t mnl, mxl;
    cs->coll->like_range(cs, ab, a.size(), '\\', '_', '%', sizeof(mn), mn, mx, &mnl, &mxl);
    EXPECT_LE(mnl, sizeof(mn));
    ZQ_MATCH m[2];
    cs->coll->instr(cs, ab, a.size(), b.data(), b.size(), m, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCollations, EastAsianPropertyTest, ::testing::ValuesIn(kCollations),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
