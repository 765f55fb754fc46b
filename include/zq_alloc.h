/*
  Memory of the runtime library: the heap wrappers with their flag word, the
  arena MEM_ROOT (many small allocations, freed all at once), the
  process-lifetime arena zq_once_alloc and the one-shot multi-buffer
  allocator zq_multi_malloc.

  Every allocation names its purpose with a PSI_memory_key (0: not
  instrumented).  Failures are reported through zq_error (zq_error.h) only
  when the caller passes ZQ_REPORT_ERROR or ZQ_EXIT_ON_ERROR; the thread's
  error number (zq_errno) is always set from the system errno.
*/
#ifndef ZQ_ALLOC_INCLUDED
#define ZQ_ALLOC_INCLUDED

#include <cstddef>

#include "zq_global.h"
#include "zq_psi.h"

// Bit 64 of the allocation flags is accepted and ignored (the dynamic array
// passes it together with ZQ_REPORT_ERROR when it grows).
constexpr zqf ZQ_ALLOC_GROW_HINT = 64;

/* ---------------------------------------------------------------------
   Heap
   --------------------------------------------------------------------- */

// The 32-byte header in front of every block returned by zq_malloc; the
// caller's pointer is the header address + ZQ_MEMORY_HEADER_SIZE.
struct zq_memory_header {
  PSI_memory_key m_key;  // key returned by the instrumentation
  uint32 m_magic;        // ZQ_MAGIC_ALLOCATED, ZQ_MAGIC_FREED once freed
  uint64 m_size;         // size the caller asked for
  PSI_thread *m_owner;   // owning thread slot of the instrumentation
  void *m_reserved;      // pads the header to 32 bytes
};
constexpr size_t ZQ_MEMORY_HEADER_SIZE = 32;
constexpr uint32 ZQ_MAGIC_ALLOCATED = 1234;
constexpr uint32 ZQ_MAGIC_FREED = 57005;  // 0xDEAD
static_assert(sizeof(zq_memory_header) == ZQ_MEMORY_HEADER_SIZE);

// Returns size bytes (zeroed with ZQ_ZERO_FILL) aligned for any type, or null
// on failure.  On failure: zq_errno() is the system errno; with
// ZQ_REPORT_ERROR or ZQ_EXIT_ON_ERROR error 5 ("Out of memory") is reported
// with the raw request size; with ZQ_EXIT_ON_ERROR the process exits with 1.
void *zq_malloc(PSI_memory_key key, size_t size, zqf flags);

// Releases a block of zq_malloc/zq_realloc/zq_strdup...; null is ignored.
void zq_free(void *ptr);

// Returns a block of size bytes holding min(old, new size) bytes of ptr and
// frees ptr, or ptr itself when the size is unchanged.  A null ptr behaves
// as zq_malloc.  On failure returns null and leaves ptr allocated and intact.
void *zq_realloc(PSI_memory_key key, void *ptr, size_t size, zqf flags);

// Heap copies: of a NUL-terminated string; of length bytes plus a NUL; of
// length bytes.  Null on failure (reported as by zq_malloc).
char *zq_strdup(PSI_memory_key key, const char *from, zqf flags);
char *zq_strndup(PSI_memory_key key, const char *from, size_t length, zqf flags);
void *zq_memdup(PSI_memory_key key, const void *from, size_t length, zqf flags);

// Tells the instrumentation that the calling thread now owns ptr.
void zq_claim(const void *ptr);

/* ---------------------------------------------------------------------
   Arena
   --------------------------------------------------------------------- */

// Header at the start of every arena block (16 bytes).  The next free byte
// of a block is at its start + (size - left).
struct USED_MEM {
  USED_MEM *next;
  uint32 left;  // bytes still free
  uint32 size;  // total block size including this header
};
constexpr size_t ZQ_ALIGN_SIZE = 8;
constexpr size_t ALIGN_USED_MEM_SIZE = 16;
static_assert(sizeof(USED_MEM) == ALIGN_USED_MEM_SIZE);

// Bits of free_root.
constexpr zqf ZQ_ROOT_KEEP_PREALLOC = 1;  // keep the pre-allocated block
constexpr zqf ZQ_ROOT_RECYCLE = 2;        // keep every block, mark them empty

struct MEM_ROOT {
  USED_MEM *free;       // blocks with room; new blocks are appended at the end
  USED_MEM *used;       // blocks considered full
  USED_MEM *pre_alloc;  // block reserved at initialisation, or null
  size_t min_malloc;    // a block with less room than this moves to used
  size_t block_size;    // initial block size minus 32
  uint32 block_num;     // starts at 4; block sizes grow with block_num / 4
  uint32 first_block_usage;  // misses in a row of the first free block
  size_t max_capacity;       // bound on allocated_size; 0 = unlimited
  size_t allocated_size;     // bytes obtained from the heap
  zq_bool error_for_capacity_exceeded;  // report (and allocate) past capacity
  void (*error_handler)();   // called when the heap refuses a block
  PSI_memory_key m_psi_key;
};

// Prepares an empty arena; with pre_alloc_size > 0 one block of that much
// room is reserved (silently skipped when the heap refuses it).
void init_alloc_root(PSI_memory_key key, MEM_ROOT *mem_root, size_t block_size,
                     size_t pre_alloc_size);

// Returns length bytes (rounded up to 8) from the arena, 8-byte aligned and
// not zeroed, or null when the heap refuses a block (error 5 is reported and
// error_handler called) or the capacity would be exceeded without error
// reporting.  A length of 0 returns a valid pointer and consumes nothing.
void *alloc_root(MEM_ROOT *mem_root, size_t length);

// Arena copies (null on failure): len bytes; len bytes plus a NUL; a
// NUL-terminated string.
void *memdup_root(MEM_ROOT *root, const void *str, size_t len);
char *strmake_root(MEM_ROOT *root, const char *str, size_t len);
char *strdup_root(MEM_ROOT *root, const char *str);

// As zq_multi_malloc, from the arena.  Returns the first pointer or null.
void *multi_alloc_root(MEM_ROOT *root, ...);

// Releases every block (ZQ_ROOT_KEEP_PREALLOC keeps the reserved block), or
// with ZQ_ROOT_RECYCLE keeps every block for reuse.  Every earlier result of
// the arena is invalid afterwards; the arena stays usable.
void free_root(MEM_ROOT *root, zqf flags);

// Bounds allocated_size (0 = unlimited).
void set_memroot_max_capacity(MEM_ROOT *mem_root, size_t max_value);
// Whether exceeding the capacity reports error 34 and allocates anyway
// (true) or fails silently (false).
void set_memroot_error_reporting(MEM_ROOT *mem_root, zq_bool report_error);

// Changes the block size and the reserved block for later allocations.
void reset_root_defaults(MEM_ROOT *mem_root, size_t block_size,
                         size_t pre_alloc_size);

// Tells the instrumentation that the calling thread now owns the arena.
void claim_root(MEM_ROOT *root);

// True once init_alloc_root ran and the arena was not zeroed since.
inline bool alloc_root_inited(const MEM_ROOT *root) { return root->min_malloc != 0; }

/* ---------------------------------------------------------------------
   Process arena: blocks live until zq_once_free at shutdown
   --------------------------------------------------------------------- */

// Block size of the process arena for small requests.
extern size_t zq_once_extra;

// Returns size bytes (rounded up to 8; zeroed with ZQ_ZERO_FILL) that live
// until zq_once_free, or null (reported as error 5 with ZQ_REPORT_ERROR or
// ZQ_EXIT_ON_ERROR, never exiting).  Not locked: used at start-up and under
// the character-set loader's one-time initialisation.
void *zq_once_alloc(size_t size, zqf flags);
void *zq_once_memdup(const void *src, size_t len, zqf flags);
char *zq_once_strdup(const char *src, zqf flags);
// Releases every block of the process arena (once, at shutdown).
void zq_once_free();

/* ---------------------------------------------------------------------
   Multi-buffer
   --------------------------------------------------------------------- */

// The variable part is a sequence of pairs (address of a pointer variable,
// uint length) ended by a null address.  One zq_malloc serves them all, each
// share 8-aligned; returns the whole block (the first pointer, the only one
// to free), or null with no pointer assigned.
void *zq_multi_malloc(PSI_memory_key key, zqf flags, ...);

/* ---------------------------------------------------------------------
   Memory keys of the runtime library's own allocations
   --------------------------------------------------------------------- */

extern PSI_memory_key key_memory_DYNAMIC_STRING;
extern PSI_memory_key key_memory_LIST;
extern PSI_memory_key key_memory_zq_err_head;
extern PSI_memory_key key_memory_zq_file_info;
extern PSI_memory_key key_memory_ZQ_DIR;
extern PSI_memory_key key_memory_ZQ_STAT;

#endif  // ZQ_ALLOC_INCLUDED
