/*
  Collation operations as plain values for the character-set tests:
  comparisons as -1, 0 or 1, sort keys as strings and the hash as the pair
  of its two accumulators.
*/
#ifndef COLLATION_TEST_UTIL_INCLUDED
#define COLLATION_TEST_UTIL_INCLUDED

#include <string>
#include <utility>

#include "zq_charset.h"

namespace collation_test {

inline const uchar *bytes(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

inline int sign(int v) { return (v > 0) - (v < 0); }

inline int compare(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return sign(cs->coll->strnncoll(cs, bytes(a), a.size(), bytes(b), b.size(), false));
}

inline int compare_sp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return sign(cs->coll->strnncollsp(cs, bytes(a), a.size(), bytes(b), b.size(), false));
}

// The sort key of s without padding; the buffer is roomier than any key.
inline std::string sort_key(const CHARSET_INFO *cs, const std::string &s) {
  std::string key(cs->coll->strnxfrmlen(cs, s.size()) + s.size() * 32 + 16, '\0');
  const size_t n = cs->coll->strnxfrm(cs, reinterpret_cast<uchar *>(key.data()), key.size(),
                                      static_cast<uint>(s.size()), bytes(s), s.size(), 0);
  key.resize(n);
  return key;
}

inline std::pair<ulong, ulong> hash(const CHARSET_INFO *cs, const std::string &s) {
  ulong nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, bytes(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}

}  // namespace collation_test

#endif
