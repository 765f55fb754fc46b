/*
  The arena MEM_ROOT: memory is carved from the low end of heap blocks and
  released only all at once.  Blocks with room sit on the free list (new
  ones appended at its end), blocks with less than min_malloc left move to
  the used list.  Block sizes grow with block_num / 4, so a long-lived arena
  needs few heap calls; a first free block that keeps missing is retired so
  that searches stay short.
*/
#include <cstring>
#include <initializer_list>

#include "zq_alloc.h"
#include "zq_error.h"

namespace {

constexpr size_t ROOT_MIN_MALLOC = 32;
constexpr size_t ROOT_BLOCK_OVERHEAD = 32;   // subtracted from the block size
constexpr uint32 ROOT_FIRST_BLOCK_NUM = 4;
constexpr uint32 ROOT_MAX_FIRST_MISSES = 10;
constexpr uint32 ROOT_RETIRE_BELOW = 4096;   // a retired first block has less left

size_t align_size(size_t length) {
  return (length + ZQ_ALIGN_SIZE - 1) & ~(ZQ_ALIGN_SIZE - 1);
}

uchar *block_bytes(USED_MEM *block) { return reinterpret_cast<uchar *>(block); }

// The block's header is written here: size and free room.
void set_block(USED_MEM *block, size_t size) {
  block->size = static_cast<uint32>(size);
  block->left = static_cast<uint32>(size - ALIGN_USED_MEM_SIZE);
}

// Carves length bytes from *prev (a link of the free list) and retires the
// block to the used list when too little is left.
void *carve(MEM_ROOT *root, USED_MEM **prev, size_t length) {
  USED_MEM *block = *prev;
  void *point = block_bytes(block) + (block->size - block->left);
  block->left -= static_cast<uint32>(length);
  if (block->left < root->min_malloc) {
    *prev = block->next;
    block->next = root->used;
    root->used = block;
    root->first_block_usage = 0;
  }
  return point;
}

// Whether a block of size bytes would pass the arena's capacity; reports
// error 34 when the arena asks for it (and then allows the block).
bool within_capacity(MEM_ROOT *root, size_t size) {
  if (root->max_capacity == 0 || root->allocated_size + size <= root->max_capacity)
    return true;
  if (!root->error_for_capacity_exceeded) return false;
  zq_error(EE_CAPACITY_EXCEEDED, 0, static_cast<ulonglong>(root->max_capacity));
  return true;
}

}  // namespace

void init_alloc_root(PSI_memory_key key, MEM_ROOT *mem_root, size_t block_size,
                     size_t pre_alloc_size) {
  mem_root->free = mem_root->used = mem_root->pre_alloc = nullptr;
  mem_root->min_malloc = ROOT_MIN_MALLOC;
  mem_root->block_size = block_size > ROOT_BLOCK_OVERHEAD ? block_size - ROOT_BLOCK_OVERHEAD : 0;
  mem_root->error_handler = nullptr;
  mem_root->block_num = ROOT_FIRST_BLOCK_NUM;
  mem_root->first_block_usage = 0;
  mem_root->max_capacity = 0;
  mem_root->allocated_size = 0;
  mem_root->error_for_capacity_exceeded = false;
  mem_root->m_psi_key = key;
  if (pre_alloc_size == 0) return;
  size_t size = pre_alloc_size + ALIGN_USED_MEM_SIZE;
  auto *block = static_cast<USED_MEM *>(zq_malloc(key, size, 0));
  if (block == nullptr) return;
  set_block(block, size);
  block->next = nullptr;
  mem_root->free = mem_root->pre_alloc = block;
  mem_root->allocated_size += size;
}

void *alloc_root(MEM_ROOT *root, size_t length) {
  length = align_size(length);
  USED_MEM **prev = &root->free;
  if (*prev != nullptr && (*prev)->left < length) {
    // A nearly full first block that keeps missing is retired.
    if (root->first_block_usage++ >= ROOT_MAX_FIRST_MISSES &&
        (*prev)->left < ROOT_RETIRE_BELOW) {
      USED_MEM *retired = *prev;
      *prev = retired->next;
      retired->next = root->used;
      root->used = retired;
      root->first_block_usage = 0;
    }
    while (*prev != nullptr && (*prev)->left < length) prev = &(*prev)->next;
  }
  if (*prev == nullptr) {
    size_t grown = root->block_size * (root->block_num >> 2);
    size_t size = length + ALIGN_USED_MEM_SIZE;
    if (size < grown) size = grown;
    // A block header counts sizes in 32 bits.
    if (size > UINT32_MAX || size < length) {
      if (root->error_handler) root->error_handler();
      return nullptr;
    }
    if (!within_capacity(root, size)) return nullptr;
    auto *block = static_cast<USED_MEM *>(
        zq_malloc(root->m_psi_key, size, ZQ_REPORT_ERROR | ZQ_ERR_FATAL));
    if (block == nullptr) {
      if (root->error_handler) root->error_handler();
      return nullptr;
    }
    root->allocated_size += size;
    root->block_num++;
    set_block(block, size);
    block->next = nullptr;
    *prev = block;
  }
  return carve(root, prev, length);
}

void *memdup_root(MEM_ROOT *root, const void *str, size_t len) {
  void *pos = alloc_root(root, len);
  if (pos != nullptr && len > 0) memcpy(pos, str, len);
  return pos;
}

char *strmake_root(MEM_ROOT *root, const char *str, size_t len) {
  auto *pos = static_cast<char *>(alloc_root(root, len + 1));
  if (pos != nullptr) {
    if (len > 0) memcpy(pos, str, len);
    pos[len] = '\0';
  }
  return pos;
}

char *strdup_root(MEM_ROOT *root, const char *str) {
  return strmake_root(root, str, strlen(str));
}

void free_root(MEM_ROOT *root, zqf flags) {
  if (flags & ZQ_ROOT_RECYCLE) {
    USED_MEM **last = &root->free;
    for (; *last != nullptr; last = &(*last)->next) set_block(*last, (*last)->size);
    for (USED_MEM *block = root->used; block != nullptr; block = block->next)
      set_block(block, block->size);
    *last = root->used;
    root->used = nullptr;
    root->first_block_usage = 0;
    return;
  }
  if (!(flags & ZQ_ROOT_KEEP_PREALLOC)) root->pre_alloc = nullptr;
  for (USED_MEM *list : {root->used, root->free}) {
    while (list != nullptr) {
      USED_MEM *next = list->next;
      if (list != root->pre_alloc) zq_free(list);
      list = next;
    }
  }
  root->used = root->free = nullptr;
  root->allocated_size = 0;
  if (root->pre_alloc != nullptr) {
    root->free = root->pre_alloc;
    set_block(root->free, root->free->size);
    root->free->next = nullptr;
    root->allocated_size = root->free->size;
  }
  root->block_num = ROOT_FIRST_BLOCK_NUM;
  root->first_block_usage = 0;
}

void set_memroot_max_capacity(MEM_ROOT *mem_root, size_t max_value) {
  mem_root->max_capacity = max_value;
}

void set_memroot_error_reporting(MEM_ROOT *mem_root, zq_bool report_error) {
  mem_root->error_for_capacity_exceeded = report_error;
}

void reset_root_defaults(MEM_ROOT *mem_root, size_t block_size,
                         size_t pre_alloc_size) {
  mem_root->block_size = block_size > ROOT_BLOCK_OVERHEAD ? block_size - ROOT_BLOCK_OVERHEAD : 0;
  if (pre_alloc_size == 0) {
    mem_root->pre_alloc = nullptr;
    return;
  }
  size_t size = pre_alloc_size + ALIGN_USED_MEM_SIZE;
  if (mem_root->pre_alloc != nullptr && mem_root->pre_alloc->size == size) return;
  USED_MEM **prev = &mem_root->free;
  while (*prev != nullptr) {
    USED_MEM *block = *prev;
    if (block->size == size) {
      mem_root->pre_alloc = block;
      return;
    }
    if (block->left + ALIGN_USED_MEM_SIZE == block->size) {
      // A wholly unused block of another size is given back.
      *prev = block->next;
      mem_root->allocated_size -= block->size;
      zq_free(block);
    } else {
      prev = &block->next;
    }
  }
  USED_MEM *block = nullptr;
  if (mem_root->max_capacity == 0 ||
      mem_root->allocated_size + size <= mem_root->max_capacity)
    block = static_cast<USED_MEM *>(zq_malloc(mem_root->m_psi_key, size, 0));
  if (block != nullptr) {
    set_block(block, size);
    block->next = mem_root->free;
    mem_root->free = block;
    mem_root->allocated_size += size;
  }
  mem_root->pre_alloc = block;
}

void claim_root(MEM_ROOT *root) {
  for (USED_MEM *list : {root->used, root->free})
    for (USED_MEM *block = list; block != nullptr; block = block->next) zq_claim(block);
}
