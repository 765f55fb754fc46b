/*
  The Czech collations latin2_czech_cs (four levels) and cp1250_czech_cs
  (two passes).  Level 1 weighs base letters, with c, r, s and z with caron
  as letters of their own and the digraph ch (spelled ch, Ch or CH) as one
  letter between h and i; later levels break ties by accent, by case and,
  for latin2, by the byte itself.  Two strings are compared level by level,
  each level over its whole weight sequence; in the space-insensitive
  comparison, and in sort keys padded with spaces, the shorter string goes
  on as if followed by spaces on every level.
*/
#include <cstring>

#include "ctype-sb.h"
#include "tables/sb_tables.h"
#include "zq_ctype.h"

namespace {

/* Constant data (only addresses of the generated tables), so that the
   records built from it are initialised at compile time. */
struct CzechTables {
  const uchar *level[4];
  const uchar *ch; /* first-level weight of the digraph */
  uint levels;
};

constexpr CzechTables kLatin2 = {
    {zq_czech_latin2_level1, zq_czech_latin2_level2, zq_czech_latin2_level3,
     zq_czech_latin2_level4},
    &zq_czech_latin2_ch,
    4};
constexpr CzechTables kCp1250 = {
    {zq_czech_cp1250_level1, zq_czech_cp1250_level2, nullptr, nullptr},
    &zq_czech_cp1250_ch,
    2};

/* Yields the weights of one level: one per letter (the digraph counting
   as one) and, on the byte level, one per byte. */
struct LevelWalk {
  const CzechTables &t;
  uint level; /* 0-based */
  const uchar *s;
  const uchar *e;
  int pending = -1;

  static bool is_digraph(const uchar *p, const uchar *e) {
    return p + 1 < e && (p[0] == 'c' || p[0] == 'C') &&
           (p[1] == 'h' || (p[1] == 'H' && p[0] == 'C'));
  }
  bool done() const { return pending < 0 && s >= e; }
  uint next() {
    if (pending >= 0) {
      uint w = static_cast<uint>(pending);
      pending = -1;
      return w;
    }
    const uchar *tab = t.level[level];
    if (is_digraph(s, e)) {
      uint w = level == 0 ? *t.ch : tab[s[0]];
      if (level == 3) pending = tab[s[1]];
      s += 2;
      return w;
    }
    return tab[*s++];
  }
};

/* Compares one level of a and b.  With pad_with_spaces the shorter weight
   sequence goes on as if followed by spaces (the weight of a space on that
   level), else the longer sequence is the greater. */
int compare_level(const CzechTables &t, uint level, const uchar *a,
                  size_t alen, const uchar *b, size_t blen,
                  bool pad_with_spaces) {
  LevelWalk x{t, level, a, a + alen}, y{t, level, b, b + blen};
  while (!x.done() && !y.done()) {
    uint wa = x.next(), wb = y.next();
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (x.done() && y.done()) return 0;
  if (!pad_with_spaces) return x.done() ? -1 : 1;
  const uint space = t.level[level][uchar{' '}];
  LevelWalk *rest = x.done() ? &y : &x;
  const int sign = x.done() ? -1 : 1;
  while (!rest->done()) {
    uint w = rest->next();
    if (w != space) return w < space ? -sign : sign;
  }
  return 0;
}

int compare_all(const CzechTables &t, const uchar *a, size_t alen,
                const uchar *b, size_t blen, bool pad_with_spaces) {
  for (uint level = 0; level < t.levels; level++)
    if (int r = compare_level(t, level, a, alen, b, blen, pad_with_spaces))
      return r;
  return 0;
}

template <const CzechTables &T>
int strnncoll_czech(const CHARSET_INFO *, const uchar *a, size_t alen,
                    const uchar *b, size_t blen, zq_bool b_is_prefix) {
  if (b_is_prefix && blen < alen) alen = blen;
  return compare_all(T, a, alen, b, blen, false);
}

/* The shorter string compares as if padded with spaces, on every level. */
template <const CzechTables &T>
int strnncollsp_czech(const CHARSET_INFO *, const uchar *a, size_t alen,
                      const uchar *b, size_t blen, zq_bool) {
  return compare_all(T, a, alen, b, blen, true);
}

/* Each level's weights in turn.  With ZQ_STRXFRM_PAD_WITH_SPACE every level
   is padded to nweights weights with the weight of a space, so that keys
   order as the space-padding comparison; without it each level ends with
   a 0, so that a shorter level sorts first, as in strnncoll. */
template <const CzechTables &T>
size_t strnxfrm_czech(const CHARSET_INFO *, uchar *dst, size_t dstlen,
                      uint nweights, const uchar *src, size_t srclen,
                      uint flags) {
  uchar *d = dst, *de = dst + dstlen;
  const size_t chars = srclen < nweights ? srclen : nweights;
  const bool pad = flags & ZQ_STRXFRM_PAD_WITH_SPACE;
  for (uint level = 0; level < T.levels && d < de; level++) {
    LevelWalk w{T, level, src, src + chars};
    size_t n = 0;
    for (; d < de && !w.done(); n++) *d++ = static_cast<uchar>(w.next());
    if (pad) {
      for (; d < de && n < nweights; n++) *d++ = T.level[level][uchar{' '}];
    } else if (d < de) {
      *d++ = 0;
    }
  }
  if ((flags & ZQ_STRXFRM_PAD_TO_MAXLEN) && d < de) {
    memset(d, 0, static_cast<size_t>(de - d));
    d = de;
  }
  return static_cast<size_t>(d - dst);
}

template <const CzechTables &T>
size_t strnxfrmlen_czech(const CHARSET_INFO *cs, size_t len) {
  return len * cs->strxfrm_multiply + T.levels;
}

/* Equal strings have equal first-level weights up to trailing weights of
   a space; those are left out. */
template <const CzechTables &T>
void hash_sort_czech(const CHARSET_INFO *, const uchar *key, size_t len,
                     ulong *nr1, ulong *nr2) {
  const uint space = T.level[0][uchar{' '}];
  size_t spaces = 0; /* weights of a space not yet known to be inner */
  LevelWalk w{T, 0, key, key + len};
  while (!w.done()) {
    const uint weight = w.next();
    if (weight == space) {
      spaces++;
      continue;
    }
    for (; spaces > 0; spaces--) zq_hash_add(nr1, nr2, space);
    zq_hash_add(nr1, nr2, weight);
  }
}

/* Pattern matching, name comparison and search work on the base letters
   (the simple algorithms over the first level). */
template <const CzechTables &T>
constexpr ZQ_COLLATION_HANDLER czech_handler() {
  return ZQ_COLLATION_HANDLER{
      zq_init_nothing,      strnncoll_czech<T>,  strnncollsp_czech<T>,
      strnxfrm_czech<T>,    strnxfrmlen_czech<T>, zq_like_range_simple,
      zq_wildcmp_8bit,      zq_strcasecmp_8bit,  zq_instr_simple,
      hash_sort_czech<T>,   zq_propagate_simple,
  };
}

constexpr ZQ_COLLATION_HANDLER latin2_czech_handler = czech_handler<kLatin2>();
constexpr ZQ_COLLATION_HANDLER cp1250_czech_handler = czech_handler<kCp1250>();

constexpr ZQ_SB_CODE_PAGE kLatin2Page =
    ZQ_SB_PAGE(latin2, "ISO 8859-2 Central European");
constexpr ZQ_SB_CODE_PAGE kCp1250Page =
    ZQ_SB_PAGE(cp1250, "Windows Central European");

constexpr CHARSET_INFO czech_record(uint number, const char *name,
                          const ZQ_SB_CODE_PAGE &page, const CzechTables &t,
                          const ZQ_COLLATION_HANDLER *coll) {
  CHARSET_INFO cs = zq_sb_record(number, CS_STATE_CSSORT | CS_STATE_STRNXFRM,
                                 name, page, t.level[0], coll);
  cs.strxfrm_multiply = t.levels;
  cs.levels_for_compare = cs.levels_for_order = static_cast<uchar>(t.levels);
  return cs;
}

}  // namespace

constinit CHARSET_INFO zq_charset_latin2_czech_cs =
    czech_record(2, "latin2_czech_cs", kLatin2Page, kLatin2,
                 &latin2_czech_handler);
constinit CHARSET_INFO zq_charset_cp1250_czech_cs =
    czech_record(34, "cp1250_czech_cs", kCp1250Page, kCp1250,
                 &cp1250_czech_handler);
