/*
  The two escaping routines behind the client library's escaping calls:
  backslash escaping for SQL string literals and quote doubling.  Both run
  on every value of a dump, so runs of bytes that need nothing are found
  eight bytes at a time (then with a byte table) and copied in one piece;
  the character set's operations are asked only at bytes of 128 and above
  of a multi-byte set (and at every position of a set whose characters are
  wider than one byte).
*/
#include <cstring>

#include "zq_charset.h"

namespace {

/* The letter written after the backslash for each byte, 0 = copied. */
constexpr auto make_escapes() {
  struct Table {
    char v[256];
  } t{};
  t.v[0] = '0';
  t.v[uchar{'\n'}] = 'n';
  t.v[uchar{'\r'}] = 'r';
  t.v[uchar{'\\'}] = '\\';
  t.v[uchar{'\''}] = '\'';
  t.v[uchar{'"'}] = '"';
  t.v[26] = 'Z';
  return t;
}
constexpr auto kEscape = make_escapes();

/* Output cursor with the limit of the text (the NUL goes at the limit at
   the latest). */
struct Out {
  char *to;
  char *end;
  bool put(const char *s, size_t n) {
    if (n > static_cast<size_t>(end - to)) return false;
    memcpy(to, s, n);
    to += n;
    return true;
  }
  /* Copies as much of a run of plain bytes as fits; true when all did. */
  bool put_run(const char *s, size_t n) {
    size_t room = static_cast<size_t>(end - to);
    size_t k = n < room ? n : room;
    memcpy(to, s, k);
    to += k;
    return k == n;
  }
  bool put2(char a, char b) {
    if (end - to < 2) return false;
    to[0] = a;
    to[1] = b;
    to += 2;
    return true;
  }
};

char *limit(char *to, size_t to_length, size_t length) {
  return to_length ? to + to_length - 1 : to + 2 * length;
}

/* Eight bytes at a time: which bytes of a word equal c, or are below n
   (n <= 128).  Each test is exact about whether any byte qualifies. */
constexpr uint64 kOnes = 0x0101010101010101ULL;
constexpr uint64 kHighBits = 0x8080808080808080ULL;
constexpr uint64 any_below(uint64 w, uint n) {
  return (w - kOnes * n) & ~w & kHighBits;
}
constexpr uint64 any_equal(uint64 w, uchar c) {
  return any_below(w ^ (kOnes * c), 1);
}

/* Bytes from p that can be copied as they are: plain, and below 128 for a
   multi-byte set.  plain_word(w) may say no to a word with only plain
   bytes (the bytes are then looked at one by one), never yes to one with
   another byte. */
template <typename Plain, typename PlainWord>
const char *plain_run(const char *p, const char *end, bool mb, Plain plain,
                      PlainWord plain_word) {
  const uint64 high = mb ? kHighBits : 0;
  for (uint64 w; end - p >= 8; p += 8) {
    memcpy(&w, p, sizeof(w));
    if ((w & high) || !plain_word(w)) break;
  }
  if (mb) {
    while (p < end && static_cast<uchar>(*p) < 0x80 && plain(*p)) p++;
  } else {
    while (p < end && plain(*p)) p++;
  }
  return p;
}

/* The walk both routines share.  plain(c) tells a byte that is copied as
   it is, plain_word the same for eight bytes (see plain_run); put_special
   writes any other single byte; escape_lead selects the backslash before a
   lone lead byte of a multi-byte set. */
template <typename Plain, typename PlainWord, typename Special>
size_t escape_walk(const CHARSET_INFO *cs, char *to, size_t to_length,
                   const char *from, size_t length, Plain plain,
                   PlainWord plain_word, Special put_special,
                   bool escape_lead) {
  Out out{to, limit(to, to_length, length)};
  const char *end = from + length;
  const bool mb = use_mb(cs);
  const bool fast = cs->mbminlen == 1;
  bool ok = true;
  while (ok && from < end) {
    if (fast) {
      const char *run = plain_run(from, end, mb, plain, plain_word);
      if (!(ok = out.put_run(from, static_cast<size_t>(run - from)))) break;
      from = run;
      if (from == end) break;
    }
    if (mb) {
      uint n = zq_ismbchar(cs, from, end);
      if (n > 0) {
        ok = out.put(from, n);
        from += n;
        continue;
      }
      /* A lead byte without its character: escaped so that it cannot
         swallow the byte after it on the other side. */
      if (escape_lead && zq_mbcharlen_ptr(cs, from, end) > 1) {
        ok = out.put2('\\', *from++);
        continue;
      }
    }
    ok = plain(*from) ? out.put(from, 1) : put_special(out, *from);
    from++;
  }
  *out.to = '\0';
  return ok ? static_cast<size_t>(out.to - to) : static_cast<size_t>(-1);
}

}  // namespace

size_t escape_string_for_vexdb(const CHARSET_INFO *cs, char *to,
                               size_t to_length, const char *from,
                               size_t length) {
  return escape_walk(
      cs, to, to_length, from, length,
      [](char c) { return kEscape.v[static_cast<uchar>(c)] == 0; },
      /* Every escaped byte is a control character or one of the three
         quoting bytes. */
      [](uint64 w) {
        return !(any_below(w, 0x20) | any_equal(w, '\\') |
                 any_equal(w, '\'') | any_equal(w, '"'));
      },
      [](Out &out, char c) {
        return out.put2('\\', kEscape.v[static_cast<uchar>(c)]);
      },
      true);
}

size_t escape_quotes_for_vexdb(const CHARSET_INFO *cs, char *to,
                               size_t to_length, const char *from,
                               size_t length, char quote) {
  return escape_walk(
      cs, to, to_length, from, length,
      [quote](char c) { return c != quote; },
      [quote](uint64 w) {
        return !any_equal(w, static_cast<uchar>(quote));
      },
      [quote](Out &out, char) { return out.put2(quote, quote); }, false);
}
