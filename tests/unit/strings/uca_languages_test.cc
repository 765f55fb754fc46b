/*
  The language collations against their own rule texts, in all five sets.
  The rule text of each collation is read here by a small reader of its own
  (resets, "[before 1]", shifts and items), and every order it states is
  checked through the collation: each "<" item sorts after the item before
  it, each "<<", "<<<", "<<<<" and "=" item equals it, and the last item of a
  reset's chain stays before the next letter of the base table (for a
  "[before 1]" reset: before the reset and after the character below it).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "uca_test_util.h"

using namespace uca_test;

namespace {

using Text = std::vector<zq_wc_t>;

struct Item {
  std::string op;  // "<", "<<", "<<<", "<<<<" or "="
  Text text;
};

struct Chain {
  Text reset;
  bool before = false;
  std::vector<Item> items;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a rule text of the language table (ASCII with \u escapes).
std::vector<Chain> read_rules(const std::string &rules) {
  std::vector<Chain> chains;
  Text *target = nullptr;
  for (size_t i = 0; i < rules.size();) {
    const char c = rules[i];
    if (c == ' ') {
      i++;
    } else if (c == '&') {
      chains.emplace_back();
      target = &chains.back().reset;
      i++;
    } else if (c == '[') {
      const size_t end = rules.find(']', i);
      if (rules.compare(i, 8, "[before ") == 0) chains.back().before = true;
      i = end + 1;
    } else if (c == '<' || c == '=') {
      size_t n = 1;
      while (c == '<' && rules[i + n] == '<') n++;
      chains.back().items.push_back(Item{rules.substr(i, n), {}});
      target = &chains.back().items.back().text;
      i += n;
    } else if (c == '\\' && rules[i + 1] == 'u') {
      zq_wc_t cp = 0;
      for (i += 2; i < rules.size() && hex_digit(rules[i]) >= 0; i++) cp = cp * 16 + hex_digit(rules[i]);
      target->push_back(cp);
    } else {
      target->push_back(static_cast<uchar>(c));
      i++;
    }
  }
  return chains;
}

// Code points of the BMP in the order of the 4.0.0 table, with the first
// primary weight of each (0 for ignorable ones).
struct BaseOrder {
  std::vector<std::pair<std::string, zq_wc_t>> by_key;
  BaseOrder() {
    const CHARSET_INFO *cs = collation("utf32_unicode_ci");
    for (zq_wc_t cp = 0; cp <= 0xFFFF; cp++) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const std::string key = sort_key(cs, encode(cs, {cp}));
      if (!key.empty()) by_key.emplace_back(key, cp);
    }
    std::sort(by_key.begin(), by_key.end());
  }
  static int first_weight(const std::string &key) {
    return key.size() < 2 ? 0 : static_cast<uchar>(key[0]) * 256 + static_cast<uchar>(key[1]);
  }
};

const BaseOrder &base_order() {
  static const BaseOrder order;
  return order;
}

// The first character after (or the last before) the reset in the base
// table whose first weight differs from the reset's, and which the rules do
// not move.  Resets that are letters A-Z use the alphabet.
bool neighbour(const Text &reset, bool after, const std::set<zq_wc_t> &moved, zq_wc_t *out) {
  if (reset.size() != 1) return false;
  const zq_wc_t r = reset[0];
  if (after && r < 0x80 && isalpha(static_cast<int>(r))) {
    for (zq_wc_t next = (r | 0x20) + 1; next <= 'z'; next++) {
      for (zq_wc_t candidate : {next, next & ~static_cast<zq_wc_t>(0x20)})
        if (!moved.count(candidate)) {
          *out = candidate;
          return true;
        }
    }
    return false;
  }
  const CHARSET_INFO *cs = collation("utf32_unicode_ci");
  const int w = BaseOrder::first_weight(sort_key(cs, encode(cs, reset)));
  const auto &order = base_order().by_key;
  if (after) {
    for (const auto &[key, cp] : order)
      if (BaseOrder::first_weight(key) > w && !moved.count(cp)) {
        *out = cp;
        return true;
      }
  } else {
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (BaseOrder::first_weight(it->first) < w && !moved.count(it->second)) {
        *out = it->second;
        return true;
      }
  }
  return false;
}

std::string show(const Text &t) {
  std::string out;
  char buf[16];
  for (zq_wc_t cp : t) {
    snprintf(buf, sizeof(buf), "%sU+%04lX", out.empty() ? "" : " ", static_cast<unsigned long>(cp));
    out += buf;
  }
  return out;
}

class LanguageRules : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageRules, EveryOrderOfTheRuleTextHolds) {
  const CHARSET_INFO *cs = collation(GetParam());
  ASSERT_NE(cs, nullptr);
  ASSERT_NE(cs->tailoring, nullptr);
  const std::vector<Chain> chains = read_rules(cs->tailoring);
  ASSERT_FALSE(chains.empty());
  std::set<zq_wc_t> moved;
  for (const Chain &chain : chains)
    for (const Item &item : chain.items)
      if (item.text.size() == 1) moved.insert(item.text[0]);
  size_t checked = 0;
  for (const Chain &chain : chains) {
    const std::string reset = encode(cs, chain.reset);
    std::string previous = reset;
    const std::string *last_placed = nullptr;
    bool first_primary = true;
    for (const Item &item : chain.items) {
      const std::string text = encode(cs, item.text);
      const std::string what = std::string(cs->name) + ": " + item.op + " " + show(item.text) + " after & " +
                               show(chain.reset);
      if (item.op == "<") {
        if (chain.before && first_primary) {
          EXPECT_LT(compare(cs, text, reset), 0) << what << " (before the reset)";
        } else {
          EXPECT_GT(compare(cs, text, previous), 0) << what;
        }
        first_primary = false;
      } else {
        EXPECT_EQ(compare(cs, text, previous), 0) << what;
      }
      previous = text;
      if (!first_primary) last_placed = &previous;
      checked++;
    }
    if (last_placed == nullptr) continue;
    zq_wc_t limit;
    if (chain.before) {
      EXPECT_LT(compare(cs, *last_placed, reset), 0) << cs->name << ": chain of & [before 1] " << show(chain.reset);
      if (neighbour(chain.reset, false, moved, &limit)) {
        EXPECT_GT(compare(cs, encode(cs, chain.items.front().text), encode(cs, {limit})), 0)
            << cs->name << ": first item of & [before 1] " << show(chain.reset) << " vs " << show({limit});
      }
    } else if (neighbour(chain.reset, true, moved, &limit)) {
      EXPECT_LT(compare(cs, *last_placed, encode(cs, {limit})), 0)
          << cs->name << ": chain of & " << show(chain.reset) << " before " << show({limit});
    }
  }
  EXPECT_GT(checked, 0u);
}

std::vector<std::string> language_collations() {
  const char *const languages[] = {"icelandic", "latvian",   "romanian", "slovenian", "polish",    "estonian",
                                   "spanish",   "swedish",   "turkish",  "czech",     "danish",    "lithuanian",
                                   "slovak",    "spanish2",  "roman",    "persian",   "esperanto", "hungarian",
                                   "sinhala",   "german2",   "croatian", "vietnamese"};
  std::vector<std::string> names;
  for (const std::string &set : unicode_sets())
    for (const char *lang : languages) names.push_back(set + "_" + lang + "_ci");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Collations, LanguageRules, ::testing::ValuesIn(language_collations()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
