/*
  The escaping kernels: the walk of escape_walk.inc built for SSE2 (which
  every x86-64 has) and for AVX2, one kernel per set policy, mode and
  output bound, and the choice between the two instruction sets, made
  once from what the processor reports.  Nothing here is compiled with a
  global instruction-set flag: the AVX2 code carries its target attribute.
*/
#include <immintrin.h>

#include "escape_kernel.h"
#include "escape_walk.h"

namespace zq_esc {
namespace {

namespace sse2 {

struct Scan {
  using vec = __m128i;
  static constexpr size_t WIDTH = 16;
  static ZQ_ESCAPE_INLINE vec load(const uchar *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  static ZQ_ESCAPE_INLINE void store(uchar *p, vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  static ZQ_ESCAPE_INLINE vec eq(vec v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static ZQ_ESCAPE_INLINE uint32 bits(vec v) { return static_cast<uint32>(_mm_movemask_epi8(v)); }
  static ZQ_ESCAPE_INLINE uint32 equal_mask(vec v, char c) { return bits(eq(v, c)); }
  static ZQ_ESCAPE_INLINE uint32 high_mask(vec v) { return bits(v); }
  static ZQ_ESCAPE_INLINE uint32 backslash_mask(vec v) {
    const vec a = _mm_or_si128(_mm_or_si128(eq(v, 0), eq(v, '\n')), _mm_or_si128(eq(v, '\r'), eq(v, 26)));
    const vec b = _mm_or_si128(_mm_or_si128(eq(v, '\\'), eq(v, '\'')), eq(v, '"'));
    return bits(_mm_or_si128(a, b));
  }
};

#define ZQ_ESCAPE_TARGET
#include "escape_walk.inc"
#undef ZQ_ESCAPE_TARGET

}  // namespace sse2

namespace avx2 {

#define ZQ_ESCAPE_TARGET __attribute__((target("avx2")))

struct Scan {
  using vec = __m256i;
  static constexpr size_t WIDTH = 32;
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
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE uint32 equal_mask(vec v, char c) { return bits(eq(v, c)); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE uint32 high_mask(vec v) { return bits(v); }
  static ZQ_ESCAPE_TARGET ZQ_ESCAPE_INLINE uint32 backslash_mask(vec v) {
    const vec a = _mm256_or_si256(_mm256_or_si256(eq(v, 0), eq(v, '\n')),
                                  _mm256_or_si256(eq(v, '\r'), eq(v, 26)));
    const vec b = _mm256_or_si256(_mm256_or_si256(eq(v, '\\'), eq(v, '\'')), eq(v, '"'));
    return bits(_mm256_or_si256(a, b));
  }
};

#include "escape_walk.inc"
#undef ZQ_ESCAPE_TARGET

}  // namespace avx2

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace

escape_fn escape_kernel(set_kind set, bool backslash, bool bounded) {
  const escape_fn *const(*table)[2] = has_avx2() ? avx2::kernels : sse2::kernels;
  return table[backslash][bounded][set];
}

escape_fn escape_kernel_sse2(set_kind set, bool backslash, bool bounded) {
  return sse2::kernels[backslash][bounded][set];
}

}  // namespace zq_esc
