/*
  The heap wrappers: every block carries a 32-byte header with its size, so
  that zq_realloc knows how much to copy, and its memory key for the
  instrumentation.  Failures set the thread error number and are reported
  only when the caller's flags ask for it.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zq_alloc.h"
#include "zq_error.h"
#include "zq_psi.h"
#include "zq_thread.h"

PSI_memory_key key_memory_DYNAMIC_STRING = 0;
PSI_memory_key key_memory_LIST = 0;
PSI_memory_key key_memory_zq_err_head = 0;
PSI_memory_key key_memory_zq_file_info = 0;
PSI_memory_key key_memory_ZQ_DIR = 0;
PSI_memory_key key_memory_ZQ_STAT = 0;

namespace {

zq_memory_header *header_of(void *ptr) {
  return reinterpret_cast<zq_memory_header *>(static_cast<char *>(ptr) -
                                              ZQ_MEMORY_HEADER_SIZE);
}

}  // namespace

void *zq_malloc(PSI_memory_key key, size_t size, zqf flags) {
  size_t raw_size = size + ZQ_MEMORY_HEADER_SIZE;
  // A request so large that the sum wraps asks for one byte; it then fails
  // on the first use of the header, which needs more, so refuse it instead.
  void *raw = nullptr;
  if (raw_size >= size)
    raw = (flags & ZQ_ZERO_FILL) ? calloc(1, raw_size) : malloc(raw_size);
  else
    errno = ENOMEM;
  if (raw == nullptr) {
    set_zq_errno(errno);
    if (flags & ZQ_EXIT_ON_ERROR) error_handler_hook = fatal_error_handler_hook;
    if (flags & (ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR))
      zq_error(EE_OUT_OF_MEMORY, ZQ_ERR_FATAL | ZQ_ERR_LOG,
               static_cast<uint>(raw_size));
    if (flags & ZQ_EXIT_ON_ERROR) exit(1);
    return nullptr;
  }
  auto *header = static_cast<zq_memory_header *>(raw);
  header->m_magic = ZQ_MAGIC_ALLOCATED;
  header->m_size = size;
  header->m_owner = nullptr;
  header->m_reserved = nullptr;
  header->m_key = PSI_server->memory_alloc(key, size, &header->m_owner);
  return static_cast<char *>(raw) + ZQ_MEMORY_HEADER_SIZE;
}

void zq_free(void *ptr) {
  if (ptr == nullptr) return;
  zq_memory_header *header = header_of(ptr);
  PSI_server->memory_free(header->m_key, header->m_size, header->m_owner);
  header->m_magic = ZQ_MAGIC_FREED;
  free(header);
}

void *zq_realloc(PSI_memory_key key, void *ptr, size_t size, zqf flags) {
  if (ptr == nullptr) return zq_malloc(key, size, flags);
  size_t old_size = header_of(ptr)->m_size;
  if (old_size == size) return ptr;
  void *fresh = zq_malloc(key, size, flags);
  if (fresh == nullptr) return nullptr;
  memcpy(fresh, ptr, old_size < size ? old_size : size);
  zq_free(ptr);
  return fresh;
}

void *zq_memdup(PSI_memory_key key, const void *from, size_t length, zqf flags) {
  void *to = zq_malloc(key, length, flags);
  if (to != nullptr && length > 0) memcpy(to, from, length);
  return to;
}

char *zq_strndup(PSI_memory_key key, const char *from, size_t length, zqf flags) {
  auto *to = static_cast<char *>(zq_malloc(key, length + 1, flags));
  if (to != nullptr) {
    if (length > 0) memcpy(to, from, length);
    to[length] = '\0';
  }
  return to;
}

char *zq_strdup(PSI_memory_key key, const char *from, zqf flags) {
  return static_cast<char *>(zq_memdup(key, from, strlen(from) + 1, flags));
}

void zq_claim(const void *ptr) {
  if (ptr == nullptr) return;
  auto *header = reinterpret_cast<zq_memory_header *>(
      const_cast<char *>(static_cast<const char *>(ptr)) - ZQ_MEMORY_HEADER_SIZE);
  header->m_key = PSI_server->memory_claim(header->m_key, header->m_size,
                                           &header->m_owner);
}
