/*
  The four case and weight tables of the Unicode sets: the rows that decide
  the general collations' equalities, the Turkish dotted and dotless i, the
  range of each table, and that a letter and its case partners always weigh
  the same under the general tables.
*/
#include <gtest/gtest.h>

#include <string>

#include "zq_charset.h"

namespace {

struct Row {
  zq_wc_t toupper, tolower, sort;
};

// The entry of a code point; a code point without a page maps to itself.
Row row(const ZQ_UNICASE_INFO &t, zq_wc_t cp) {
  const ZQ_UNICASE_CHARACTER *page = t.page[cp >> 8];
  if (page == nullptr) return Row{cp, cp, cp};
  const ZQ_UNICASE_CHARACTER &c = page[cp & 0xFF];
  return Row{c.toupper, c.tolower, c.sort};
}

struct Table {
  const char *name;
  const ZQ_UNICASE_INFO *info;
};

const Table kTables[] = {
    {"default", &zq_unicase_default},
    {"vexdb500", &zq_unicase_vexdb500},
    {"turkish", &zq_unicase_turkish},
    {"unicode520", &zq_unicase_unicode520},
};

TEST(UnicodeTables, TellingRows) {
  struct Case {
    const char *table;
    zq_wc_t cp;
    Row want;
  } cases[] = {
      {"default", 0x61, {0x41, 0x61, 0x41}},   {"default", 0xE0, {0xC0, 0xE0, 0x41}},
      {"default", 0xFF, {0x178, 0xFF, 0x59}},  {"default", 0x131, {0x49, 0x131, 0x49}},
      {"default", 0x130, {0x130, 0x69, 0x49}}, {"default", 0xDF, {0xDF, 0xDF, 0x53}},
      {"default", 0x69, {0x49, 0x69, 0x49}},   {"vexdb500", 0xDF, {0xDF, 0xDF, 0xDF}},
      {"vexdb500", 0xE0, {0xC0, 0xE0, 0x41}},  {"turkish", 0x69, {0x130, 0x69, 0x49}},
      {"turkish", 0x49, {0x49, 0x131, 0x49}},  {"turkish", 0x61, {0x41, 0x61, 0x41}},
      {"unicode520", 0x61, {0x41, 0x61, 0x41}}, {"unicode520", 0x10400, {0x10400, 0x10428, 0x10400}},
      {"unicode520", 0x2C65, {0x23A, 0x2C65, 0x23A}},
  };
  for (const Case &c : cases) {
    const ZQ_UNICASE_INFO *t = nullptr;
    for (const Table &table : kTables)
      if (std::string(table.name) == c.table) t = table.info;
    ASSERT_NE(t, nullptr) << c.table;
    const Row got = row(*t, c.cp);
    EXPECT_EQ(got.toupper, c.want.toupper) << c.table << " " << std::hex << c.cp;
    EXPECT_EQ(got.tolower, c.want.tolower) << c.table << " " << std::hex << c.cp;
    EXPECT_EQ(got.sort, c.want.sort) << c.table << " " << std::hex << c.cp;
  }
  EXPECT_EQ(zq_unicase_default.maxchar, 0xFFFFu);
  EXPECT_EQ(zq_unicase_vexdb500.maxchar, 0xFFFFu);
  EXPECT_EQ(zq_unicase_turkish.maxchar, 0xFFFFu);
  EXPECT_EQ(zq_unicase_unicode520.maxchar, 0x10FFFFu);
}

// Case-insensitive equality needs a character and its upper case to weigh
// the same, over the whole range of each general table.  (Lower-case
// mappings are not all reversible: U+03F4 lower-cases to theta, whose upper
// case is U+0398, so only the upper-case direction is a rule.)
TEST(UnicodeTables, CasePartnersWeighTheSame) {
  for (const Table &t : {kTables[0], kTables[1]}) {
    int mismatches = 0;
    for (zq_wc_t cp = 0; cp <= t.info->maxchar && mismatches < 5; cp++) {
      const Row r = row(*t.info, cp);
      if (r.toupper > t.info->maxchar || row(*t.info, r.toupper).sort == r.sort) continue;
      ADD_FAILURE() << t.name << " " << std::hex << cp << " and " << r.toupper;
      mismatches++;
    }
  }
}

}  // namespace
