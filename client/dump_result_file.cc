/*
  The result file of vexdbdump: plain, or compressed by the ending of its
  name (".gz" through zlib, ".zst" through libzstd).

  A compressed result file is a stdio stream made with fopencookie.  Its
  stdio buffer hands the dump's bytes to the compressor in blocks; the
  compressor writes into one fixed output buffer, which goes to the file
  below (opened by the runtime, unbuffered) each time it fills.  Every
  buffer is allocated once with the stream, so memory stays flat.  The
  compressor starts at the first write, after every option has been read,
  so --compress-level may come before or after --result-file.

  A failed write of the file below (a full disk) fails the stream's write:
  the stream's error indicator is set and check_io ends the run with status
  5 as for a plain file.  The end of the stream (the last block and the
  trailer) is written by finish_result_file, which checks it and the close.
*/
#include "dump_result_file.h"

#include <fcntl.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstring>

#include "dump_globals.h"
#include "zq_file.h"

int opt_compress_level = 0;
bool opt_compress_level_given = false;

void note_compress_level(const zq_option *, char *) { opt_compress_level_given = true; }

namespace {

// Size of the compressor's output buffer, and of the stdio buffer of the
// stream in front of the compressor.
constexpr size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
constexpr size_t INPUT_BUFFER_SIZE = 128 * 1024;

// Largest zstd window (log 2): it bounds what the compressor keeps of the
// stream, so that at the default level its memory stays about 1.3 MiB
// (2^17 bytes of window, its hash tables and one block) instead of 3.5 MiB.
constexpr int ZSTD_WINDOW_LOG = 17;

// zlib: window bits of a gzip stream (15 plus 16 for the gzip wrapper) and
// its memory level (zlib's default).
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr int GZIP_MEMORY_LEVEL = 8;

struct RESULT_CODEC;

// One compressed result stream.
struct RESULT_STREAM {
  const RESULT_CODEC *codec;
  FILE *file;       // the stream the writers see
  FILE *below;      // the file the compressed bytes go to; null once closed
  bool owns_below;  // below is closed with the stream (else only flushed)
  bool started, finished;
  unsigned long long bytes;  // bytes the writers handed over so far
  z_stream gzip;
  ZSTD_CCtx *zstd;
  char output[OUTPUT_BUFFER_SIZE];
  char input[INPUT_BUFFER_SIZE];
};

// A compression format: its file name ending, its levels and the table of
// its operations.  Each operation returns 0, or -1 with errno set.
struct RESULT_CODEC {
  const char *suffix;
  int min_level, max_level;
  // Prepares the compressor; `level_given` false means the library's
  // default level.
  int (*start)(RESULT_STREAM *stream, int level, bool level_given);
  // Compresses `length` bytes; with `finish` the stream is ended.
  int (*compress)(RESULT_STREAM *stream, const char *data, size_t length, bool finish);
  // Releases the compressor.
  void (*end)(RESULT_STREAM *stream);
};

// Writes `length` bytes to the file below.
int write_below(RESULT_STREAM *stream, const char *data, size_t length) {
  if (length == 0 || fwrite(data, 1, length, stream->below) == length) return 0;
  if (errno == 0) errno = EIO;
  return -1;
}

// Writes the first `length` bytes of the output buffer to the file below.
int drain(RESULT_STREAM *stream, size_t length) { return write_below(stream, stream->output, length); }

int gzip_start(RESULT_STREAM *stream, int level, bool level_given) {
  if (deflateInit2(&stream->gzip, level_given ? level : Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                   GZIP_WINDOW_BITS, GZIP_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK)
    return 0;
  errno = ENOMEM;
  return -1;
}

int gzip_compress(RESULT_STREAM *stream, const char *data, size_t length, bool finish) {
  z_stream *z = &stream->gzip;
  z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  z->avail_in = static_cast<uInt>(length);
  for (;;) {
    z->next_out = reinterpret_cast<Bytef *>(stream->output);
    z->avail_out = OUTPUT_BUFFER_SIZE;
    int result = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) {
      errno = EIO;
      return -1;
    }
    if (drain(stream, OUTPUT_BUFFER_SIZE - z->avail_out)) return -1;
    if (finish ? result == Z_STREAM_END : z->avail_out != 0) return 0;
  }
}

void gzip_end(RESULT_STREAM *stream) { deflateEnd(&stream->gzip); }

int zstd_start(RESULT_STREAM *stream, int level, bool level_given) {
  stream->zstd = ZSTD_createCCtx();
  if (stream->zstd &&
      (!level_given ||
       !ZSTD_isError(ZSTD_CCtx_setParameter(stream->zstd, ZSTD_c_compressionLevel, level))) &&
      !ZSTD_isError(ZSTD_CCtx_setParameter(stream->zstd, ZSTD_c_windowLog, ZSTD_WINDOW_LOG)))
    return 0;
  errno = ENOMEM;
  return -1;
}

int zstd_compress(RESULT_STREAM *stream, const char *data, size_t length, bool finish) {
  ZSTD_inBuffer in = {data, length, 0};
  for (;;) {
    ZSTD_outBuffer out = {stream->output, OUTPUT_BUFFER_SIZE, 0};
    size_t left = ZSTD_compressStream2(stream->zstd, &out, &in, finish ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(left)) {
      errno = ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
      return -1;
    }
    if (drain(stream, out.pos)) return -1;
    if (finish ? left == 0 : in.pos == in.size) return 0;
  }
}

void zstd_end(RESULT_STREAM *stream) {
  ZSTD_freeCCtx(stream->zstd);
  stream->zstd = nullptr;
}

// Counting only: the bytes go on to the stream below as they are.
int pass_start(RESULT_STREAM *, int, bool) { return 0; }

int pass_compress(RESULT_STREAM *stream, const char *data, size_t length, bool) {
  return write_below(stream, data, length);
}

void pass_end(RESULT_STREAM *) {}

const RESULT_CODEC pass_codec = {"", 0, 0, pass_start, pass_compress, pass_end};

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

// The compressed stream open now (there is one result file at a time).
RESULT_STREAM *open_stream = nullptr;

RESULT_STREAM *stream_of(FILE *file) {
  return open_stream && file && open_stream->file == file ? open_stream : nullptr;
}

int start_stream(RESULT_STREAM *stream) {
  if (stream->started) return 0;
  if (stream->codec->start(stream, opt_compress_level, opt_compress_level_given)) return -1;
  stream->started = true;
  return 0;
}

// Compresses the rest, writes the trailer and closes the file below.
int end_stream(RESULT_STREAM *stream) {
  if (stream->finished) return 0;
  stream->finished = true;
  int result = start_stream(stream);
  if (!result) result = stream->codec->compress(stream, nullptr, 0, true);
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
  if (start_stream(stream) || stream->codec->compress(stream, data, length, false)) return 0;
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
  stream->file = fopencookie(stream, "w", {nullptr, stream_write, nullptr, stream_close});
  if (!stream->file) {
    zq_free(stream);
    return nullptr;
  }
  setvbuf(stream->file, stream->input, _IOFBF, sizeof(stream->input));
  open_stream = stream;
  return stream->file;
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
  FILE *counted = make_stream(&pass_codec, file, file != stdout);
  return counted ? counted : file;
}

unsigned long long result_file_bytes(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  return stream ? stream->bytes : 0;
}

int check_compress_level() {
  if (!opt_compress_level_given || !open_stream || open_stream->codec == &pass_codec) return 0;
  const RESULT_CODEC *codec = open_stream->codec;
  if (opt_compress_level >= codec->min_level && opt_compress_level <= codec->max_level) return 0;
  fprintf(stderr, "%s: --compress-level for a %s file must be from %d to %d.\n", zq_progname,
          codec->suffix, codec->min_level, codec->max_level);
  return 1;
}

int sync_result_file(FILE *file) {
  RESULT_STREAM *stream = stream_of(file);
  if (fflush(file)) return 1;
  if (!stream) return zq_sync(fileno(file), ZQ_SYNC_IGNORE_BADFD);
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
