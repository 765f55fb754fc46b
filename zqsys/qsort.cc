/*
  zq_qsort: the runtime's in-place sort with the qsort contract.  The C
  library's sort serves; the wrapper keeps the callers independent of it.
*/
#include <cstdlib>

#include "zq_containers.h"

void zq_qsort(void *base_ptr, size_t count, size_t size,
              int (*cmp)(const void *, const void *)) {
  if (count > 1) qsort(base_ptr, count, size, cmp);
}
