/*
  DYNAMIC_ARRAY: fixed-size elements stored contiguously, growing by
  alloc_increment elements at a time.  A caller may hand in a first buffer
  that lies directly behind the array record in the same allocation; that
  buffer is never freed or resized, growth copies out of it.
*/
#include <cstring>

#include "zq_alloc.h"
#include "zq_containers.h"

namespace {

// Routes all growth through alloc_dynamic, which insert_dynamic calls for its slot before copying
// the element in. Heap buffers and the inline one go through the same functions, and
// has_inline_buffer tells them apart by address before anything is resized, freed or claimed. An
// initialiser must run first. A record without a buffer has zero capacity, so the next insertion
// takes the growth path.
constexpr uint ARRAY_DEFAULT_BYTES = 8184;
constexpr uint ARRAY_MIN_INCREMENT = 16;

// Whether the buffer is the caller's one directly behind the record.
bool has_inline_buffer(const DYNAMIC_ARRAY *array) {
  // A supplied buffer at any other address counts as heap memory and reaches zq_realloc and
  // zq_free, so it must come from the matching allocator.
  return array->buffer == reinterpret_cast<const uchar *>(array + 1);
}

}  // namespace

zq_bool zq_init_dynamic_array(DYNAMIC_ARRAY *array, PSI_memory_key psi_key,
                              uint element_size, void *init_buffer,
                              uint init_alloc, uint alloc_increment) {
  if (alloc_increment == 0) {
    // Needs a nonzero element_size. Elements of 8 bytes give 8184 / 8 = 1023, cut to 20 when
    // init_alloc is 10; elements of 1000 bytes give 8, raised to 16.
    alloc_increment = ARRAY_DEFAULT_BYTES / element_size;
    if (alloc_increment < ARRAY_MIN_INCREMENT) alloc_increment = ARRAY_MIN_INCREMENT;
    if (init_alloc > 8 && alloc_increment > init_alloc * 2) alloc_increment = init_alloc * 2;
  }
  if (init_alloc == 0) {
    init_alloc = alloc_increment;
    init_buffer = nullptr;
  }
  array->elements = 0;
  array->max_element = init_alloc;
  array->alloc_increment = alloc_increment;
  array->size_of_element = element_size;
  array->m_psi_key = psi_key;
  array->buffer = static_cast<uchar *>(init_buffer);
  if (array->buffer == nullptr) {
    array->buffer = static_cast<uchar *>(
        zq_malloc(psi_key, static_cast<size_t>(element_size) * init_alloc, 0));
    // The return value stays false here; zero capacity sends the first alloc_dynamic call to the
    // growth path.
    if (array->buffer == nullptr) array->max_element = 0;
  }
  return false;
}

zq_bool init_dynamic_array(DYNAMIC_ARRAY *array, uint element_size,
                           uint init_alloc, uint alloc_increment) {
  return zq_init_dynamic_array(array, 0, element_size, nullptr, init_alloc,
                               alloc_increment);
}

void *alloc_dynamic(DYNAMIC_ARRAY *array) {
  if (array->elements == array->max_element) {
    size_t capacity = static_cast<size_t>(array->elements) + array->alloc_increment;
    size_t bytes = capacity * array->size_of_element;
    uchar *grown;
    if (has_inline_buffer(array)) {
      grown = static_cast<uchar *>(zq_malloc(array->m_psi_key, bytes, ZQ_REPORT_ERROR));
      if (grown != nullptr && array->elements > 0)
        memcpy(grown, array->buffer,
               static_cast<size_t>(array->elements) * array->size_of_element);
    } else {
      grown = static_cast<uchar *>(zq_realloc(array->m_psi_key, array->buffer, bytes,
                                              ZQ_REPORT_ERROR | ZQ_ALLOC_GROW_HINT));
    }
    // Buffer and capacity change only after success, so a failed growth keeps the existing
    // elements.
    if (grown == nullptr) return nullptr;
    array->buffer = grown;
    array->max_element = static_cast<uint>(capacity);
  }
  return dynamic_element(array, array->elements++);
}

// The element must not lie inside this array, because growth may move the buffer before the copy.
zq_bool insert_dynamic(DYNAMIC_ARRAY *array, const void *element) {
  void *slot = alloc_dynamic(array);
  if (slot == nullptr) return true;
  memcpy(slot, element, array->size_of_element);
  return false;
}

void *pop_dynamic(DYNAMIC_ARRAY *array) {
  if (array->elements == 0) return nullptr;
  // The popped element stays in place only until the next insertion reuses its slot.
  return dynamic_element(array, --array->elements);
}

void get_dynamic(DYNAMIC_ARRAY *array, void *element, uint idx) {
  if (idx >= array->elements)
    memset(element, 0, array->size_of_element);
  else
    memcpy(element, dynamic_element(array, idx), array->size_of_element);
}

void delete_dynamic(DYNAMIC_ARRAY *array) {
  if (has_inline_buffer(array)) {
    // Buffer and capacity are kept, so the record can be filled again without a new
    // initialisation.
    array->elements = 0;
    return;
  }
  zq_free(array->buffer);
  array->buffer = nullptr;
  array->elements = array->max_element = 0;
}

void freeze_size(DYNAMIC_ARRAY *array) {
  if (array->buffer == nullptr || has_inline_buffer(array)) return;
  // At least one element is kept, so the requested size is not zero for an empty array.
  uint elements = array->elements > 1 ? array->elements : 1;
  if (array->max_element == elements) return;
  auto *shrunk = static_cast<uchar *>(
      zq_realloc(array->m_psi_key, array->buffer,
                 static_cast<size_t>(elements) * array->size_of_element, ZQ_REPORT_ERROR));
  if (shrunk == nullptr) return;
  array->buffer = shrunk;
  array->max_element = elements;
}

void claim_dynamic(DYNAMIC_ARRAY *array) {
  if (!has_inline_buffer(array)) zq_claim(array->buffer);
}
