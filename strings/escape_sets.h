/*
  The byte structure of each connection character set as the escaping
  walk needs it, private to strings/.  A policy answers two questions at a
  byte of 128 or above, with a table of its own and no call through the
  set's handler:
    uint valid(const uchar *p, const uchar *e);
        the length of the well-formed multi-byte character at p, 0 when
        there is none; exactly what the set's ismbchar says
    bool lead(const uchar *p, const uchar *e);
        whether the set's mbcharlen (asked as zq_mbcharlen_ptr asks it)
        makes the byte at p the start of a longer character, so that a
        backslash must guard it when it stands alone
  `Handler` answers through the set's own operations, for a set without a
  table (a loaded definition, the sets of two- and four-byte units).
  escape_set_of tells which policy a record gets.
*/
#ifndef ZQ_ESCAPE_SETS_INCLUDED
#define ZQ_ESCAPE_SETS_INCLUDED

#include <initializer_list>

#include "zq_ctype.h"

namespace zq_esc {

#define ZQ_ESCAPE_INLINE inline __attribute__((always_inline))

// The policies, in the order of the kernels' tables.
enum set_kind : uchar {
  SET_SINGLE,   // no multi-byte characters: every byte is a character
  SET_UTF8MB3,
  SET_UTF8MB4,
  SET_BIG5,
  SET_GBK,
  SET_GB2312,
  SET_EUCKR,
  SET_SJIS,     // sjis and cp932
  SET_EUCJP,    // ujis and eucjpms
  SET_GB18030,
  SET_HANDLER,  // through the set's own operations
  SET_KINDS
};

// The policy of a character set.  A record gets a table only when its
// operations are those of the compiled set the table describes.
set_kind escape_set_of(const CHARSET_INFO *cs);

// A 256-entry byte table.
struct ByteTable {
  uchar v[256];
};

// The bytes from lo to hi (inclusive) of each pair get `bit`.
constexpr void mark(ByteTable &t, uchar bit, std::initializer_list<uchar> ranges) {
  const uchar *r = ranges.begin();
  for (size_t i = 0; i + 1 < ranges.size(); i += 2)
    for (uint c = r[i]; c <= r[i + 1]; c++) t.v[c] |= bit;
}

constexpr uchar LEAD = 1, TRAIL = 2;

struct Single {
  static constexpr bool MB = false;
  static constexpr bool ASCII_MB = false;
  explicit Single(const CHARSET_INFO *) {}
  bool runs() const { return true; }
  uint valid(const uchar *, const uchar *) const { return 0; }
  bool lead(const uchar *, const uchar *) const { return false; }
};

// The policies of the table-driven sets share these answers.
struct TableSet {
  static constexpr bool MB = true;
  static constexpr bool ASCII_MB = false;
  explicit TableSet(const CHARSET_INFO *) {}
  bool runs() const { return true; }
};

// UTF-8: per first byte the length of its form and the range of the
// second byte (which is where the shortest-form and range rules bite),
// and whether mbcharlen names it a lead byte.
struct Utf8Lead {
  uchar length, low, span;  // second byte in [low, low + span]
  bool lead;
};
struct Utf8Table {
  Utf8Lead v[256];
};
constexpr Utf8Table make_utf8_table(bool mb4) {
  Utf8Table t{};
  for (uint c = 0xC2; c <= 0xDF; c++) t.v[c] = {2, 0x80, 0x3F, true};
  for (uint c = 0xE0; c <= 0xEF; c++) t.v[c] = {3, 0x80, 0x3F, true};
  t.v[0xE0].low = 0xA0;
  t.v[0xE0].span = 0x1F;
  if (mb4) {
    for (uint c = 0xF0; c <= 0xF4; c++) t.v[c] = {4, 0x80, 0x3F, true};
    t.v[0xF0] = {4, 0x90, 0x2F, true};
    t.v[0xF4] = {4, 0x80, 0x0F, true};
    // Never a well-formed start, yet counted as the lead of four bytes.
    for (uint c = 0xF5; c <= 0xF7; c++) t.v[c] = {0, 0, 0, true};
  }
  return t;
}
inline constexpr Utf8Table UTF8MB3 = make_utf8_table(false);
inline constexpr Utf8Table UTF8MB4 = make_utf8_table(true);

ZQ_ESCAPE_INLINE bool is_continuation(uchar c) { return (c & 0xC0) == 0x80; }

template <const Utf8Table &TABLE>
struct Utf8 : TableSet {
  using TableSet::TableSet;
  ZQ_ESCAPE_INLINE uint valid(const uchar *p, const uchar *e) const {
    const Utf8Lead &l = TABLE.v[p[0]];
    if (l.length == 0 || static_cast<size_t>(e - p) < l.length) return 0;
    if (static_cast<uchar>(p[1] - l.low) > l.span) return 0;
    if (l.length >= 3 && !is_continuation(p[2])) return 0;
    if (l.length == 4 && !is_continuation(p[3])) return 0;
    return l.length;
  }
  ZQ_ESCAPE_INLINE bool lead(const uchar *p, const uchar *) const { return TABLE.v[p[0]].lead; }
};

// Sets of one- and two-byte characters: a lead byte and a trail byte.
template <const ByteTable &TABLE>
struct TwoByte : TableSet {
  using TableSet::TableSet;
  ZQ_ESCAPE_INLINE uint valid(const uchar *p, const uchar *e) const {
    return e - p >= 2 && (TABLE.v[p[0]] & LEAD) && (TABLE.v[p[1]] & TRAIL) ? 2 : 0;
  }
  ZQ_ESCAPE_INLINE bool lead(const uchar *p, const uchar *) const { return TABLE.v[p[0]] & LEAD; }
};

constexpr ByteTable two_byte_table(std::initializer_list<uchar> leads,
                                   std::initializer_list<uchar> trails) {
  ByteTable t{};
  mark(t, LEAD, leads);
  mark(t, TRAIL, trails);
  return t;
}
inline constexpr ByteTable BIG5 = two_byte_table({0xA1, 0xF9}, {0x40, 0x7E, 0xA1, 0xFE});
inline constexpr ByteTable GBK = two_byte_table({0x81, 0xFE}, {0x40, 0x7E, 0x80, 0xFE});
inline constexpr ByteTable GB2312 = two_byte_table({0xA1, 0xF7}, {0xA1, 0xFE});
inline constexpr ByteTable EUCKR =
    two_byte_table({0x81, 0xFE}, {0x41, 0x5A, 0x61, 0x7A, 0x81, 0xFE});
inline constexpr ByteTable SJIS =
    two_byte_table({0x81, 0x9F, 0xE0, 0xFC}, {0x40, 0x7E, 0x80, 0xFC});

// EUC-JP: A1-FE + A1-FE, 8E + A1-DF, 8F + A1-FE + A1-FE.
constexpr uchar EUC = 1, KANA = 2;
inline constexpr ByteTable EUC_JP = [] {
  ByteTable t{};
  mark(t, EUC, {0xA1, 0xFE});
  mark(t, KANA, {0xA1, 0xDF});
  return t;
}();
struct EucJp : TableSet {
  using TableSet::TableSet;
  ZQ_ESCAPE_INLINE uint valid(const uchar *p, const uchar *e) const {
    if (e - p < 2) return 0;
    if (p[0] == 0x8E) return EUC_JP.v[p[1]] & KANA ? 2 : 0;
    if (p[0] == 0x8F) return e - p >= 3 && (EUC_JP.v[p[1]] & EUC_JP.v[p[2]] & EUC) ? 3 : 0;
    return EUC_JP.v[p[0]] & EUC_JP.v[p[1]] & EUC ? 2 : 0;
  }
  ZQ_ESCAPE_INLINE bool lead(const uchar *p, const uchar *) const {
    return p[0] == 0x8E || p[0] == 0x8F || (EUC_JP.v[p[0]] & EUC);
  }
};

// GB18030: lead 81-FE, then a trail 40-7E or 80-FE (two bytes) or a digit,
// a lead and a digit (four bytes).  A lead byte tells its length only
// together with the byte after it, so a lead byte that ends the text is
// not a lead to guard.
constexpr uchar GB_LEAD = 1, GB_TRAIL = 2, GB_DIGIT = 4;
inline constexpr ByteTable GB18030 = [] {
  ByteTable t{};
  mark(t, GB_LEAD, {0x81, 0xFE});
  mark(t, GB_TRAIL, {0x40, 0x7E, 0x80, 0xFE});
  mark(t, GB_DIGIT, {0x30, 0x39});
  return t;
}();
struct Gb18030 : TableSet {
  using TableSet::TableSet;
  ZQ_ESCAPE_INLINE uint valid(const uchar *p, const uchar *e) const {
    if (e - p < 2 || !(GB18030.v[p[0]] & GB_LEAD)) return 0;
    if (GB18030.v[p[1]] & GB_TRAIL) return 2;
    return e - p >= 4 && (GB18030.v[p[1]] & GB_DIGIT) && (GB18030.v[p[2]] & GB_LEAD) &&
                   (GB18030.v[p[3]] & GB_DIGIT)
               ? 4
               : 0;
  }
  ZQ_ESCAPE_INLINE bool lead(const uchar *p, const uchar *e) const {
    return (GB18030.v[p[0]] & GB_LEAD) && e - p >= 2;
  }
};

// Any other set, through its operations.  The set's characters may be
// wider than one byte (then every position is asked) and, for all this
// walk knows, start below 128.
struct Handler {
  static constexpr bool MB = true;
  static constexpr bool ASCII_MB = true;
  const CHARSET_INFO *cs;
  explicit Handler(const CHARSET_INFO *charset) : cs(charset) {}
  bool runs() const { return cs->mbminlen == 1; }
  uint valid(const uchar *p, const uchar *e) const {
    return zq_ismbchar(cs, reinterpret_cast<const char *>(p), reinterpret_cast<const char *>(e));
  }
  bool lead(const uchar *p, const uchar *e) const {
    return zq_mbcharlen_ptr(cs, reinterpret_cast<const char *>(p),
                            reinterpret_cast<const char *>(e)) > 1;
  }
};

}  // namespace zq_esc

#endif  // ZQ_ESCAPE_SETS_INCLUDED
