/*
  The process-lifetime arena: memory that lives until zq_once_free at
  shutdown (character-set definitions, start-up strings).  Its blocks come
  straight from the system allocator and never leave the list; small
  requests share blocks of zq_once_extra bytes.  Not locked: it is used at
  start-up and under the character-set loader's one-time initialisation.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_thread.h"

size_t zq_once_extra = 4088;

namespace {

USED_MEM *zq_once_root_block = nullptr;

}  // namespace

void *zq_once_alloc(size_t size, zqf flags) {
  size = (size + ZQ_ALIGN_SIZE - 1) & ~(ZQ_ALIGN_SIZE - 1);
  size_t max_left = 0;
  USED_MEM **prev = &zq_once_root_block;
  for (; *prev != nullptr; prev = &(*prev)->next) {
    if ((*prev)->left >= size) break;
    if ((*prev)->left > max_left) max_left = (*prev)->left;
  }
  USED_MEM *block = *prev;
  if (block == nullptr) {
    size_t get_size = size + ALIGN_USED_MEM_SIZE;
    if (get_size < zq_once_extra && max_left * 4 < zq_once_extra) get_size = zq_once_extra;
    if (get_size > UINT32_MAX || get_size < size) {
      errno = ENOMEM;
      block = nullptr;
    } else {
      block = static_cast<USED_MEM *>(malloc(get_size));
    }
    if (block == nullptr) {
      set_zq_errno(errno);
      if (flags & (ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR))
        zq_error(EE_OUT_OF_MEMORY, ZQ_ERR_FATAL, static_cast<uint>(get_size));
      return nullptr;
    }
    block->next = nullptr;
    block->size = static_cast<uint32>(get_size);
    block->left = static_cast<uint32>(get_size - ALIGN_USED_MEM_SIZE);
    *prev = block;
  }
  void *point = reinterpret_cast<uchar *>(block) + (block->size - block->left);
  block->left -= static_cast<uint32>(size);
  if ((flags & ZQ_ZERO_FILL) && size > 0) memset(point, 0, size);
  return point;
}

void *zq_once_memdup(const void *src, size_t len, zqf flags) {
  void *dst = zq_once_alloc(len, flags);
  if (dst != nullptr && len > 0) memcpy(dst, src, len);
  return dst;
}

char *zq_once_strdup(const char *src, zqf flags) {
  return static_cast<char *>(zq_once_memdup(src, strlen(src) + 1, flags));
}

void zq_once_free() {
  for (USED_MEM *block = zq_once_root_block; block != nullptr;) {
    USED_MEM *next = block->next;
    free(block);
    block = next;
  }
  zq_once_root_block = nullptr;
}
