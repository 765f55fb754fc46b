/*
  A gzip stream compressed on several threads.

  The stream is cut into blocks of GZIP_BLOCK_SIZE bytes; each block is
  compressed on its own, as raw deflate data primed with the 32 KiB of the
  stream before it (so it finds the same matches a single deflate stream
  would) and ended on a byte boundary by a sync flush, the last one with
  the final block.  Joined in order under one gzip header and one trailer
  (the CRC-32 of the whole stream combined from those of the blocks, and
  its length), the blocks are one ordinary gzip stream that any gunzip
  reads.

  The writer (the thread that calls gzip_blocks_write) hands full blocks to
  the compression threads and writes the compressed blocks in order, through
  the callback, as they come back: every write below happens on the writer's
  thread.  A block that cannot be compressed, or a write that fails, makes
  every later call fail with the same errno.

  Memory is fixed when the stream is opened: for each compression thread
  two blocks in flight (input with its dictionary, and output) and one
  deflate state, GZIP_THREAD_MEMORY bytes in all.  Threads are made at the
  first full block (a stream of one block is compressed on the writer's
  thread); a thread that cannot be made leaves fewer threads, none at all
  leaves the writer to compress each block itself.  A writer that waits
  for a block compresses the next one meanwhile.
*/
#ifndef DUMP_GZIP_BLOCKS_INCLUDED
#define DUMP_GZIP_BLOCKS_INCLUDED

#include <pthread.h>

#include <cstddef>

// Bytes of the stream compressed as one block.
constexpr size_t GZIP_BLOCK_SIZE = 256 * 1024;

// Memory of each compression thread: two blocks in flight (input of
// GZIP_BLOCK_SIZE plus the 32 KiB dictionary, output of the block's bound)
// and a deflate state of zlib's default memory level (about 262 KiB).
constexpr size_t GZIP_THREAD_MEMORY = 2 * (2 * GZIP_BLOCK_SIZE + 32 * 1024 + 4096) + 262 * 1024;

struct GZIP_BLOCKS;

// Receives the compressed bytes, in order; returns 0, or -1 with errno set.
using gzip_blocks_sink = int (*)(void *context, const char *data, size_t length);

// A new stream at zlib `level` (Z_DEFAULT_COMPRESSION: zlib's default) to
// be compressed on up to `threads` threads besides the writer (0: on the
// writer alone).  Returns null when its memory cannot be had.
GZIP_BLOCKS *gzip_blocks_open(int level, unsigned threads, gzip_blocks_sink sink, void *context);

// Adds `length` bytes to the stream.  Returns 0, or -1 with errno set.
int gzip_blocks_write(GZIP_BLOCKS *blocks, const char *data, size_t length);

// Compresses what is left and writes the last block and the trailer.
// Returns 0, or -1 with errno set.  REQUIRES: called once.
int gzip_blocks_finish(GZIP_BLOCKS *blocks);

// Stops the threads and frees the stream (finished or not).
void gzip_blocks_close(GZIP_BLOCKS *blocks);

// Compression threads the stream has now (for tests).
unsigned gzip_blocks_threads(const GZIP_BLOCKS *blocks);

// Makes a compression thread; pthread_create's own result.  Tests put a
// failing one here.
extern int (*gzip_blocks_start_thread)(pthread_t *thread, void *(*run)(void *), void *argument);

// Compresses a block: zlib's deflate.  Tests put a failing one here.
struct z_stream_s;
extern int (*gzip_blocks_deflate)(z_stream_s *z, int flush);

#endif  // DUMP_GZIP_BLOCKS_INCLUDED
