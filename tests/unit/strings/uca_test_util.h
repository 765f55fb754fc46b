/*
  Helpers of the collation-algorithm tests: collations by name through the
  registry, text from code points in any Unicode set, and comparisons and
  sort keys as plain values.
*/
#ifndef UCA_TEST_UTIL_INCLUDED
#define UCA_TEST_UTIL_INCLUDED

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collation_test_util.h"
#include "zq_charset.h"

namespace uca_test {

inline const CHARSET_INFO *collation(const std::string &name) {
  const CHARSET_INFO *cs = get_charset_by_name(name.c_str(), 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

// The code points in the set's encoding.
inline std::string encode(const CHARSET_INFO *cs, const std::vector<zq_wc_t> &cps) {
  std::string out;
  for (zq_wc_t wc : cps) {
    uchar buf[8];
    const int n = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
    EXPECT_GT(n, 0) << cs->name << " cannot encode U+" << std::hex << wc;
    if (n > 0) out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

// UTF-8 text in the set's encoding.
inline std::string from_utf8(const CHARSET_INFO *cs, const std::string &utf8) {
  const CHARSET_INFO *src = &zq_charset_utf8mb4_general_ci;
  std::vector<zq_wc_t> cps;
  const uchar *p = reinterpret_cast<const uchar *>(utf8.data()), *e = p + utf8.size();
  while (p < e) {
    zq_wc_t wc;
    const int n = src->cset->mb_wc(src, &wc, p, e);
    EXPECT_GT(n, 0) << "bad UTF-8 in a test case";
    if (n <= 0) break;
    cps.push_back(wc);
    p += n;
  }
  return encode(cs, cps);
}

using collation_test::bytes;
using collation_test::compare;
using collation_test::compare_sp;
using collation_test::hash;
using collation_test::sign;
using collation_test::sort_key;

// The five sets that carry the collation-algorithm collations.
inline const std::vector<std::string> &unicode_sets() {
  static const std::vector<std::string> sets = {"utf8", "utf8mb4", "ucs2", "utf16", "utf32"};
  return sets;
}

}  // namespace uca_test

#endif  // UCA_TEST_UTIL_INCLUDED
