/*
  HASH: linear hashing with the chains stored in the bucket array itself.

  With r records and modulus b (a power of two, b/2 <= r < b once a record
  exists) there are r buckets; the bucket of hash value h is h & (b - 1) when
  that is below r, else h & (b/2 - 1).  Slot i of the array holds one record
  and the index of the next link of its chain; the head of bucket i, if the
  bucket has records, is slot i.  A slot whose record belongs to another
  bucket therefore means "bucket i is empty".  Each insertion adds a bucket
  by splitting bucket r - b/2 along bit b/2; each deletion merges the last
  bucket back into bucket r - b/2, so the array never holds a free slot
  between operations.
*/
#include "zq_hash.h"

#include "zq_charset.h"

namespace {

HASH_LINK *links(const HASH *hash) {
  return reinterpret_cast<HASH_LINK *>(hash->array.buffer);
}

const uchar *record_key(const HASH *hash, const uchar *record, size_t *length,
                        bool for_compare) {
  if (hash->get_key) return hash->get_key(record, length, for_compare);
  *length = hash->key_length;
  return record + hash->key_offset;
}

uint record_hash(const HASH *hash, const uchar *record) {
  size_t length;
  const uchar *key = record_key(hash, record, &length, false);
  return hash->hash_function(hash, key, length);
}

// Bucket of hash value h with modulus blength and records buckets.
size_t bucket_of(size_t h, size_t blength, size_t records) {
  if ((h & (blength - 1)) < records) return h & (blength - 1);
  return h & ((blength >> 1) - 1);
}

size_t record_bucket(const HASH *hash, const uchar *record, size_t blength,
                     size_t records) {
  return bucket_of(record_hash(hash, record), blength, records);
}

// Whether the record of a link has the searched key.
bool key_matches(const HASH *hash, const HASH_LINK &link, const uchar *key,
                 size_t length) {
  size_t stored_length;
  const uchar *stored = record_key(hash, link.data, &stored_length, true);
  if (length != 0 && length != stored_length) return false;
  return hash->charset->coll->strnncoll(hash->charset, stored, stored_length,
                                        key, stored_length, false) == 0;
}

uint default_hash(const HASH *hash, const uchar *key, size_t length) {
  ulong nr1 = 1, nr2 = 4;
  hash->charset->coll->hash_sort(hash->charset, key, length, &nr1, &nr2);
  return static_cast<uint>(nr1);
}

size_t search_length(const HASH *hash, size_t length) {
  return length != 0 ? length : hash->key_length;
}

// The first match at or after slot idx along its chain, or null.
uchar *scan_chain(const HASH *hash, uint idx, const uchar *key, size_t length,
                  HASH_SEARCH_STATE *state) {
  const HASH_LINK *data = links(hash);
  for (; idx != HASH_END_OF_CHAIN; idx = data[idx].next) {
    if (key_matches(hash, data[idx], key, length)) {
      *state = idx;
      return data[idx].data;
    }
  }
  *state = HASH_END_OF_CHAIN;
  return nullptr;
}

// Index of the link whose next is target, walking from head.
uint predecessor(const HASH_LINK *data, uint head, uint target) {
  while (data[head].next != target) head = data[head].next;
  return head;
}

// Splits bucket records - blength/2 along bit blength/2 into itself and the
// new bucket `records` (slot `records` was just appended and is empty).
// Returns the slot that is left free.
uint split_bucket(HASH *hash) {
  HASH_LINK *data = links(hash);
  const uint empty = static_cast<uint>(hash->records);
  const size_t half = hash->blength >> 1;
  const uint first = static_cast<uint>(hash->records - half);
  if (record_bucket(hash, data[first].data, hash->blength, hash->records) != first)
    return empty;  // the bucket to split has no records

  // Relink the chain into a low and a high chain; records stay in place.
  uint low_head = HASH_END_OF_CHAIN, high_head = HASH_END_OF_CHAIN;
  uint low_tail = HASH_END_OF_CHAIN, high_tail = HASH_END_OF_CHAIN;
  for (uint idx = first; idx != HASH_END_OF_CHAIN;) {
    uint next = data[idx].next;
    bool high = (record_hash(hash, data[idx].data) & half) != 0;
    uint &head = high ? high_head : low_head;
    uint &tail = high ? high_tail : low_tail;
    if (head == HASH_END_OF_CHAIN)
      head = idx;
    else
      data[tail].next = idx;
    tail = idx;
    data[idx].next = HASH_END_OF_CHAIN;
    idx = next;
  }
  if (high_head == HASH_END_OF_CHAIN) return empty;
  // The high chain's head moves to the new bucket's slot.
  data[empty] = data[high_head];
  uint freed = high_head;
  if (low_head != HASH_END_OF_CHAIN && low_head != first) {
    // The old head was a high record: the low chain's head moves into it.
    data[first] = data[low_head];
    freed = low_head;
  }
  return freed;
}

// Files record (of hash value h) into the table whose only free slot is
// free_slot; records is not yet incremented.
void place_record(HASH *hash, uchar *record, uint h, uint free_slot) {
  HASH_LINK *data = links(hash);
  const size_t records = hash->records + 1;
  const uint idx = static_cast<uint>(bucket_of(h, hash->blength, records));
  if (idx == free_slot) {
    data[idx] = {HASH_END_OF_CHAIN, record};
    return;
  }
  const uint occupant_bucket =
      static_cast<uint>(record_bucket(hash, data[idx].data, hash->blength, records));
  if (occupant_bucket == idx) {
    // The slot heads the same bucket: the old head moves behind the new one.
    data[free_slot] = data[idx];
    data[idx] = {free_slot, record};
    return;
  }
  // The slot holds a link of another chain: that link moves out.
  data[predecessor(data, occupant_bucket, idx)].next = free_slot;
  data[free_slot] = data[idx];
  data[idx] = {HASH_END_OF_CHAIN, record};
}

// Adds record without the uniqueness test; true on out of memory.
bool insert_record(HASH *hash, uchar *record) {
  if (alloc_dynamic(&hash->array) == nullptr) return true;
  uint free_slot = static_cast<uint>(hash->records);
  if (hash->blength >= 2) free_slot = split_bucket(hash);
  place_record(hash, record, record_hash(hash, record), free_slot);
  if (++hash->records == hash->blength) hash->blength <<= 1;
  return false;
}

// Moves the record of slot from into slot to and redirects the link that
// referenced it; bucket is the bucket of its chain.
void move_link(HASH_LINK *data, uint from, uint to, uint bucket) {
  if (bucket != from) data[predecessor(data, bucket, from)].next = to;
  data[to] = data[from];
}

// Takes record out of the bucket of hash value h; false when it is not
// there.  The last slot is moved into the freed one and the last bucket
// merged into its partner, so the array shrinks by one.
bool unlink_record(HASH *hash, const uchar *record, uint h) {
  if (hash->records == 0) return false;
  HASH_LINK *data = links(hash);
  const size_t old_blength = hash->blength, old_records = hash->records;
  uint idx = static_cast<uint>(bucket_of(h, old_blength, old_records));
  uint prev = HASH_END_OF_CHAIN;
  // The record itself may already carry a new key (zq_hash_update), so
  // only another occupant of the slot is tested for belonging there.
  if (data[idx].data != record &&
      record_bucket(hash, data[idx].data, old_blength, old_records) != idx)
    return false;
  while (data[idx].data != record) {
    prev = idx;
    idx = data[idx].next;
    if (idx == HASH_END_OF_CHAIN) return false;
  }

  uint freed = idx;
  if (prev != HASH_END_OF_CHAIN) {
    data[prev].next = data[idx].next;
  } else if (data[idx].next != HASH_END_OF_CHAIN) {
    freed = data[idx].next;
    data[idx] = data[freed];
  }

  const uint last = static_cast<uint>(old_records - 1);
  hash->records--;
  if (hash->records < hash->blength >> 1) hash->blength >>= 1;
  hash->array.elements--;
  if (freed == last || hash->records == 0) return true;

  // Vacate the last slot (numbered as before the deletion).
  const uint last_bucket =
      static_cast<uint>(record_bucket(hash, data[last].data, old_blength, old_records));
  move_link(data, last, freed, last_bucket);
  if (last_bucket != last) return true;

  // The last slot headed the last bucket, which no longer exists: its chain,
  // now headed at `freed`, joins bucket target.  What slot target holds is
  // judged by the numbering before the deletion.
  const uint target = static_cast<uint>(last - (hash->blength >> 1));
  if (freed == target) return true;
  const uint target_owner =
      static_cast<uint>(record_bucket(hash, data[target].data, old_blength, old_records));
  if (target_owner == target) {
    data[predecessor(data, target, HASH_END_OF_CHAIN)].next = freed;
    return true;
  }
  // Slot target holds a link of another chain, or of the orphaned chain
  // itself: it trades places with the orphaned head.
  const uint before_target = predecessor(data, target_owner == last ? freed : target_owner, target);
  HASH_LINK displaced = data[target];
  data[target] = data[freed];
  data[freed] = displaced;
  if (before_target == freed)
    data[target].next = freed;
  else
    data[before_target].next = freed;
  return true;
}

}  // namespace

zq_bool _zq_hash_init(HASH *hash, uint growth_size, const CHARSET_INFO *charset,
                      zq_hash_function hash_function, ulong size,
                      size_t key_offset, size_t key_length, hash_get_key get_key,
                      hash_free_element_func free_element, uint flags,
                      PSI_memory_key psi_key) {
  hash->records = 0;
  hash->key_offset = key_offset;
  hash->key_length = key_length;
  hash->blength = 1;
  hash->get_key = get_key;
  hash->free = free_element;
  hash->flags = flags;
  hash->charset = charset;
  hash->hash_function = hash_function ? hash_function : default_hash;
  hash->m_psi_key = psi_key;
  return zq_init_dynamic_array(&hash->array, psi_key, sizeof(HASH_LINK), nullptr,
                               static_cast<uint>(size), growth_size);
}

uint zq_calc_hash(const HASH *hash, const uchar *key, size_t length) {
  return hash->hash_function(hash, key, search_length(hash, length));
}

uchar *zq_hash_first_from_hash_value(const HASH *hash, uint hash_value,
                                     const uchar *key, size_t length,
                                     HASH_SEARCH_STATE *current_record) {
  *current_record = HASH_END_OF_CHAIN;
  if (hash->records == 0) return nullptr;
  uint idx = static_cast<uint>(bucket_of(hash_value, hash->blength, hash->records));
  if (record_bucket(hash, links(hash)[idx].data, hash->blength, hash->records) != idx)
    return nullptr;
  return scan_chain(hash, idx, key, length, current_record);
}

uchar *zq_hash_first(const HASH *hash, const uchar *key, size_t length,
                     HASH_SEARCH_STATE *current_record) {
  *current_record = HASH_END_OF_CHAIN;
  if (hash->blength == 0) return nullptr;
  return zq_hash_first_from_hash_value(hash, zq_calc_hash(hash, key, length), key,
                                       length, current_record);
}

uchar *zq_hash_next(const HASH *hash, const uchar *key, size_t length,
                    HASH_SEARCH_STATE *current_record) {
  if (*current_record == HASH_END_OF_CHAIN) return nullptr;
  return scan_chain(hash, links(hash)[*current_record].next, key, length,
                    current_record);
}

uchar *zq_hash_search(const HASH *hash, const uchar *key, size_t length) {
  HASH_SEARCH_STATE state;
  return zq_hash_first(hash, key, length, &state);
}

uchar *zq_hash_search_using_hash_value(const HASH *hash, uint hash_value,
                                       const uchar *key, size_t length) {
  HASH_SEARCH_STATE state;
  return zq_hash_first_from_hash_value(hash, hash_value, key, length, &state);
}

zq_bool zq_hash_insert(HASH *info, const uchar *record) {
  if (info->flags & HASH_KEYS_UNIQUE) {
    size_t length;
    const uchar *key = record_key(info, record, &length, true);
    if (zq_hash_search(info, key, length) != nullptr) return true;
  }
  return insert_record(info, const_cast<uchar *>(record));
}

uchar *zq_hash_element(HASH *hash, ulong idx) {
  if (idx >= hash->records) return nullptr;
  return links(hash)[idx].data;
}

void zq_hash_replace(HASH *hash, HASH_SEARCH_STATE *current_record,
                     uchar *new_row) {
  if (*current_record != HASH_END_OF_CHAIN) links(hash)[*current_record].data = new_row;
}

zq_bool zq_hash_delete(HASH *hash, uchar *record) {
  if (hash->blength == 0 || !unlink_record(hash, record, record_hash(hash, record)))
    return true;
  if (hash->free) hash->free(record);
  return false;
}

zq_bool zq_hash_update(HASH *hash, uchar *record, const uchar *old_key,
                       size_t old_key_length) {
  if (hash->blength == 0) return true;
  size_t length;
  const uchar *key = record_key(hash, record, &length, true);
  if (hash->flags & HASH_KEYS_UNIQUE) {
    HASH_SEARCH_STATE state;
    for (uchar *found = zq_hash_first(hash, key, length, &state); found != nullptr;
         found = zq_hash_next(hash, key, length, &state))
      if (found != record) return true;
  }
  if (!unlink_record(hash, record, zq_calc_hash(hash, old_key, old_key_length)))
    return true;
  // The slot just given back is reused, so this cannot run out of memory.
  return insert_record(hash, record);
}

namespace {

void free_records(HASH *hash) {
  if (hash->free == nullptr) return;
  for (ulong i = 0; i < hash->records; i++) hash->free(links(hash)[i].data);
}

}  // namespace

void zq_hash_reset(HASH *hash) {
  free_records(hash);
  hash->records = 0;
  hash->array.elements = 0;
  hash->blength = 1;
}

void zq_hash_free(HASH *hash) {
  free_records(hash);
  hash->records = 0;
  hash->free = nullptr;
  delete_dynamic(&hash->array);
  hash->blength = 0;
}

void zq_hash_claim(HASH *hash) { claim_dynamic(&hash->array); }
