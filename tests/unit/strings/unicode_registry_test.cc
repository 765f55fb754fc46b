/*
  Every compiled Unicode collation is registered under its number and name
  with its state bits, and the set names find the default and binary ones.
*/
#include <gtest/gtest.h>

#include "zq_charset.h"

namespace {

// Walks one table of expected properties and looks up each collation by number, by name and, for a
// default or binary one, by set name. The lookups must agree on one record, compared by address
// and not by content. The test ends at the first number that finds nothing, since the later checks
// dereference the record. Two lookups through the utf8mb3 spelling close it.
TEST(UnicodeRegistry, EveryCollationByNumberAndName) {
  constexpr uint P = CS_STATE_PRIMARY, B = CS_STATE_BINSORT, S = CS_STATE_SUPPLEMENT, N = CS_STATE_NONASCII;
  struct Case {
    uint number;
    const char *name, *csname;
    uint bits;  // of PRIMARY, BINSORT, SUPPLEMENT, NONASCII
    uint mbmin, mbmax;
  } cases[] = {
      {33, "utf8_general_ci", "utf8", P, 1, 3},         {83, "utf8_bin", "utf8", B, 1, 3},
      {223, "utf8_general_vexdb500_ci", "utf8", 0, 1, 3}, {45, "utf8mb4_general_ci", "utf8mb4", P | S, 1, 4},
      {46, "utf8mb4_bin", "utf8mb4", B | S, 1, 4},      {35, "ucs2_general_ci", "ucs2", P | N, 2, 2},
      {90, "ucs2_bin", "ucs2", B | N, 2, 2},            {159, "ucs2_general_vexdb500_ci", "ucs2", N, 2, 2},
      {54, "utf16_general_ci", "utf16", P | N, 2, 4},   {55, "utf16_bin", "utf16", B | N, 2, 4},
      {56, "utf16le_general_ci", "utf16le", P | N, 2, 4}, {62, "utf16le_bin", "utf16le", B | N, 2, 4},
      {60, "utf32_general_ci", "utf32", P | S | N, 4, 4}, {61, "utf32_bin", "utf32", B | S | N, 4, 4},
  };
  for (const Case &c : cases) {
    const CHARSET_INFO *cs = get_charset(c.number, 0);
    ASSERT_NE(cs, nullptr) << c.name;
    EXPECT_STREQ(cs->name, c.name);
    EXPECT_STREQ(cs->csname, c.csname);
    EXPECT_EQ(get_charset_by_name(c.name, 0), cs) << c.name;
    // The mask covers all four bits, so a bit that is set but not listed fails too: 223 expects 0
    // and may be neither primary nor binary.
    EXPECT_EQ(cs->state & (P | B | S | N), c.bits) << c.name;
    const uint always = CS_STATE_COMPILED | CS_STATE_UNICODE | CS_STATE_AVAILABLE | CS_STATE_READY;
    EXPECT_EQ(cs->state & always, always) << c.name;
    EXPECT_EQ(cs->mbminlen, c.mbmin) << c.name;
    EXPECT_EQ(cs->mbmaxlen, c.mbmax) << c.name;
    // A row with neither bit, such as 159, cannot be found by set name and skips that lookup.
    const uint kind = c.bits & (P | B);
    if (kind) {
      EXPECT_EQ(get_charset_by_csname(c.csname, kind, 0), cs) << c.name;
    }
  }
  EXPECT_EQ(get_charset_by_csname("UTF8MB3", CS_STATE_PRIMARY, 0), get_charset(33, 0));
  EXPECT_EQ(get_charset_by_name("utf8mb3_bin", 0), get_charset(83, 0));
}

}  // namespace
