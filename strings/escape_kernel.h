/*
  The escaping kernels of strings/escape_kernel.cc, private to strings/:
  one routine per set policy, escaping mode and output bound, for the
  instruction set this processor runs best.
*/
#ifndef ZQ_ESCAPE_KERNEL_INCLUDED
#define ZQ_ESCAPE_KERNEL_INCLUDED

#include "escape_sets.h"

namespace zq_esc {

using escape_fn = zq_escape_fn;

// The kernel for a set policy: backslash escaping or quote doubling (the
// quote is the routine's second argument), and bounded when the output
// may not hold the worst case.  An unbounded kernel may write scratch
// bytes anywhere in the worst-case room past the NUL.
escape_fn escape_kernel(set_kind set, bool backslash, bool bounded);

// The same kernel built for SSE2 alone, which every x86-64 runs (so its
// tests run on a processor that would choose AVX2).
escape_fn escape_kernel_sse2(set_kind set, bool backslash, bool bounded);

}  // namespace zq_esc

#endif  // ZQ_ESCAPE_KERNEL_INCLUDED
