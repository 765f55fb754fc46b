/*
  The result file of vexdbdump: plain, or compressed by the ending of its
  name (".gz" through zlib, ".zst" through libzstd), and the stream that
  gathers the plain output (a plain result file, or standard output when
  it is not a terminal) into large writes.

  Each is a stdio stream made with fopencookie; its stdio buffer hands the
  dump's bytes on in blocks.  The plain stream gathers them in a buffer of
  GATHER_SIZE bytes and writes when it is full, so that the sections of
  small tables go out together, as the rows do; the rows themselves are
  added as pieces and written with what is gathered in one gathering
  write.  A gzip stream is compressed in blocks on several threads
  (dump_gzip_blocks.h), a zstd stream by libzstd's own worker threads.
  Every buffer is allocated once with the stream, so memory stays flat.
  The compressor starts at the first write, after every option has been
  read, so --compress-level may come before or after --result-file.

  The writes to a regular file start its writeback every WRITEBACK_STRETCH
  bytes and wait for the stretch before the last, so the disk works while
  the dump goes on and the final fdatasync has little left to wait for.

  A failed write of the file below (a full disk) fails the stream's write
  and every one after it: the stream's error indicator is set, or, for a
  failure found while draining, result_file_failed tells check_io, which
  ends the run with status 5 as for any write.  The end of the stream (the
  last block and the trailer) is written by finish_result_file, which
  checks it and the close.
*/
#include "dump_result_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dump_globals.h"
#include "dump_gzip_blocks.h"
#include "zq_error.h"
#include "zq_file.h"

int opt_compress_level = 0;
bool opt_compress_level_given = false;

int result_file_threads = -1;
bool result_file_workers_fail = false;

void note_compress_level(const zq_option *, char *) { opt_compress_level_given = true; }

int write_iovecs(int fd, iovec *pieces, int count) {
  while (count) {
    const ssize_t written = writev(fd, pieces, count < IOV_MAX ? count : IOV_MAX);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Past the pieces written whole, then into the one written in part.
    size_t left = static_cast<size_t>(written);
    while (count && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      pieces++;
      count--;
    }
    if (count) {
      pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return 0;
}

unsigned compression_threads() {
  if (result_file_threads >= 0) return static_cast<unsigned>(result_file_threads);
  static const unsigned threads = [] {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return count > 1 ? static_cast<unsigned>(count - 1) : 0u;
  }();
  return threads;
}

namespace {

// Size of the compressor's output buffer (zstd), and of the stdio buffer
// of the stream in front of the compressor or the gathering buffer.
constexpr size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
constexpr size_t INPUT_BUFFER_SIZE = 128 * 1024;

// The plain stream writes once this many bytes have gathered; bytes handed
// over in one piece of half as many or more (rows of a large table) are
// not copied: they go out at once, behind what has gathered.
constexpr size_t GATHER_SIZE = 512 * 1024;

// Bytes of a regular file after which its writeback is started.
constexpr unsigned long long WRITEBACK_STRETCH = 8ULL * 1024 * 1024;

// Most gathered pieces of one write (the gathered bytes come first).
constexpr int MOST_PIECES = 65;

struct RESULT_CODEC;

// The descriptor the bytes go to, with the writeback of what was written.
struct OUTPUT_FD {
  int fd;
  bool writeback;                  // a regular file: start its writeback
  unsigned long long base;         // its offset when the stream began
  unsigned long long written;      // bytes written since
  unsigned long long started;      // writeback started up to here
  unsigned long long waited;       // and waited for up to here
};

// One result stream.
struct RESULT_STREAM {
  const RESULT_CODEC *codec;
  FILE *file;       // the stream the writers see
  FILE *below;      // the file the bytes go to; null once closed
  bool owns_below;  // below is closed with the stream (else only flushed)
  bool started, finished;
  int error;        // errno of the first failed write below, else 0
  pthread_t owner;  // the thread that writes
  unsigned long long bytes;  // bytes the writers handed over so far
  OUTPUT_FD out;
  GZIP_BLOCKS *gzip;
  ZSTD_CCtx *zstd;
  unsigned zstd_workers;
  bool zstd_wrote;  // the compressor gave output already
  char *gather;     // the plain stream's gathered bytes (GATHER_SIZE)
  size_t gathered;
  char output[OUTPUT_BUFFER_SIZE];
  char input[INPUT_BUFFER_SIZE];
};

// A format: its file name ending, its levels and the table of its
// operations.  Each operation returns 0, or -1 with errno set.
struct RESULT_CODEC {
  const char *suffix;
  int min_level, max_level;
  // Prepares the compressor; `level_given` false means the library's
  // default level.
  int (*start)(RESULT_STREAM *stream, int level, bool level_given);
  // Takes `length` bytes; with `finish` the stream is ended.
  int (*compress)(RESULT_STREAM *stream, const char *data, size_t length, bool finish);
  // Releases the compressor.
  void (*end)(RESULT_STREAM *stream);
};

// Records a failure of the stream (the first one stays) and returns -1
// with its errno.
int fail(RESULT_STREAM *stream, int error) {
  if (!stream->error) stream->error = error ? error : EIO;
  errno = stream->error;
  return -1;
}

void begin_output(RESULT_STREAM *stream) {
  OUTPUT_FD *out = &stream->out;
  out->fd = fileno(stream->below);
  struct stat status;
  off_t offset = out->fd >= 0 ? lseek(out->fd, 0, SEEK_CUR) : -1;
  out->writeback = offset >= 0 && fstat(out->fd, &status) == 0 && S_ISREG(status.st_mode);
  out->base = offset >= 0 ? static_cast<unsigned long long>(offset) : 0;
}

// Starts the writeback of what was written since the last start, once a
// stretch of it has gathered, and waits for the stretch before it: the
// disk keeps up with the dump, and no more than two stretches wait.  The
// kernel's answer does not matter: the final sync checks everything.
void push_writeback(OUTPUT_FD *out) {
  if (!out->writeback || out->written - out->started < WRITEBACK_STRETCH) return;
  if (out->started > out->waited &&
      sync_file_range(out->fd, static_cast<off64_t>(out->base + out->waited),
                      static_cast<off64_t>(out->started - out->waited),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER) == 0)
    out->waited = out->started;
  if (sync_file_range(out->fd, static_cast<off64_t>(out->base + out->started),
                      static_cast<off64_t>(out->written - out->started),
                      SYNC_FILE_RANGE_WRITE) != 0) {
    out->writeback = false;
    return;
  }
  out->started = out->written;
}

// Writes the pieces to the file below, after what its own stdio buffer
// holds.
int write_below_pieces(RESULT_STREAM *stream, iovec *pieces, int count) {
  if (stream->error) return fail(stream, stream->error);
  if (!stream->below) return fail(stream, EBADF);
  size_t total = 0;
  for (int i = 0; i < count; i++) total += pieces[i].iov_len;
  if (!total) return 0;
  if (fflush(stream->below) || write_iovecs(stream->out.fd, pieces, count))
    return fail(stream, errno);
  stream->out.written += total;
  push_writeback(&stream->out);
  return 0;
}

int write_below(RESULT_STREAM *stream, const char *data, size_t length) {
  iovec piece = {const_cast<char *>(data), length};
  return write_below_pieces(stream, &piece, 1);
}

int gzip_sink(void *context, const char *data, size_t length) {
  return write_below(static_cast<RESULT_STREAM *>(context), data, length);
}

int gzip_start(RESULT_STREAM *stream, int level, bool level_given) {
  stream->gzip = gzip_blocks_open(level_given ? level : Z_DEFAULT_COMPRESSION,
                                  compression_threads(), gzip_sink, stream);
  return stream->gzip ? 0 : -1;
}

int gzip_compress(RESULT_STREAM *stream, const char *data, size_t length, bool finish) {
  if (length && gzip_blocks_write(stream->gzip, data, length)) return -1;
  return finish ? gzip_blocks_finish(stream->gzip) : 0;
}

void gzip_end(RESULT_STREAM *stream) {
  gzip_blocks_close(stream->gzip);
  stream->gzip = nullptr;
}

// Sets the compressor's level and workers (none: compressed on the
// writer's thread).  A library without threads refuses the workers: it
// then compresses on the writer's thread as well.
bool zstd_parameters(RESULT_STREAM *stream, int level, bool level_given, unsigned workers) {
  if (level_given &&
      ZSTD_isError(ZSTD_CCtx_setParameter(stream->zstd, ZSTD_c_compressionLevel, level)))
    return false;
  stream->zstd_workers = 0;
  if (workers &&
      !ZSTD_isError(ZSTD_CCtx_setParameter(stream->zstd, ZSTD_c_nbWorkers,
                                           static_cast<int>(workers))))
    stream->zstd_workers = workers;
  return true;
}

int zstd_start(RESULT_STREAM *stream, int level, bool level_given) {
  stream->zstd = ZSTD_createCCtx();
  if (stream->zstd && zstd_parameters(stream, level, level_given, compression_threads()))
    return 0;
  errno = ENOMEM;
  return -1;
}

int zstd_compress(RESULT_STREAM *stream, const char *data, size_t length, bool finish) {
  ZSTD_inBuffer in = {data, length, 0};
  for (;;) {
    ZSTD_outBuffer out = {stream->output, OUTPUT_BUFFER_SIZE, 0};
    size_t left = ZSTD_compressStream2(stream->zstd, &out, &in, finish ? ZSTD_e_end : ZSTD_e_continue);
    if (stream->zstd_workers && !stream->zstd_wrote && result_file_workers_fail)
      left = static_cast<size_t>(-ZSTD_error_memory_allocation);
    if (ZSTD_isError(left)) {
      // The workers are made at the first call: when they cannot be had,
      // the stream starts again on the writer's thread alone.
      if (stream->zstd_workers && !stream->zstd_wrote) {
        ZSTD_CCtx_reset(stream->zstd, ZSTD_reset_session_and_parameters);
        if (zstd_parameters(stream, opt_compress_level, opt_compress_level_given, 0)) {
          in.pos = 0;
          continue;
        }
      }
      errno = ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
      return -1;
    }
    stream->zstd_wrote = true;
    if (write_below(stream, stream->output, out.pos)) return -1;
    if (finish ? left == 0 : in.pos == in.size) return 0;
  }
}

void zstd_end(RESULT_STREAM *stream) {
  ZSTD_freeCCtx(stream->zstd);
  stream->zstd = nullptr;
}

// The plain stream: the bytes are gathered and go on to the file below as
// they are.  Without memory for the gathering buffer they go at once.
int plain_start(RESULT_STREAM *stream, int, bool) {
  stream->gather = static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, GATHER_SIZE, 0));
  return 0;
}

int drain_gathered(RESULT_STREAM *stream) {
  if (!stream->gathered) return 0;
  size_t length = stream->gathered;
  stream->gathered = 0;
  return write_below(stream, stream->gather, length);
}

// Adds the pieces to what is gathered; when they do not fit, or are large,
// writes what is gathered and the pieces in one call (so every write but
// the last is of at least GATHER_SIZE / 2 bytes).
int plain_pieces(RESULT_STREAM *stream, iovec *pieces, int count) {
  size_t total = 0;
  for (int i = 0; i < count; i++) total += pieces[i].iov_len;
  if (stream->gather && total < GATHER_SIZE / 2 && stream->gathered + total <= GATHER_SIZE) {
    for (int i = 0; i < count; i++) {
      memcpy(stream->gather + stream->gathered, pieces[i].iov_base, pieces[i].iov_len);
      stream->gathered += pieces[i].iov_len;
    }
    return 0;
  }
  iovec all[MOST_PIECES];
  int used = 0;
  if (stream->gathered) all[used++] = {stream->gather, stream->gathered};
  stream->gathered = 0;
  for (int i = 0; i < count; i++) {
    if (used == MOST_PIECES) {
      if (write_below_pieces(stream, all, used)) return -1;
      used = 0;
    }
    all[used++] = pieces[i];
  }
  return write_below_pieces(stream, all, used);
}

int plain_compress(RESULT_STREAM *stream, const char *data, size_t length, bool finish) {
  if (finish) return drain_gathered(stream);
  iovec piece = {const_cast<char *>(data), length};
  return plain_pieces(stream, &piece, 1);
}

void plain_end(RESULT_STREAM *stream) {
  zq_free(stream->gather);
  stream->gather = nullptr;
}

const RESULT_CODEC plain_codec = {"", 0, 0, plain_start, plain_compress, plain_end};

const RESULT_CODEC codecs[] = {
    {".gz", Z_NO_COMPRESSION, Z_BEST_COMPRESSION, gzip_start, gzip_compress, gzip_end},
    {".zst", ZSTD_minCLevel(), ZSTD_maxCLevel(), zstd_start, zstd_compress, zstd_end}};

// The codec whose ending `name` has, or null.
const RESULT_CODEC *codec_of(const char *name) {
  size_t length = strlen(name);
  for (const RESULT_CODEC &codec : codecs) {
    size_t suffix = strlen(codec.suffix);
    if (length > suffix && !strcmp(name + length - suffix, codec.suffix)) return &codec;
  }
  return nullptr;
}

// The stream open now (there is one result stream at a time).
RESULT_STREAM *open_stream = nullptr;

RESULT_STREAM *stream_of(FILE *file) {
  return open_stream && file && open_stream->file == file ? open_stream : nullptr;
}

int start_stream(RESULT_STREAM *stream) {
  if (stream->started) return 0;
  if (stream->codec->start(stream, opt_compress_level, opt_compress_level_given))
    return fail(stream, errno);
  stream->started = true;
  return 0;
}

// Compresses the rest, writes the trailer and closes the file below.
int end_stream(RESULT_STREAM *stream) {
  if (stream->finished) return 0;
  stream->finished = true;
  int result = start_stream(stream);
  if (!result) result = stream->codec->compress(stream, nullptr, 0, true);
  if (result) fail(stream, errno);
  if (stream->started) stream->codec->end(stream);
  int saved_errno = errno;
  int closed = stream->owns_below ? zq_fclose(stream->below, 0) : fflush(stream->below);
  if (closed && !result) {
    result = -1;
    saved_errno = errno;
  }
  stream->below = nullptr;
  errno = saved_errno;
  return result;
}

// The stream's write: a failure returns 0, which sets the stream's error
// indicator.
ssize_t stream_write(void *cookie, const char *data, size_t length) {
  auto *stream = static_cast<RESULT_STREAM *>(cookie);
  if (stream->finished) {
    errno = EBADF;
    return 0;
  }
  if (stream->error) {
    errno = stream->error;
    return 0;
  }
  if (start_stream(stream) || stream->codec->compress(stream, data, length, false)) {
    fail(stream, errno);
    return 0;
  }
  stream->bytes += length;
  return static_cast<ssize_t>(length);
}

int stream_close(void *cookie) {
  auto *stream = static_cast<RESULT_STREAM *>(cookie);
  int result = end_stream(stream);
  if (open_stream == stream) open_stream = nullptr;
  zq_free(stream);
  return result;
}

// The stream in front of `below` that hands its bytes to `codec`, or null
// when there is no memory for it (the runtime has then reported it).
FILE *make_stream(const RESULT_CODEC *codec, FILE *below, bool owns_below) {
  auto *stream = static_cast<RESULT_STREAM *>(
      zq_malloc(DUMP_MEMORY_KEY, sizeof(RESULT_STREAM), ZQ_REPORT_ERROR | ZQ_ZERO_FILL));
  if (!stream) return nullptr;
  stream->codec = codec;
  stream->below = below;
  stream->owns_below = owns_below;
  stream->owner = pthread_self();
  begin_output(stream);
  stream->file = fopencookie(stream, "w", {nullptr, stream_write, nullptr, stream_close});
  if (!stream->file) {
    zq_free(stream);
    return nullptr;
  }
  setvbuf(stream->file, stream->input, _IOFBF, sizeof(stream->input));
  open_stream = stream;
  return stream->file;
}

// Writes what the plain stream has gathered; a failure stays with the
// stream.
int drain(RESULT_STREAM *stream) {
  if (fflush(stream->file)) return -1;
  if (stream->error) return fail(stream, stream->error);
  return stream->codec == &plain_codec && drain_gathered(stream) ? -1 : 0;
}

}  // namespace

FILE *open_result_file(const char *name) {
  const RESULT_CODEC *codec = codec_of(name);
  FILE *below = zq_fopen(name, O_WRONLY | O_CREAT | O_TRUNC, ZQ_REPORT_ERROR);
  if (!below || !codec) return below;
  // The compressor writes whole output buffers: no second buffer below it.
  setvbuf(below, nullptr, _IONBF, 0);
  FILE *file = make_stream(codec, below, true);
  if (!file) zq_fclose(below, 0);
  return file;
}

FILE *counted_result_file(FILE *file) {
  if (stream_of(file)) return file;
  FILE *counted = make_stream(&plain_codec, file, file != stdout);
  return counted ? counted : file;
}

unsigned long long result_file_bytes(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  return stream ? stream->bytes : 0;
}

int check_compress_level() {
  if (!opt_compress_level_given || !open_stream || open_stream->codec == &plain_codec) return 0;
  const RESULT_CODEC *codec = open_stream->codec;
  if (opt_compress_level >= codec->min_level && opt_compress_level <= codec->max_level) return 0;
  fprintf(stderr, "%s: --compress-level for a %s file must be from %d to %d.\n", zq_progname,
          codec->suffix, codec->min_level, codec->max_level);
  return 1;
}

bool result_file_failed(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  if (!stream || !stream->error) return false;
  errno = stream->error;
  return true;
}

bool result_file_write_pieces(FILE *file, iovec *pieces, int count) {
  RESULT_STREAM *stream = stream_of(file);
  if (!stream) return false;
  if (fflush(file) || stream->error || start_stream(stream)) return true;
  size_t total = 0;
  for (int i = 0; i < count; i++) total += pieces[i].iov_len;
  int result = 0;
  if (stream->codec == &plain_codec)
    result = plain_pieces(stream, pieces, count);
  else
    for (int i = 0; !result && i < count; i++)
      result = stream->codec->compress(stream, static_cast<const char *>(pieces[i].iov_base),
                                       pieces[i].iov_len, false);
  if (result)
    fail(stream, errno);
  else
    stream->bytes += total;
  return true;
}

int flush_result_file(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  if (!stream) return fflush(file);
  return drain(stream);
}

void flush_output_before_message() {
  RESULT_STREAM *stream = open_stream;
  // Only the thread that writes the output touches it; another thread's
  // message follows what that thread has let out so far.
  if (stream && stream->below == stdout && pthread_equal(stream->owner, pthread_self()))
    drain(stream);
  fflush(stdout);
}

int sync_result_file(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  if (!stream) {
    if (fflush(file)) return 1;
    return zq_sync(fileno(file), ZQ_SYNC_IGNORE_BADFD);
  }
  if (drain(stream)) return 1;
  if (!stream->below) return 0;
  return fflush(stream->below) || zq_sync(fileno(stream->below), ZQ_SYNC_IGNORE_BADFD);
}

int finish_result_file(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  if (!stream) return 0;
  if (fflush(file)) return -1;
  return end_stream(stream);
}

void close_result_file(FILE *file) {
  if (stream_of(file))
    fclose(file);
  else
    zq_fclose(file, 0);
}

namespace {

void message_after_output(uint error, const char *text, zqf flags) {
  flush_output_before_message();
  zq_message_stderr(error, text, flags);
}

void local_message_after_output(enum loglevel level, const char *format, va_list args) {
  flush_output_before_message();
  zq_message_local_stderr(level, format, args);
}

}  // namespace

FILE *gather_output(FILE *file) {
  const int fd = fileno(file);
  if (fd >= 0 && isatty(fd)) return file;
  FILE *gathered = counted_result_file(file);
  if (error_handler_hook == zq_message_stderr) error_handler_hook = message_after_output;
  if (fatal_error_handler_hook == zq_message_stderr)
    fatal_error_handler_hook = message_after_output;
  if (local_message_hook == zq_message_local_stderr)
    local_message_hook = local_message_after_output;
  return gathered;
}
