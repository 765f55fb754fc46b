// The escaping rules one byte at a time, through the character set's own
// operations at every position: the reference the escaping routines
// (which look at a vector of bytes at a time and at tables of their own)
// must agree with byte for byte.
#ifndef ESCAPE_REFERENCE_INCLUDED
#define ESCAPE_REFERENCE_INCLUDED

#include <string>

#include "zq_charset.h"

// What escape_string_for_vexdb (quote 0) or escape_quotes_for_vexdb (that
// quote) writes with this to_length; *overflow tells a text cut short.
inline std::string reference_escape(const CHARSET_INFO *cs, const std::string &in,
                                    size_t to_length, bool *overflow, char quote = 0) {
  const size_t room = to_length ? to_length - 1 : 2 * in.size();
  std::string out;
  *overflow = false;
  const char *p = in.data(), *e = p + in.size();
  while (p < e) {
    uint n = use_mb(cs) ? zq_ismbchar(cs, p, e) : 0;
    std::string item;
    if (n > 0) {
      item.assign(p, n);
    } else if (!quote && use_mb(cs) && zq_mbcharlen_ptr(cs, p, e) > 1) {
      item = std::string("\\") + *p;
      n = 1;
    } else if (quote) {
      n = 1;
      item = *p == quote ? std::string(2, quote) : std::string(p, 1);
    } else {
      n = 1;
      switch (*p) {
        case '\0': item = "\\0"; break;
        case '\n': item = "\\n"; break;
        case '\r': item = "\\r"; break;
        case '\\': item = "\\\\"; break;
        case '\'': item = "\\'"; break;
        case '"': item = "\\\""; break;
        case '\x1A': item = "\\Z"; break;
        default: item.assign(p, 1);
      }
    }
    if (out.size() + item.size() > room) {
      *overflow = true;
      break;
    }
    out += item;
    p += n;
  }
  return out;
}

#endif  // ESCAPE_REFERENCE_INCLUDED
