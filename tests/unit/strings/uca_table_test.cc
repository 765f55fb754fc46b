/*
  The two base weight tables against the published tables: the primary
  order of every single code point they list (from the order files the
  generator wrote beside these tests, and, when the published files are on
  the machine, their exact primary weights), implicit weights, the
  replacement weight above the 4.0.0 range, and the contractions of the
  published tables.
*/
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "uca_test_util.h"

using namespace uca_test;

namespace {

struct TableCase {
  const char *collation;
  const char *order_file;
  const char *allkeys;
  zq_wc_t maxchar;
};

const TableCase kTables[] = {
    {"utf32_unicode_ci", "uca_400_order.txt", "allkeys-4.0.0.txt", 0xFFFF},
    {"utf32_unicode_520_ci", "uca_520_order.txt", "allkeys-5.2.0.txt", 0x10FFFF},
};

std::vector<std::vector<zq_wc_t>> read_groups(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<zq_wc_t>> groups;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<zq_wc_t> group;
    for (std::string cp; fields >> cp;) group.push_back(std::stoul(cp, nullptr, 16));
    groups.push_back(group);
  }
  return groups;
}

std::string key_hex(const std::string &key) {
  std::string out;
  char buf[4];
  for (unsigned char c : key) {
    snprintf(buf, sizeof(buf), "%02X", c);
    out += buf;
  }
  return out;
}

class BaseTable : public ::testing::TestWithParam<TableCase> {};

// Code points with equal primaries in the published table compare equal,
// and every group sorts strictly before the next one.
TEST_P(BaseTable, ReproducesThePublishedPrimaryOrder) {
  const TableCase &t = GetParam();
  const CHARSET_INFO *cs = collation(t.collation);
  ASSERT_NE(cs, nullptr);
  const auto groups = read_groups(std::string(VEXDB_SOURCE_DIR) + "/tests/unit/strings/uca_data/" + t.order_file);
  ASSERT_GT(groups.size(), 1000u);
  std::string previous;
  for (size_t g = 0; g < groups.size(); g++) {
    const std::string first = encode(cs, {groups[g][0]});
    for (zq_wc_t cp : groups[g]) {
      ASSERT_EQ(compare(cs, encode(cs, {cp}), first), 0) << std::hex << "U+" << cp << " vs U+" << groups[g][0];
    }
    if (g > 0) {
      ASSERT_LT(compare(cs, previous, first), 0) << std::hex << "group of U+" << groups[g][0];
    }
    previous = first;
  }
}

// The sort key of each listed code point is exactly its non-zero primaries
// in the published file (read only when the reference data is present).
TEST_P(BaseTable, WeightsEqualThePublishedPrimaries) {
  const TableCase &t = GetParam();
  const std::string path = std::string(VEXDB_SOURCE_DIR) + "/../shared/data/unicode/" + t.allkeys;
  std::ifstream in(path);
  if (!in.good()) GTEST_SKIP() << "reference table not present: " << path;
  const CHARSET_INFO *cs = collation(t.collation);
  ASSERT_NE(cs, nullptr);
  size_t checked = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || line[0] == '@' || semi == std::string::npos) continue;
    std::istringstream chars(line.substr(0, semi));
    std::vector<zq_wc_t> cps;
    for (std::string cp; chars >> cp;) cps.push_back(std::stoul(cp, nullptr, 16));
    std::string expected;
    for (size_t p = line.find('[', semi); p != std::string::npos && p < line.find('#', semi);
         p = line.find('[', p + 1)) {
      const unsigned long w = std::stoul(line.substr(p + 2, 4), nullptr, 16);
      if (w != 0) expected += {static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)};
    }
    bool in_range = true;
    for (zq_wc_t cp : cps) in_range = in_range && cp <= t.maxchar;
    if (!in_range) expected = std::string("\xFF\xFD", 2);
    if (!in_range && cps.size() > 1) continue;
    const std::string text = encode(cs, cps);
    ASSERT_EQ(key_hex(sort_key(cs, text)), key_hex(expected)) << line;
    checked++;
  }
  EXPECT_GT(checked, 10000u);
}

INSTANTIATE_TEST_SUITE_P(Tables, BaseTable, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase> &info) {
                           return std::string(info.param.collation);
                         });

struct KeyCase {
  const char *name;
  const char *collation;
  std::vector<zq_wc_t> text;
  std::string key;
};

TEST(BaseTableKeys, ImplicitAndReplacementWeights) {
  const KeyCase cases[] = {
      {"CJK unified ideograph", "utf32_unicode_ci", {0x4E00}, "FB40CE00"},
      {"CJK extension A", "utf32_unicode_ci", {0x3400}, "FB80B400"},
      {"unassigned BMP code point", "utf32_unicode_ci", {0x0378}, "FBC08378"},
      {"Hangul syllable without a published entry", "utf32_unicode_ci", {0xAC00}, "FBC1AC00"},
      {"outside the BMP under 4.0.0", "utf32_unicode_ci", {0x1F600}, "FFFD"},
      {"two supplementary characters under 4.0.0", "utf8mb4_unicode_ci", {0x10400, 0x1F600}, "FFFDFFFD"},
      {"unassigned supplementary under 5.2.0", "utf32_unicode_520_ci", {0x1F600}, "FBC3F600"},
      {"ignorable control character", "utf8_unicode_ci", {0x0001}, ""},
      {"sharp s expands to s s", "utf8_unicode_ci", {0xDF}, "0FEA0FEA"},
  };
  for (const KeyCase &c : cases) {
    const CHARSET_INFO *cs = collation(c.collation);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(key_hex(sort_key(cs, encode(cs, c.text))), c.key) << c.name;
  }
}

// Sequences the published tables weigh as one (a letter and a combining
// mark, Thai vowel reordering in 5.2.0) are taken as a whole.
TEST(BaseTableKeys, PublishedContractions) {
  for (const char *name : {"utf8_unicode_ci", "utf8mb4_unicode_520_ci", "utf16_unicode_ci"}) {
    const CHARSET_INFO *cs = collation(name);
    ASSERT_NE(cs, nullptr);
    const std::string short_i = encode(cs, {0x0439}), i_breve = encode(cs, {0x0438, 0x0306});
    EXPECT_EQ(compare(cs, i_breve, short_i), 0) << name;
    EXPECT_NE(compare(cs, encode(cs, {0x0438}), short_i), 0) << name;
    EXPECT_EQ(compare(cs, i_breve + encode(cs, {0x0430}), short_i + encode(cs, {0x0430})), 0) << name;
  }
  const CHARSET_INFO *cs = collation("utf8_unicode_520_ci");
  ASSERT_NE(cs, nullptr);
  // Thai sara e before ko weighs as ko, sara e.
  EXPECT_EQ(key_hex(sort_key(cs, encode(cs, {0x0E40, 0x0E01}))).size(), 8u);
  EXPECT_LT(compare(cs, encode(cs, {0x0E40, 0x0E01}), encode(cs, {0x0E02})), 0);
}

}  // namespace
