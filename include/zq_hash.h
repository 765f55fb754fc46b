/*
  HASH: a linear-hashing table of caller records, keyed through a callback
  (or a fixed key position) and a collation.

  The bucket table and the chain links share one DYNAMIC_ARRAY of HASH_LINK:
  slot i holds one record and the index of the next link of its chain.
  Keys are hashed with the collation's hash_sort and compared with its
  strnncoll, so keys equal under the collation (for example differing only
  in letter case under a case-insensitive one) are the same key.  Record
  positions change on insert and delete; zq_hash_element(hash, i) for
  i < records visits every record once, in no particular order.
*/
#ifndef ZQ_HASH_INCLUDED
#define ZQ_HASH_INCLUDED

#include "zq_containers.h"
#include "zq_global.h"

struct CHARSET_INFO;
struct HASH;

// Flag bits of a HASH.
constexpr uint HASH_KEYS_UNIQUE = 1;  // a second record with an equal key is refused

// next of the last link of a chain; the state of a search that found nothing.
constexpr uint HASH_END_OF_CHAIN = 0xFFFFFFFFu;

// Array index of the last link found, for zq_hash_next and zq_hash_replace.
typedef uint HASH_SEARCH_STATE;

// Returns the key of record and its length in *length; first is true when
// the key is wanted for a comparison, false when it is wanted for rehashing.
typedef const uchar *(*hash_get_key)(const uchar *record, size_t *length,
                                     zq_bool first);
// Receives each record when it is deleted, or when the hash is reset/freed.
typedef void (*hash_free_element_func)(void *record);
// Hash value of a key.
typedef uint (*zq_hash_function)(const HASH *hash, const uchar *key,
                                 size_t length);

struct HASH_LINK {
  uint next;   // index of the next link of the chain, or HASH_END_OF_CHAIN
  uchar *data; // the caller's record
};

struct HASH {
  size_t key_offset;     // without get_key: the key is key_length bytes here
  size_t key_length;
  size_t blength;        // power-of-two bucket modulus; 1 after init, 0 after free
  ulong records;
  uint flags;            // HASH_KEYS_UNIQUE
  DYNAMIC_ARRAY array;   // of HASH_LINK
  hash_get_key get_key;
  hash_free_element_func free;
  const CHARSET_INFO *charset;  // hashes and compares the keys
  zq_hash_function hash_function;
  PSI_memory_key m_psi_key;
};

// Prepares an empty hash of size initial slots growing by growth_size (0:
// the dynamic array's default rule).  A null hash_function selects the
// collation's hash_sort.  Always returns false.
zq_bool _zq_hash_init(HASH *hash, uint growth_size, const CHARSET_INFO *charset,
                      zq_hash_function hash_function, ulong size,
                      size_t key_offset, size_t key_length, hash_get_key get_key,
                      hash_free_element_func free_element, uint flags,
                      PSI_memory_key psi_key);

// True once _zq_hash_init ran and zq_hash_free did not.
inline bool zq_hash_inited(const HASH *hash) { return hash->blength != 0; }

// Adds record.  True on a duplicate key under HASH_KEYS_UNIQUE or on out of
// memory; the hash is then unchanged.
zq_bool zq_hash_insert(HASH *info, const uchar *record);

// The first record with the key (length 0: key_length), or null; null also
// on a hash that was freed or never initialised.
uchar *zq_hash_search(const HASH *hash, const uchar *key, size_t length);

// Walking the records of one key: zq_hash_first returns the first and sets
// *current_record; zq_hash_next returns the next one after *current_record.
uchar *zq_hash_first(const HASH *hash, const uchar *key, size_t length,
                     HASH_SEARCH_STATE *current_record);
uchar *zq_hash_next(const HASH *hash, const uchar *key, size_t length,
                    HASH_SEARCH_STATE *current_record);

// As zq_hash_first / zq_hash_search with a hash value computed before by
// zq_calc_hash.
uchar *zq_hash_first_from_hash_value(const HASH *hash, uint hash_value,
                                     const uchar *key, size_t length,
                                     HASH_SEARCH_STATE *current_record);
uchar *zq_hash_search_using_hash_value(const HASH *hash, uint hash_value,
                                       const uchar *key, size_t length);

// The hash value of a key.
uint zq_calc_hash(const HASH *hash, const uchar *key, size_t length);

// The record in array slot idx, or null when idx >= records.
uchar *zq_hash_element(HASH *hash, ulong idx);

// Puts new_row into the slot of the last search (*current_record).
// REQUIRES: new_row has a key equal to the record it replaces.
void zq_hash_replace(HASH *hash, HASH_SEARCH_STATE *current_record,
                     uchar *new_row);

// Removes record (found by identity) and hands it to the free callback.
// True when the record is not in the hash.
zq_bool zq_hash_delete(HASH *hash, uchar *record);

// Re-files record whose key changed from old_key (old_key_length 0:
// key_length).  True (nothing changes) when the new key duplicates another
// record under HASH_KEYS_UNIQUE or the record is not found under old_key.
zq_bool zq_hash_update(HASH *hash, uchar *record, const uchar *old_key,
                       size_t old_key_length);

// Hands every record to the free callback and empties the hash (memory kept).
void zq_hash_reset(HASH *hash);

// Hands every record to the free callback and releases the table; the hash
// then finds nothing until it is initialised again.
void zq_hash_free(HASH *hash);

// Tells the instrumentation that the calling thread owns the table.
void zq_hash_claim(HASH *hash);

#endif  // ZQ_HASH_INCLUDED
