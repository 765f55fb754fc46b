/*
  The channel of one key range of a split table (--split-rows): the worker
  that reads the range puts its rendered rows in, block by block, and the
  writer takes them out in the same order, while they are being put in or
  later.

  Up to a bound of bytes wait in memory.  A block that would pass the
  bound moves the blocks in memory, and then itself, to an unlinked file
  in the private temporary directory (dump_spool.h); the writer reads the
  file while it grows, and once it has read all of it the file starts
  again from empty and the blocks wait in memory again.  So the memory of
  a range stays within its bound and its file holds only what the writer
  has not taken yet.

  One worker puts, one writer takes; either may wait for nothing but the
  channel's own mutex.
*/
#ifndef DUMP_SPLIT_CHANNEL_INCLUDED
#define DUMP_SPLIT_CHANNEL_INCLUDED

#include <cstddef>

struct SPLIT_CHANNEL;

// A new empty channel keeping up to memory_bound bytes in memory; null
// when memory is short.
SPLIT_CHANNEL *split_channel_open(size_t memory_bound);

// Adds a block: `bytes` (from malloc) now belongs to the channel.  Returns
// 0, or the errno of a temporary file that could not be made or written
// (the block is then dropped).
int split_channel_put(SPLIT_CHANNEL *channel, char *bytes, size_t length);

// Moves the blocks waiting in memory to the file, so that a range whose
// turn has not come holds no memory.  Returns 0 or an errno as above.
int split_channel_release_memory(SPLIT_CHANNEL *channel);

// No more blocks will be put.
void split_channel_close(SPLIT_CHANNEL *channel);

// The next block, waiting for it; the caller frees it with free().  Null
// at the end (closed and every block taken), or when the file could not be
// read (*error is then its errno, else 0).
char *split_channel_take(SPLIT_CHANNEL *channel, size_t *length, int *error);

// Bytes waiting in memory and in the file now.
size_t split_channel_memory(SPLIT_CHANNEL *channel);
size_t split_channel_file_bytes(SPLIT_CHANNEL *channel);

// Releases the channel and what it still holds.  REQUIRES: the worker has
// closed it (or never will put again).
void split_channel_free(SPLIT_CHANNEL *channel);

#endif  // DUMP_SPLIT_CHANNEL_INCLUDED
