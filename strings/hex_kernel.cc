/*
  Upper-case hexadecimal form of bytes (the --hex-blob values of a dump),
  sixteen bytes at a time with SSE2, which every x86-64 has.
*/
#include <emmintrin.h>

#include "zq_ctype.h"

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";

// The sixteen nibbles of v (each 0-15) as their digits.
inline __m128i digits(__m128i v) {
  const __m128i above_nine = _mm_cmpgt_epi8(v, _mm_set1_epi8(9));
  return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')),
                      _mm_and_si128(above_nine, _mm_set1_epi8('A' - '0' - 10)));
}

}  // namespace

size_t zq_hex_upper(char *to, const char *from, size_t length) {
  size_t i = 0;
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  for (; length - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
    const __m128i low = digits(_mm_and_si128(v, low_nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i + 16), _mm_unpackhi_epi8(high, low));
  }
  for (; i < length; i++) {
    const auto byte = static_cast<unsigned char>(from[i]);
    to[2 * i] = DIGITS[byte >> 4];
    to[2 * i + 1] = DIGITS[byte & 0x0F];
  }
  to[2 * length] = '\0';
  return 2 * length;
}
