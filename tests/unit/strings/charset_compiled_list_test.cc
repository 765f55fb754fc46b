// The compiled registry as a whole: every number from 1 to 2047 that names
// a collation gives a record of that number, found again by its name; the
// families together hold 222 collations with distinct names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zq_charset.h"

namespace {

constexpr int kCompiledCollations = 222;

TEST(CompiledRegistry, EveryNumberAndNameLeadsToTheSameRecord) {
  std::set<std::string> names;
  for (uint number = 1; number < 2048; number++) {
    const CHARSET_INFO *cs = get_charset(number, 0);
    if (cs == nullptr) continue;
    SCOPED_TRACE(cs->name);
    EXPECT_EQ(cs->number, number);
    EXPECT_TRUE(cs->state & CS_STATE_COMPILED);
    EXPECT_EQ(get_charset_by_name(cs->name, 0), cs);
    EXPECT_TRUE(names.insert(cs->name).second) << "name used twice";
  }
  EXPECT_EQ(static_cast<int>(names.size()), kCompiledCollations);
}

}  // namespace
