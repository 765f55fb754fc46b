/*
  One allocation for several buffers: the variable arguments are pairs
  (address of a pointer variable, uint length) ended by a null address.
  Each share starts 8-aligned; the whole block is the only thing to free.
  zq_multi_malloc takes the block from the heap, multi_alloc_root from an
  arena.
*/
#include <cstdarg>

#include "zq_alloc.h"

namespace {

size_t aligned(size_t length) { return (length + ZQ_ALIGN_SIZE - 1) & ~(ZQ_ALIGN_SIZE - 1); }

size_t total_length(va_list args) {
  size_t total = 0;
  while (va_arg(args, char **) != nullptr) total += aligned(va_arg(args, uint));
  return total;
}

void hand_out(char *start, va_list args) {
  char **ptr;
  while ((ptr = va_arg(args, char **)) != nullptr) {
    *ptr = start;
    start += aligned(va_arg(args, uint));
  }
}

// Sizes the pairs of first_args, obtains the block from allocate and hands
// out the shares by walking the pairs of second_args.
template <typename Allocate>
void *multi_allocate(Allocate allocate, va_list first_args, va_list second_args) {
  auto *start = static_cast<char *>(allocate(total_length(first_args)));
  if (start != nullptr) hand_out(start, second_args);
  return start;
}

}  // namespace

void *zq_multi_malloc(PSI_memory_key key, zqf flags, ...) {
  va_list first, second;
  va_start(first, flags);
  va_start(second, flags);
  void *start = multi_allocate(
      [&](size_t total) { return zq_malloc(key, total, flags); }, first, second);
  va_end(second);
  va_end(first);
  return start;
}

void *multi_alloc_root(MEM_ROOT *root, ...) {
  va_list first, second;
  va_start(first, root);
  va_start(second, root);
  void *start = multi_allocate(
      [&](size_t total) { return alloc_root(root, total); }, first, second);
  va_end(second);
  va_end(first);
  return start;
}
