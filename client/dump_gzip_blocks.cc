/*
  A gzip stream compressed on several threads: blocks primed with the
  32 KiB before them, compressed in a ring of jobs, written in order under
  one header and one trailer.
*/
#include "dump_gzip_blocks.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "dump_globals.h"

int (*gzip_blocks_start_thread)(pthread_t *, void *(*)(void *), void *) =
    [](pthread_t *thread, void *(*run)(void *), void *argument) {
      return pthread_create(thread, nullptr, run, argument);
    };

namespace {

// Bytes of the stream before a block that prime its compressor: deflate's
// whole window.
constexpr size_t DICTIONARY_SIZE = 32 * 1024;

// Room a block's output needs beyond deflateBound: the sync flush's empty
// stored block.
constexpr size_t FLUSH_ROOM = 64;

// Most compression threads (each costs GZIP_THREAD_MEMORY).
constexpr unsigned MOST_THREADS = 64;

// Raw deflate data (no zlib or gzip wrapper of its own) with zlib's
// default window and memory level.
constexpr int RAW_WINDOW_BITS = -15;
constexpr int MEMORY_LEVEL = 8;

// A job goes FREE -> FILLING (the writer copies bytes in) -> QUEUED -> TAKEN
// (a thread compresses it) -> DONE -> written and FREE again.  Its state
// changes under the mutex.
enum job_state { JOB_FREE, JOB_FILLING, JOB_QUEUED, JOB_TAKEN, JOB_DONE };

struct Job {
  job_state state;
  bool last;            // ends the stream (Z_FINISH)
  unsigned char *input;  // dictionary, then the block
  size_t dictionary;     // bytes of dictionary before the block
  size_t length;         // bytes of the block
  unsigned char *output;
  size_t output_length;
  uLong crc;  // CRC-32 of the block
  int error;  // errno of a failed compression, else 0
};

struct Worker {
  GZIP_BLOCKS *blocks;
  z_stream z;
  pthread_t thread;
};

}  // namespace

struct GZIP_BLOCKS {
  int level;
  gzip_blocks_sink sink;
  void *context;
  unsigned wanted_threads;  // threads to make at the first full block
  bool threads_started;

  // The ring of jobs; `fill` is the one the writer fills.  Jobs are queued
  // and written in ring order.
  Job *jobs;
  unsigned job_count;
  unsigned fill;
  unsigned take;  // next job a thread takes

  // workers[0] is the writer's own compressor; workers[1..threads] run.
  Worker *workers;
  unsigned threads;

  pthread_mutex_t mutex;
  pthread_cond_t queued, done;
  bool closing;

  bool header_written;
  uLong crc;
  unsigned long long total;
  size_t output_capacity;
  int error;  // sticky: the first failure
};

namespace {

size_t input_capacity() { return DICTIONARY_SIZE + GZIP_BLOCK_SIZE; }

}  // namespace

int (*gzip_blocks_deflate)(z_stream *, int) = [](z_stream *z, int flush) { return deflate(z, flush); };

namespace {

// Compresses one job with `z`.
void compress_job(z_stream *z, Job *job) {
  job->error = 0;
  job->crc = crc32(0, job->input + job->dictionary, static_cast<uInt>(job->length));
  if (deflateReset(z) != Z_OK ||
      (job->dictionary &&
       deflateSetDictionary(z, job->input, static_cast<uInt>(job->dictionary)) != Z_OK)) {
    job->error = EIO;
    return;
  }
  z->next_in = job->input + job->dictionary;
  z->avail_in = static_cast<uInt>(job->length);
  z->next_out = job->output;
  z->avail_out = static_cast<uInt>(deflateBound(z, GZIP_BLOCK_SIZE) + FLUSH_ROOM);
  const uInt room = z->avail_out;
  int result = gzip_blocks_deflate(z, job->last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((job->last ? result != Z_STREAM_END : result != Z_OK) || z->avail_in != 0) {
    job->error = result == Z_MEM_ERROR ? ENOMEM : EIO;
    return;
  }
  job->output_length = room - z->avail_out;
}

void *run_worker(void *argument) {
  Worker *worker = static_cast<Worker *>(argument);
  GZIP_BLOCKS *blocks = worker->blocks;
  pthread_mutex_lock(&blocks->mutex);
  for (;;) {
    Job *job = &blocks->jobs[blocks->take];
    if (job->state != JOB_QUEUED) {
      if (blocks->closing) break;
      pthread_cond_wait(&blocks->queued, &blocks->mutex);
      continue;
    }
    job->state = JOB_TAKEN;
    blocks->take = (blocks->take + 1) % blocks->job_count;
    pthread_mutex_unlock(&blocks->mutex);
    compress_job(&worker->z, job);
    pthread_mutex_lock(&blocks->mutex);
    job->state = JOB_DONE;
    pthread_cond_broadcast(&blocks->done);
  }
  pthread_mutex_unlock(&blocks->mutex);
  return nullptr;
}

int fail(GZIP_BLOCKS *blocks, int error) {
  if (!blocks->error) blocks->error = error;
  errno = blocks->error;
  return -1;
}

bool init_compressor(GZIP_BLOCKS *blocks, z_stream *z) {
  memset(z, 0, sizeof(*z));
  return deflateInit2(z, blocks->level, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                      Z_DEFAULT_STRATEGY) == Z_OK;
}

// Makes the compression threads; those that cannot be made (their
// compressor or the thread itself) are done without.
void start_threads(GZIP_BLOCKS *blocks) {
  blocks->threads_started = true;
  for (unsigned i = 1; i <= blocks->wanted_threads; i++) {
    Worker *worker = &blocks->workers[i];
    worker->blocks = blocks;
    if (!init_compressor(blocks, &worker->z)) break;
    if (gzip_blocks_start_thread(&worker->thread, run_worker, worker) != 0) {
      deflateEnd(&worker->z);
      break;
    }
    blocks->threads = i;
  }
}

// Writes the compressed bytes of a done job (the header before the first).
int write_job(GZIP_BLOCKS *blocks, Job *job) {
  if (job->error) return fail(blocks, job->error);
  if (!blocks->header_written) {
    // Header: magic, deflate, no flags, no time, the extra flags zlib sets
    // for its fastest and best levels, Unix.
    const unsigned char header[10] = {
        0x1f, 0x8b, 8, 0, 0, 0, 0, 0,
        static_cast<unsigned char>(blocks->level == 9 ? 2 : blocks->level < 2 ? 4 : 0), 3};
    if (blocks->sink(blocks->context, reinterpret_cast<const char *>(header), sizeof(header)))
      return fail(blocks, errno);
    blocks->header_written = true;
  }
  if (blocks->sink(blocks->context, reinterpret_cast<const char *>(job->output),
                   job->output_length))
    return fail(blocks, errno);
  blocks->crc = crc32_combine(blocks->crc, job->crc, static_cast<z_off_t>(job->length));
  blocks->total += job->length;
  return 0;
}

void set_state(GZIP_BLOCKS *blocks, Job *job, job_state state) {
  pthread_mutex_lock(&blocks->mutex);
  job->state = state;
  pthread_mutex_unlock(&blocks->mutex);
}

// Waits for job `index`, when it was handed on, and writes it; frees it.
// While it waits, the writer compresses the next queued job itself, so
// that it is one more compressor rather than idle.
int collect(GZIP_BLOCKS *blocks, unsigned index) {
  Job *job = &blocks->jobs[index];
  pthread_mutex_lock(&blocks->mutex);
  while (job->state == JOB_QUEUED || job->state == JOB_TAKEN) {
    Job *next = &blocks->jobs[blocks->take];
    if (next->state == JOB_QUEUED) {
      next->state = JOB_TAKEN;
      blocks->take = (blocks->take + 1) % blocks->job_count;
      pthread_mutex_unlock(&blocks->mutex);
      compress_job(&blocks->workers[0].z, next);
      pthread_mutex_lock(&blocks->mutex);
      next->state = JOB_DONE;
      pthread_cond_broadcast(&blocks->done);
      continue;
    }
    pthread_cond_wait(&blocks->done, &blocks->mutex);
  }
  const bool done = job->state == JOB_DONE;
  pthread_mutex_unlock(&blocks->mutex);
  int result = done ? write_job(blocks, job) : 0;
  set_state(blocks, job, JOB_FREE);
  return result;
}

// Hands the filled job on: to a thread, or compressed here when there is
// none.
void submit(GZIP_BLOCKS *blocks, Job *job) {
  if (!blocks->threads) {
    compress_job(&blocks->workers[0].z, job);
    set_state(blocks, job, JOB_DONE);
    return;
  }
  pthread_mutex_lock(&blocks->mutex);
  job->state = JOB_QUEUED;
  pthread_cond_signal(&blocks->queued);
  pthread_mutex_unlock(&blocks->mutex);
}

// Moves to the next job of the ring, writing out what it held, and primes
// it with the last bytes of the block before.
int next_job(GZIP_BLOCKS *blocks) {
  const Job *before = &blocks->jobs[blocks->fill];
  blocks->fill = (blocks->fill + 1) % blocks->job_count;
  if (collect(blocks, blocks->fill)) return -1;
  Job *job = &blocks->jobs[blocks->fill];
  // Blocks before the last are whole, and a whole block is longer than the
  // dictionary.
  job->dictionary = DICTIONARY_SIZE;
  memcpy(job->input, before->input + before->dictionary + before->length - DICTIONARY_SIZE,
         DICTIONARY_SIZE);
  job->length = 0;
  job->last = false;
  set_state(blocks, job, JOB_FILLING);
  return 0;
}

}  // namespace

GZIP_BLOCKS *gzip_blocks_open(int level, unsigned threads, gzip_blocks_sink sink, void *context) {
  if (threads > MOST_THREADS) threads = MOST_THREADS;
  if (level == Z_DEFAULT_COMPRESSION) level = 6;  // zlib's own default
  auto *blocks = static_cast<GZIP_BLOCKS *>(
      zq_malloc(DUMP_MEMORY_KEY, sizeof(GZIP_BLOCKS), ZQ_ZERO_FILL));
  if (!blocks) return nullptr;
  blocks->level = level;
  blocks->sink = sink;
  blocks->context = context;
  blocks->wanted_threads = threads;
  blocks->job_count = threads ? 2 * threads : 2;
  blocks->crc = crc32(0, nullptr, 0);
  pthread_mutex_init(&blocks->mutex, nullptr);
  pthread_cond_init(&blocks->queued, nullptr);
  pthread_cond_init(&blocks->done, nullptr);
  blocks->jobs = static_cast<Job *>(
      zq_malloc(DUMP_MEMORY_KEY, blocks->job_count * sizeof(Job), ZQ_ZERO_FILL));
  blocks->workers = static_cast<Worker *>(
      zq_malloc(DUMP_MEMORY_KEY, (threads + 1) * sizeof(Worker), ZQ_ZERO_FILL));
  bool ready = blocks->jobs && blocks->workers && init_compressor(blocks, &blocks->workers[0].z);
  if (ready) {
    blocks->output_capacity = deflateBound(&blocks->workers[0].z, GZIP_BLOCK_SIZE) + FLUSH_ROOM;
    for (unsigned i = 0; ready && i < blocks->job_count; i++) {
      Job *job = &blocks->jobs[i];
      job->input = static_cast<unsigned char *>(zq_malloc(DUMP_MEMORY_KEY, input_capacity(), 0));
      job->output =
          static_cast<unsigned char *>(zq_malloc(DUMP_MEMORY_KEY, blocks->output_capacity, 0));
      ready = job->input && job->output;
    }
  }
  if (!ready) {
    gzip_blocks_close(blocks);
    errno = ENOMEM;
    return nullptr;
  }
  blocks->jobs[0].state = JOB_FILLING;
  return blocks;
}

int gzip_blocks_write(GZIP_BLOCKS *blocks, const char *data, size_t length) {
  if (blocks->error) return fail(blocks, blocks->error);
  while (length) {
    Job *job = &blocks->jobs[blocks->fill];
    size_t part = GZIP_BLOCK_SIZE - job->length;
    if (part > length) part = length;
    memcpy(job->input + job->dictionary + job->length, data, part);
    job->length += part;
    data += part;
    length -= part;
    if (job->length < GZIP_BLOCK_SIZE) break;
    // A full block with more to come (the last one is ended by finish).
    if (!blocks->threads_started) start_threads(blocks);
    submit(blocks, job);
    if (next_job(blocks)) return -1;
  }
  return 0;
}

int gzip_blocks_finish(GZIP_BLOCKS *blocks) {
  if (blocks->error) return fail(blocks, blocks->error);
  Job *job = &blocks->jobs[blocks->fill];
  job->last = true;
  submit(blocks, job);
  // Every job from the oldest to the last, in order.
  for (unsigned i = 1; i <= blocks->job_count; i++)
    if (collect(blocks, (blocks->fill + i) % blocks->job_count)) return -1;
  unsigned char trailer[8];
  for (int i = 0; i < 4; i++) {
    trailer[i] = static_cast<unsigned char>(blocks->crc >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(blocks->total >> (8 * i));
  }
  if (blocks->sink(blocks->context, reinterpret_cast<const char *>(trailer), sizeof(trailer)))
    return fail(blocks, errno);
  return 0;
}

void gzip_blocks_close(GZIP_BLOCKS *blocks) {
  if (!blocks) return;
  pthread_mutex_lock(&blocks->mutex);
  blocks->closing = true;
  pthread_cond_broadcast(&blocks->queued);
  pthread_mutex_unlock(&blocks->mutex);
  if (blocks->workers) {
    for (unsigned i = 1; i <= blocks->threads; i++) {
      pthread_join(blocks->workers[i].thread, nullptr);
      deflateEnd(&blocks->workers[i].z);
    }
    deflateEnd(&blocks->workers[0].z);
  }
  if (blocks->jobs)
    for (unsigned i = 0; i < blocks->job_count; i++) {
      zq_free(blocks->jobs[i].input);
      zq_free(blocks->jobs[i].output);
    }
  zq_free(blocks->jobs);
  zq_free(blocks->workers);
  pthread_cond_destroy(&blocks->queued);
  pthread_cond_destroy(&blocks->done);
  pthread_mutex_destroy(&blocks->mutex);
  zq_free(blocks);
}

unsigned gzip_blocks_threads(const GZIP_BLOCKS *blocks) { return blocks->threads; }
