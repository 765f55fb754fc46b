/*
  DYNAMIC_STRING: NUL-terminated text in a heap buffer that grows in
  multiples of alloc_increment.  Appends always leave room for the NUL.
*/
#include <cstring>

#include "zq_alloc.h"
#include "zq_containers.h"

namespace {

constexpr size_t DYNSTR_DEFAULT_INCREMENT = 128;

// The smallest multiple of increment not below size.
size_t round_up(size_t size, size_t increment) {
  return (size + increment - 1) / increment * increment;
}

// Gives str a buffer of size bytes; on failure the buffer is gone.
zq_bool resize(DYNAMIC_STRING *str, size_t size) {
  char *grown = static_cast<char *>(
      zq_realloc(key_memory_DYNAMIC_STRING, str->str, size, ZQ_REPORT_ERROR));
  if (grown == nullptr) {
    // The old buffer is given up so that a caller that ignores the failure
    // cannot write past it; the string may only be freed now.
    zq_free(str->str);
    str->str = nullptr;
    str->length = str->max_length = 0;
    return true;
  }
  str->str = grown;
  str->max_length = size;
  return false;
}

}  // namespace

zq_bool init_dynamic_string(DYNAMIC_STRING *str, const char *init_str,
                            size_t init_alloc, size_t alloc_increment) {
  if (alloc_increment == 0) alloc_increment = DYNSTR_DEFAULT_INCREMENT;
  size_t length = 1;
  if (init_str != nullptr) {
    length = strlen(init_str) + 1;
    if (length < init_alloc) init_alloc = round_up(length, alloc_increment);
    // The text must fit whatever the caller passed.
    if (init_alloc < length) init_alloc = round_up(length, alloc_increment);
  }
  if (init_alloc == 0) init_alloc = alloc_increment;
  str->str = static_cast<char *>(
      zq_malloc(key_memory_DYNAMIC_STRING, init_alloc, ZQ_REPORT_ERROR));
  if (str->str == nullptr) return true;
  str->length = length - 1;
  if (init_str != nullptr)
    memcpy(str->str, init_str, length);
  else
    str->str[0] = '\0';
  str->max_length = init_alloc;
  str->alloc_increment = alloc_increment;
  return false;
}

zq_bool dynstr_set(DYNAMIC_STRING *str, const char *init_str) {
  if (init_str == nullptr) {
    str->length = 0;
    if (str->str != nullptr && str->max_length > 0) str->str[0] = '\0';
    return false;
  }
  size_t length = strlen(init_str);
  if (str->max_length < length + 1) {
    size_t increment = str->alloc_increment ? str->alloc_increment : DYNSTR_DEFAULT_INCREMENT;
    if (resize(str, round_up(length + 1, increment))) return true;
  }
  str->length = length;
  memcpy(str->str, init_str, length + 1);
  return false;
}

zq_bool dynstr_realloc(DYNAMIC_STRING *str, size_t additional_size) {
  if (additional_size == 0) return false;
  if (str->length + additional_size > str->max_length)
    return resize(str, round_up(str->length + additional_size, str->alloc_increment));
  return false;
}

zq_bool dynstr_append_mem(DYNAMIC_STRING *str, const char *append, size_t length) {
  if (str->length + length >= str->max_length) {
    size_t size = (str->length + length + str->alloc_increment) / str->alloc_increment *
                  str->alloc_increment;
    char *grown = static_cast<char *>(
        zq_realloc(key_memory_DYNAMIC_STRING, str->str, size, ZQ_REPORT_ERROR));
    if (grown == nullptr) return true;
    str->str = grown;
    str->max_length = size;
  }
  if (length > 0) memcpy(str->str + str->length, append, length);
  str->length += length;
  str->str[str->length] = '\0';
  return false;
}

zq_bool dynstr_append(DYNAMIC_STRING *str, const char *append) {
  return dynstr_append_mem(str, append, strlen(append));
}

zq_bool dynstr_trunc(DYNAMIC_STRING *str, size_t n) {
  str->length -= n;
  str->str[str->length] = '\0';
  return false;
}

void dynstr_free(DYNAMIC_STRING *str) {
  zq_free(str->str);
  str->str = nullptr;
}
