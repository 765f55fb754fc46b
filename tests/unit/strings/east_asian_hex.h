// Byte strings written in hexadecimal for the East Asian tests.
#ifndef EAST_ASIAN_HEX_INCLUDED
#define EAST_ASIAN_HEX_INCLUDED

#include <string>

// The bytes of a hex string such as "95 5C" or "955C" (spaces ignored).
inline std::string bytes(const char *hex) {
  std::string out;
  int half = -1;
  for (const char *p = hex; *p; p++) {
    if (*p == ' ') continue;
    const int v = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    if (half < 0) {
      half = v;
    } else {
      out += static_cast<char>(half * 16 + v);
      half = -1;
    }
  }
  return out;
}

#endif  // EAST_ASIAN_HEX_INCLUDED
