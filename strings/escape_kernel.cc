/*
  The escaping kernels: the walk of escape_walk.inc built for SSE2 (which
  every x86-64 has) and for AVX2, one kernel per set policy, mode and
  output bound, and the choice between the two instruction sets, made
  once from what the processor reports.  Nothing here is compiled with a
  global instruction-set flag: the AVX2 code carries its target attribute.
*/
#include <immintrin.h>

#include <algorithm>

#include "escape_kernel.h"
#include "escape_walk.h"

namespace zq_esc {
namespace {

namespace sse2 {

struct Scan {
  using vec = __m128i;
  static constexpr size_t WIDTH = 16;
  static constexpr uint32 ALL_BITS = 0xFFFF;
  static constexpr bool SPREADS = false;  // no byte shuffle
  static ZQ_ESCAPE_INLINE vec load(const uchar *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  static ZQ_ESCAPE_INLINE void store(uchar *p, vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  static ZQ_ESCAPE_INLINE vec eq(vec v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static ZQ_ESCAPE_INLINE vec set1(char c) { return _mm_set1_epi8(c); }
  static ZQ_ESCAPE_INLINE vec gt(vec a, vec b) { return _mm_cmpgt_epi8(a, b); }
  static ZQ_ESCAPE_INLINE vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
  static ZQ_ESCAPE_INLINE vec andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }
  static ZQ_ESCAPE_INLINE vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
  static ZQ_ESCAPE_INLINE uint32 bits(vec v) { return static_cast<uint32>(_mm_movemask_epi8(v)); }
  static ZQ_ESCAPE_INLINE bool any(vec v) { return bits(eq(v, 0)) != ALL_BITS; }
  static ZQ_ESCAPE_INLINE vec backslash_hits(vec v) {
    const vec a = _mm_or_si128(_mm_or_si128(eq(v, 0), eq(v, '\n')), _mm_or_si128(eq(v, '\r'), eq(v, 26)));
    const vec b = _mm_or_si128(_mm_or_si128(eq(v, '\\'), eq(v, '\'')), eq(v, '"'));
    return _mm_or_si128(a, b);
  }
};

#define ZQ_ESCAPE_TARGET
#include "escape_walk.inc"
#undef ZQ_ESCAPE_TARGET

}  // namespace sse2

namespace avx2 {

#define ZQ_ESCAPE_TARGET __attribute__((target("avx2,popcnt")))
#define ZQ_ESCAPE_SPREAD

struct Scan {
  using vec = __m256i;
  static constexpr size_t WIDTH = 32;
  static constexpr uint32 ALL_BITS = 0xFFFFFFFF;
  static constexpr bool SPREADS = true;  // escape_expand.inc
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec load(const uchar *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE void store(uchar *p, vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
  }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec eq(vec v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
  }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE uint32 bits(vec v) {
    return static_cast<uint32>(_mm256_movemask_epi8(v));
  }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec set1(char c) { return _mm256_set1_epi8(c); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec gt(vec a, vec b) { return _mm256_cmpgt_epi8(a, b); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec andnot(vec a, vec b) {
    return _mm256_andnot_si256(a, b);
  }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE bool any(vec v) { return !_mm256_testz_si256(v, v); }
  // The escaped bytes by their two nibbles: each high nibble that has
  // any (0, 1, 2, 5) gets a bit, and each low nibble the bits of the high
  // nibbles it is escaped with (00 0A 0D, 1A, 22 27, 5C).
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE vec backslash_hits(vec v) {
    const vec by_high = _mm256_setr_epi8(1, 2, 4, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                         1, 2, 4, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const vec by_low = _mm256_setr_epi8(1, 0, 4, 0, 0, 0, 0, 4, 0, 0, 3, 0, 8, 1, 0, 0,  //
                                        1, 0, 4, 0, 0, 0, 0, 4, 0, 0, 3, 0, 8, 1, 0, 0);
    const vec nibble = _mm256_set1_epi8(0x0F);
    const vec high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const vec low = _mm256_and_si256(v, nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(by_high, high), _mm256_shuffle_epi8(by_low, low));
  }
};

#include "escape_walk.inc"
#undef ZQ_ESCAPE_SPREAD
#undef ZQ_ESCAPE_TARGET

// The padded kernels by set, where there is one.
escape_fn padded_kernel(set_kind set) {
  switch (set) {
    case SET_SINGLE:
      return padded_walk<Single>;
    case SET_UTF8MB3:
      return padded_walk<Utf8<UTF8MB3, 3>>;
    case SET_UTF8MB4:
      return padded_walk<Utf8<UTF8MB4, 4>>;
    default:
      return nullptr;
  }
}

}  // namespace avx2

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return yes;
}

}  // namespace

escape_fn escape_kernel(set_kind set, bool backslash, bool bounded) {
  const escape_fn *const(*table)[2] = has_avx2() ? avx2::kernels : sse2::kernels;
  return table[backslash][bounded][set];
}

escape_fn escape_kernel_padded(set_kind set, bool backslash) {
  if (backslash && has_avx2())
    if (const escape_fn padded = avx2::padded_kernel(set)) return padded;
  return escape_kernel(set, backslash, false);
}

escape_fn escape_kernel_sse2(set_kind set, bool backslash, bool bounded) {
  return sse2::kernels[backslash][bounded][set];
}

}  // namespace zq_esc
