/*
  The scalar half of the escaping walk, private to strings/: the two
  escaping modes and the step that writes one character that needs
  attention.  The vector half (escape_walk.inc) finds those characters
  16 or 32 bytes at a time and calls the step, inlined, at each.
*/
#ifndef ZQ_ESCAPE_WALK_INCLUDED
#define ZQ_ESCAPE_WALK_INCLUDED

#include <cstring>

#include "escape_sets.h"
#include "zq_assert.h"

namespace zq_esc {

// Backslash escaping: the letter written after the backslash for each
// byte, 0 = copied.
constexpr ByteTable make_escapes() {
  ByteTable t{};
  t.v[0] = '0';
  t.v[uchar{'\n'}] = 'n';
  t.v[uchar{'\r'}] = 'r';
  t.v[uchar{'\\'}] = '\\';
  t.v[uchar{'\''}] = '\'';
  t.v[uchar{'"'}] = '"';
  t.v[26] = 'Z';
  return t;
}
inline constexpr ByteTable ESCAPE = make_escapes();

struct Backslash {
  static constexpr bool GUARD_LEAD = true;  // a lone lead byte gets a backslash
  explicit Backslash(char) {}
  ZQ_ESCAPE_INLINE bool special(uchar c) const { return ESCAPE.v[c] != 0; }
  ZQ_ESCAPE_INLINE uchar first(uchar c) const { return ESCAPE.v[c] ? '\\' : c; }
  ZQ_ESCAPE_INLINE uchar second(uchar c) const { return ESCAPE.v[c]; }
};

// Quote doubling: only the quote byte is special.
struct Quote {
  static constexpr bool GUARD_LEAD = false;
  uchar quote;
  explicit Quote(char q) : quote(static_cast<uchar>(q)) {}
  ZQ_ESCAPE_INLINE bool special(uchar c) const { return c == quote; }
  ZQ_ESCAPE_INLINE uchar first(uchar c) const { return c; }
  ZQ_ESCAPE_INLINE uchar second(uchar c) const { return c; }
};

// The output cursor.  Unbounded, the caller's buffer holds the worst case
// (two bytes out for each byte in), so nothing is checked and a step may
// write a few bytes past what it keeps; bounded, every write is checked
// against the limit and nothing is written past it.
template <bool BOUNDED>
struct Out {
  uchar *to;
  uchar *limit;  // where the NUL goes at the latest
  // Unbounded, the caller promised the room, and two bytes out for each
  // byte in never pass the limit: a step that would is a broken walk.
  ZQ_ESCAPE_INLINE bool room(size_t n) const {
    ZQ_ASSERT(BOUNDED || static_cast<size_t>(limit - to) >= n);
    return !BOUNDED || static_cast<size_t>(limit - to) >= n;
  }
};

// Whether the byte needs the step.
template <class Set, class Mode>
ZQ_ESCAPE_INLINE bool attention(const Mode &mode, uchar c) {
  return (Set::MB && c >= 0x80) || mode.special(c);
}

// Writes the character at *p (a byte the step's attention covers, or with
// Set::ASCII_MB any byte) and moves both cursors past it.  Returns false,
// having written nothing of it, when it does not fit.
template <class Set, class Mode, bool BOUNDED>
ZQ_ESCAPE_INLINE bool step(const Set &set, const Mode &mode, const uchar *&p, const uchar *e,
                           Out<BOUNDED> &out) {
  const uchar c = *p;
  if (Set::MB && (c >= 0x80 || Set::ASCII_MB)) {
    if (const uint n = set.valid(p, e)) {
      if (!out.room(n)) return false;
      // Unbounded with four bytes left to read, the copy is one move.
      if (!BOUNDED && e - p >= 4)
        memcpy(out.to, p, 4);
      else
        memcpy(out.to, p, n);
      out.to += n;
      p += n;
      return true;
    }
    // A lead byte without its character: escaped so that it cannot
    // swallow the byte after it on the other side.
    if (Mode::GUARD_LEAD && set.lead(p, e)) {
      if (!out.room(2)) return false;
      out.to[0] = '\\';
      out.to[1] = c;
      out.to += 2;
      p++;
      return true;
    }
  }
  const bool twice = mode.special(c);
  if (!out.room(twice ? 2 : 1)) return false;
  out.to[0] = mode.first(c);
  if (!BOUNDED || twice) out.to[1] = mode.second(c);
  out.to += twice ? 2 : 1;
  p++;
  return true;
}

}  // namespace zq_esc

#endif  // ZQ_ESCAPE_WALK_INCLUDED
