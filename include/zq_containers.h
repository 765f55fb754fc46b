/*
  Growable containers of the runtime library: DYNAMIC_ARRAY (contiguous
  fixed-size elements), DYNAMIC_STRING (NUL-terminated text that grows in
  granules), the unique-append of a string-pointer array and zq_qsort.

  The record belongs to its caller (a global or a local); the heap memory it
  points to belongs to the container and is released by delete_dynamic or
  dynstr_free.  Nothing here is locked: one thread at a time per instance.
*/
#ifndef ZQ_CONTAINERS_INCLUDED
#define ZQ_CONTAINERS_INCLUDED

#include <cstddef>

#include "zq_global.h"

/* ---------------------------------------------------------------------
   Dynamic array
   --------------------------------------------------------------------- */

struct DYNAMIC_ARRAY {
  uchar *buffer;         // elements, contiguous
  uint elements;         // number in use
  uint max_element;      // capacity in elements
  uint alloc_increment;  // growth step in elements
  uint size_of_element;
  PSI_memory_key m_psi_key;
};

// Prepares an empty array of init_alloc elements of element_size bytes.
// alloc_increment 0 picks max(8184 / element_size, 16), bounded by
// 2 * init_alloc when init_alloc > 8; init_alloc 0 takes alloc_increment.
// REQUIRES: init_buffer is null, or lies directly behind the array record in
// the same allocation (then it is never freed nor resized).
// Always returns false: an array whose first buffer could not be obtained
// retries on the first insertion.
zq_bool zq_init_dynamic_array(DYNAMIC_ARRAY *array, PSI_memory_key psi_key,
                              uint element_size, void *init_buffer,
                              uint init_alloc, uint alloc_increment);

// zq_init_dynamic_array with key 0 and no initial buffer.
zq_bool init_dynamic_array(DYNAMIC_ARRAY *array, uint element_size,
                           uint init_alloc, uint alloc_increment);

// Copies size_of_element bytes of element in as the new last element.
// True only on out of memory (the array is then unchanged).
zq_bool insert_dynamic(DYNAMIC_ARRAY *array, const void *element);

// Returns the address of a new, uncleared last element, or null on out of
// memory (error 5 reported; the array unchanged).  Earlier element addresses
// are invalid once the array grows.
void *alloc_dynamic(DYNAMIC_ARRAY *array);

// Removes the last element and returns its address (valid until the next
// insertion), or null when the array is empty.
void *pop_dynamic(DYNAMIC_ARRAY *array);

// Copies element idx out; an idx past the end yields zero bytes.
void get_dynamic(DYNAMIC_ARRAY *array, void *element, uint idx);

// Address of element idx (REQUIRES: idx < elements).
inline void *dynamic_element(const DYNAMIC_ARRAY *array, uint idx) {
  return array->buffer + static_cast<size_t>(idx) * array->size_of_element;
}

// Frees an owned buffer (the array is then empty with no buffer); with the
// buffer behind the record only the elements are dropped.
void delete_dynamic(DYNAMIC_ARRAY *array);

// Shrinks an owned buffer to max(elements, 1) elements.
void freeze_size(DYNAMIC_ARRAY *array);

// Tells the instrumentation that the calling thread owns the buffer.
void claim_dynamic(DYNAMIC_ARRAY *array);

/* ---------------------------------------------------------------------
   Dynamic string
   --------------------------------------------------------------------- */

struct DYNAMIC_STRING {
  char *str;               // NUL-terminated after every successful write
  size_t length;           // bytes of text without the NUL
  size_t max_length;       // buffer size
  size_t alloc_increment;  // growth granule
};

// Functions below return false on success and true on out of memory (error
// 5 reported).  After a failed dynstr_set or dynstr_realloc the string may
// only be passed to dynstr_free; after other failures it is unchanged.

// Prepares the string with a copy of init_str (null: empty).  An increment
// of 0 means 128.  With init_str shorter than init_alloc - 1 the buffer is
// its length + 1 rounded up to the increment; REQUIRES otherwise
// init_alloc >= strlen(init_str) + 1.
zq_bool init_dynamic_string(DYNAMIC_STRING *str, const char *init_str,
                            size_t init_alloc, size_t alloc_increment);

// Replaces the text; null empties it and keeps the buffer.
zq_bool dynstr_set(DYNAMIC_STRING *str, const char *init_str);

// Appends a NUL-terminated text, or length bytes of append.  The buffer
// grows to the next multiple of the increment strictly above the needed
// length, so the NUL always fits.
zq_bool dynstr_append(DYNAMIC_STRING *str, const char *append);
zq_bool dynstr_append_mem(DYNAMIC_STRING *str, const char *append,
                          size_t length);

// Makes room for additional_size more bytes (0: nothing to do).
zq_bool dynstr_realloc(DYNAMIC_STRING *str, size_t additional_size);

// Drops the last n bytes.  REQUIRES: n <= str->length.
zq_bool dynstr_trunc(DYNAMIC_STRING *str, size_t n);

// Frees the buffer; str->str becomes null.
void dynstr_free(DYNAMIC_STRING *str);

/* ---------------------------------------------------------------------
   Other
   --------------------------------------------------------------------- */

// array holds size string pointers, null in every unused slot, ending with
// a null.  An entry equal to str (strcmp) moves to the last used slot; a new
// str is appended.  Returns true (array unchanged) when no slot is left
// (the terminating null would reach index size - 1 or beyond), else false.
zq_bool array_append_string_unique(const char *str, const char **array,
                                   size_t size);

// The standard qsort contract: sorts count elements of size bytes in place
// by cmp (not stable).
void zq_qsort(void *base_ptr, size_t count, size_t size,
              int (*cmp)(const void *, const void *));

#endif  // ZQ_CONTAINERS_INCLUDED
