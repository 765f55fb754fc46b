// The escaping kernels against the byte-by-byte reference: in every
// compiled character set (one collation per set of operations), in both
// modes, for both instruction sets, with and without an output limit,
// over random bytes and over texts made of the bytes each set treats
// specially (lead and trail bytes, digits, quotes, backslashes, whole and
// cut characters) around clean runs longer than a vector.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../../../strings/escape_kernel.h"
#include "escape_reference.h"
#include "zq_charset.h"

namespace {

// One compiled collation for each distinct set of operations.  The list is
// made when the tests are registered, before any test runs, so it looks at
// the registry's records without initialising them: a test of another
// suite may still need a record untouched.  Each test looks its own up.
std::vector<const CHARSET_INFO *> sets_to_check() {
  std::vector<const CHARSET_INFO *> sets;
  std::set<std::tuple<const void *, const void *, uint, uint>> seen;
  get_charset_number("latin1", CS_STATE_PRIMARY);  // the registry's one-time set-up
  for (uint number = 1; number < ZQ_ALL_CHARSETS_SIZE; number++) {
    const CHARSET_INFO *cs = all_charsets[number];
    if (cs == nullptr || !(cs->state & CS_STATE_COMPILED)) continue;
    const auto key = std::make_tuple(reinterpret_cast<const void *>(cs->cset->ismbchar),
                                     reinterpret_cast<const void *>(cs->cset->mbcharlen),
                                     cs->mbminlen, cs->mbmaxlenlen);
    if (seen.insert(key).second) sets.push_back(cs);
  }
  return sets;
}

// Bytes that mean something to some set, weighted towards the ones that
// decide character boundaries.
const std::string TRICKY = [] {
  const char ascii[] = "\0\n\r\\'\"`\x1A\t 0159@AZaz~\x7F";
  std::string s(ascii, sizeof(ascii) - 1);
  for (int c = 0x80; c <= 0xFF; c++) s += static_cast<char>(c);
  s += "\x81\x8E\x8F\xA1\xA4\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xF8\xFE\x80\xBF\x90\x9F";
  return s;
}();

// A random UTF-8 form of a code point, sometimes cut short.
std::string utf8_form(std::mt19937 &rng) {
  const uint32_t limits[] = {0x7FF, 0xFFFF, 0x10FFFF};
  const uint32_t cp = 0x80 + rng() % (limits[rng() % 3] - 0x7F);
  std::string s;
  if (cp < 0x800) {
    s = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    s = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
         static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    s = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  if (rng() % 8 == 0) s.resize(rng() % s.size());
  return s;
}

// Forms at the edges of what each set accepts, whole and one byte short.
const char *const EDGE_FORMS[] = {
    "\xC2\x80", "\xC1\xBF", "\xDF\xBF", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
    "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF",
    "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x81\x30\x81\x30",
    "\xFE\x39\xFE\x39", "\x81\x30\x7F\x30", "\x8F\xA1\xA1", "\x8F\xFE\xA0", "\x8E\xA1",
    "\x8E\xE0", "\xA1\x40", "\xF9\xFE", "\x81\x7F", "\xFC\xFC", "\xA1\xA1", "\xF7\xFE",
    "\x81\x41", "\x81\x5B"};

std::string make_text(std::mt19937 &rng) {
  std::string in;
  const size_t pieces = rng() % 24;
  for (size_t i = 0; i < pieces; i++) {
    switch (rng() % 6) {
      case 0:  // a clean run, often longer than a vector
        in.append(rng() % 70, static_cast<char>('a' + rng() % 26));
        break;
      case 1:
        in += utf8_form(rng);
        break;
      case 2:
        for (size_t k = rng() % 6; k > 0; k--) in += static_cast<char>(rng());
        break;
      case 3: {
        const std::string form = EDGE_FORMS[rng() % std::size(EDGE_FORMS)];
        in += rng() % 4 ? form : form.substr(0, form.size() - 1);
        break;
      }
      default:
        for (size_t k = rng() % 6 + 1; k > 0; k--) in += TRICKY[rng() % TRICKY.size()];
    }
  }
  return in;
}

// Bytes after the output room that must stay as they were.
constexpr size_t GUARD_BYTES = 64;

// Runs `escape` on `in` with the limit given and checks it against the
// reference in the same mode.
// Without a limit the output has 2 * length + `slack` bytes.
template <class Escape>
void expect_agrees(const CHARSET_INFO *cs, const std::string &in, size_t to_length, char quote,
                   const char *what, Escape escape, size_t slack = 1) {
  bool overflow;
  const std::string want = reference_escape(cs, in, to_length, &overflow, quote);
  const size_t room = to_length ? to_length : 2 * in.size() + slack;
  const std::string guard(GUARD_BYTES, '#');
  std::vector<char> out(room + GUARD_BYTES, '#');
  const size_t n = escape(out.data(), to_length);
  ASSERT_EQ(std::string(out.data() + room, GUARD_BYTES), guard)
      << cs->name << " " << what << " wrote past its room, input " << testing::PrintToString(in);
  ASSERT_EQ(n, overflow ? static_cast<size_t>(-1) : want.size())
      << cs->name << " " << what << " input " << testing::PrintToString(in);
  ASSERT_EQ(std::string(out.data(), want.size() + 1), want + '\0')
      << cs->name << " " << what << " input " << testing::PrintToString(in);
}

class EscapeKernels : public testing::TestWithParam<const CHARSET_INFO *> {};

TEST_P(EscapeKernels, AgreeWithTheByteWiseRules) {
  const CHARSET_INFO *cs = get_charset(GetParam()->number, 0);
  ASSERT_NE(cs, nullptr);
  const zq_esc::set_kind kind = zq_esc::escape_set_of(cs);
  std::mt19937 rng(cs->number);
  for (int round = 0; round < 1500; round++) {
    const std::string in = make_text(rng);
    const size_t len = in.size();
    const size_t to_length = rng() % 3 ? 0 : rng() % (2 * len + 3);
    const char quote = "\0'`\""[rng() % 4];
    const char *text = in.data();
    if (quote == 0) {
      expect_agrees(cs, in, to_length, 0, "escape_string", [&](char *to, size_t to_len) {
        return escape_string_for_vexdb(cs, to, to_len, text, len);
      });
    } else {
      expect_agrees(cs, in, to_length, quote, "escape_quotes", [&](char *to, size_t to_len) {
        return escape_quotes_for_vexdb(cs, to, to_len, text, len, quote);
      });
    }
    expect_agrees(cs, in, 0, quote, "escaper", [&](char *to, size_t) {
      ZQ_ESCAPER escaper;
      zq_escaper_init(&escaper, cs, quote);
      return zq_escape(&escaper, to, text, len);
    }, ZQ_ESCAPE_SLACK);
    // The baseline kernels, whatever this processor prefers.
    const bool bounded = to_length != 0 && to_length - 1 < 2 * len;
    expect_agrees(cs, in, to_length, quote, "sse2", [&](char *to, size_t to_len) {
      return zq_esc::escape_kernel_sse2(kind, quote == 0, bounded)(cs, quote, to, to_len, text,
                                                                      len);
    });
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySet, EscapeKernels, testing::ValuesIn(sets_to_check()),
                         [](const testing::TestParamInfo<const CHARSET_INFO *> &info) {
                           return std::string(info.param->name);
                         });

// The cases above test the kernels this processor runs best, which are the
// AVX2 ones where it has AVX2; a processor without it tests the SSE2 ones
// alone, and the skip says so.
TEST(EscapeKernels, TheAvx2KernelsAreTheOnesUnderTest) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt"))
    GTEST_SKIP() << "this processor has no AVX2 (or no POPCNT): the AVX2 escaping kernels are "
                    "not tested here, only the SSE2 ones";
  for (zq_esc::set_kind set :
       {zq_esc::SET_SINGLE, zq_esc::SET_UTF8MB3, zq_esc::SET_UTF8MB4, zq_esc::SET_GBK})
    for (bool backslash : {false, true})
      for (bool bounded : {false, true})
        EXPECT_NE(zq_esc::escape_kernel(set, backslash, bounded),
                  zq_esc::escape_kernel_sse2(set, backslash, bounded))
            << "set " << static_cast<int>(set) << (backslash ? ", backslash" : ", quotes")
            << (bounded ? ", bounded" : "");
}

// Each table-driven set is recognised as such, so the tables above are the
// ones under test.
TEST(EscapeKernels, TheCompiledMultiByteSetsHaveTables) {
  const struct {
    const char *name;
    zq_esc::set_kind kind;
  } cases[] = {
      {"latin1_swedish_ci", zq_esc::SET_SINGLE}, {"binary", zq_esc::SET_SINGLE},
      {"utf8_general_ci", zq_esc::SET_UTF8MB3},  {"utf8mb4_bin", zq_esc::SET_UTF8MB4},
      {"big5_bin", zq_esc::SET_BIG5},            {"gbk_chinese_ci", zq_esc::SET_GBK},
      {"gb2312_bin", zq_esc::SET_GB2312},        {"euckr_korean_ci", zq_esc::SET_EUCKR},
      {"sjis_bin", zq_esc::SET_SJIS},            {"cp932_japanese_ci", zq_esc::SET_SJIS},
      {"ujis_bin", zq_esc::SET_EUCJP},           {"eucjpms_japanese_ci", zq_esc::SET_EUCJP},
      {"gb18030_bin", zq_esc::SET_GB18030},      {"ucs2_general_ci", zq_esc::SET_HANDLER},
  };
  for (const auto &c : cases) {
    const CHARSET_INFO *cs = get_charset_by_name(c.name, 0);
    ASSERT_NE(cs, nullptr) << c.name;
    EXPECT_EQ(zq_esc::escape_set_of(cs), c.kind) << c.name;
  }
}

TEST(HexUpper, EveryByteAtEveryOffsetOfAVector) {
  std::string in;
  for (int round = 0; round < 3; round++)
    for (int c = 0; c < 256; c++) in += static_cast<char>(c + round);
  for (size_t len : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, in.size()}) {
    std::string out(2 * len + 1, '#');
    EXPECT_EQ(zq_hex_upper(out.data(), in.data(), len), 2 * len);
    std::string want;
    for (size_t i = 0; i < len; i++) {
      const auto b = static_cast<unsigned char>(in[i]);
      want += "0123456789ABCDEF"[b >> 4];
      want += "0123456789ABCDEF"[b & 15];
    }
    EXPECT_EQ(out, want + '\0') << len;
  }
}

}  // namespace
