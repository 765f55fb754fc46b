/*
  latin1: Windows-1252 with the five positions it leaves open mapped to the
  code points of the same value.  Its eight collations: latin1_swedish_ci
  (the default, and the collation of every case-insensitive name comparison
  in the system), the simple German, Danish, general and Spanish ones, the
  binary one, and latin1_german2_ci, German phone-book order, where one
  byte can weigh as two letters (a with diaeresis as "AE", sharp s as "SS").
*/
#include "ctype-sb.h"
#include "tables/sb_tables.h"
#include "zq_ctype.h"

namespace {

constexpr ZQ_SB_CODE_PAGE kLatin1 = ZQ_SB_PAGE(latin1, "cp1252 West European");

/* ---- latin1_german2_ci ------------------------------------------------- */

const uchar *const kFirst = zq_sort_latin1_german2_ci;
const uchar *const kSecond = zq_sort2_latin1_german2_ci;

/* Walks the expanded weight sequence of a string: each byte gives its first
   weight and, for the letters that expand, a second one. */
struct GermanWeights {
  const uchar *s;
  const uchar *e;
  uchar pending = 0;

  bool done() const { return pending == 0 && s >= e; }
  uchar next() {
    if (pending != 0) {
      uchar w = pending;
      pending = 0;
      return w;
    }
    uchar b = *s++;
    pending = kSecond[b];
    return kFirst[b];
  }
};

int strnncoll_german2(const CHARSET_INFO *, const uchar *a, size_t alen,
                      const uchar *b, size_t blen, zq_bool b_is_prefix) {
  GermanWeights x{a, a + alen}, y{b, b + blen};
  while (!x.done() && !y.done()) {
    uchar wa = x.next(), wb = y.next();
    if (wa != wb) return static_cast<int>(wa) - static_cast<int>(wb);
  }
  if (y.done()) return (b_is_prefix || x.done()) ? 0 : 1;
  return -1;
}

int strnncollsp_german2(const CHARSET_INFO *, const uchar *a, size_t alen,
                        const uchar *b, size_t blen, zq_bool) {
  GermanWeights x{a, a + alen}, y{b, b + blen};
  while (!x.done() && !y.done()) {
    uchar wa = x.next(), wb = y.next();
    if (wa != wb) return static_cast<int>(wa) - static_cast<int>(wb);
  }
  /* The rest of the longer string is compared with spaces. */
  int swap = 1;
  GermanWeights *rest = &x;
  if (x.done()) {
    swap = -1;
    rest = &y;
  }
  const uchar space = kFirst[static_cast<uchar>(' ')];
  while (!rest->done()) {
    uchar w = rest->next();
    if (w != space) return w < space ? -swap : swap;
  }
  return 0;
}

size_t strnxfrm_german2(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                        uint nweights, const uchar *src, size_t srclen,
                        uint flags) {
  GermanWeights w{src, src + srclen};
  uchar *d = dst, *de = dst + dstlen;
  for (; d < de && nweights > 0 && !w.done(); nweights--) *d++ = w.next();
  return zq_strxfrm_pad_desc_and_reverse(cs, dst, d, de, nweights, flags, 0);
}

size_t strnxfrmlen_german2(const CHARSET_INFO *, size_t len) {
  return 2 * len;
}

void hash_sort_german2(const CHARSET_INFO *, const uchar *key, size_t len,
                       ulong *nr1, ulong *nr2) {
  GermanWeights w{key, key + zq_strip_spaces(key, len)};
  while (!w.done()) zq_hash_add(nr1, nr2, w.next());
}

/* Pattern matching, LIKE ranges, substring search and name comparison use
   the simple algorithms over the first weight. */
constexpr ZQ_COLLATION_HANDLER german2_handler = {
    zq_coll_init_simple,  strnncoll_german2,   strnncollsp_german2,
    strnxfrm_german2,     strnxfrmlen_german2, zq_like_range_simple,
    zq_wildcmp_8bit,      zq_strcasecmp_8bit,  zq_instr_simple,
    hash_sort_german2,    zq_propagate_simple,
};

constexpr const ZQ_COLLATION_HANDLER *kSimple =
    &zq_collation_8bit_simple_ci_handler;

constexpr CHARSET_INFO german2_record() {
  CHARSET_INFO cs = zq_sb_record(31, CS_STATE_STRNXFRM, "latin1_german2_ci",
                                 kLatin1, zq_sort_latin1_german2_ci,
                                 &german2_handler);
  cs.strxfrm_multiply = 2;
  return cs;
}

}  // namespace

constinit CHARSET_INFO zq_charset_latin1_german1_ci =
    zq_sb_record(5, 0, "latin1_german1_ci", kLatin1,
                 zq_sort_latin1_german1_ci, kSimple);
constinit CHARSET_INFO zq_charset_latin1 =
    zq_sb_record(8, CS_STATE_PRIMARY, "latin1_swedish_ci", kLatin1,
                 zq_sort_latin1_swedish_ci, kSimple);
constinit CHARSET_INFO zq_charset_latin1_danish_ci =
    zq_sb_record(15, 0, "latin1_danish_ci", kLatin1, zq_sort_latin1_danish_ci,
                 kSimple);
constinit CHARSET_INFO zq_charset_latin1_german2_ci = german2_record();
constinit CHARSET_INFO zq_charset_latin1_bin =
    zq_sb_record(47, CS_STATE_BINSORT, "latin1_bin", kLatin1, zq_identity_map,
                 &zq_collation_8bit_bin_handler);
constinit CHARSET_INFO zq_charset_latin1_general_ci =
    zq_sb_record(48, 0, "latin1_general_ci", kLatin1,
                 zq_sort_latin1_general_ci, kSimple);
constinit CHARSET_INFO zq_charset_latin1_general_cs =
    zq_sb_record(49, CS_STATE_CSSORT, "latin1_general_cs", kLatin1,
                 zq_sort_latin1_general_cs, kSimple);
constinit CHARSET_INFO zq_charset_latin1_spanish_ci =
    zq_sb_record(94, 0, "latin1_spanish_ci", kLatin1,
                 zq_sort_latin1_spanish_ci, kSimple);
