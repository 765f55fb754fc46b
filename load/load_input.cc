/*
  Script input: a file descriptor, the first bytes looked at for the gzip
  and zstd magic numbers, and a decompressor in front of the descriptor
  when one of them is there.  A gzip file may hold several members one
  after the other; each is read in turn.  A compressed script that ends
  before its last frame does is a read failure, never a shorter script.
*/
#include "load_input.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zq_sys.h"

namespace {

constexpr size_t RAW_SIZE = 64 * 1024;
constexpr PSI_memory_key LOAD_MEMORY_KEY = 0;
constexpr size_t ERROR_SIZE = 160;

enum input_kind { INPUT_PLAIN, INPUT_GZIP, INPUT_ZSTD };

constexpr const char XML_REFUSAL[] =
    "this is an XML dump, not a script of statements; vexdbload only loads SQL scripts (dump "
    "without --xml)";

// The start of an XML document: "<?xml", after a byte order mark and
// white space.
bool looks_like_xml(const unsigned char *bytes, size_t length) {
  size_t i = 0;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < length && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    i++;
  return length - i >= 5 && !memcmp(bytes + i, "<?xml", 5);
}


}  // namespace

struct LOAD_INPUT {
  int fd;
  bool own_fd;
  const char *name;
  input_kind kind;
  unsigned char raw[RAW_SIZE];  // bytes read from fd, not yet used
  size_t raw_start, raw_fill;
  bool raw_end;
  z_stream gzip;
  bool gzip_ready, gzip_member_done;
  ZSTD_DStream *zstd;
  size_t zstd_last;  // the decoder's last hint: 0 at the end of a frame
  bool started;      // the first bytes were looked at
  char error[ERROR_SIZE];

  ssize_t fail(const char *message, int error_number = 0) {
    if (error_number)
      snprintf(error, sizeof(error), "%s: %s", message, strerror(error_number));
    else
      snprintf(error, sizeof(error), "%s", message);
    return -1;
  }
  // Reads more raw bytes when every one was used; false on a failure.
  bool fill_raw() {
    if (raw_start < raw_fill || raw_end) return true;
    raw_start = raw_fill = 0;
    for (;;) {
      ssize_t got = ::read(fd, raw, RAW_SIZE);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        fail("cannot read the script", errno);
        return false;
      }
      if (got == 0) raw_end = true;
      raw_fill = static_cast<size_t>(got);
      return true;
    }
  }
  ssize_t read_plain(char *to, size_t size) {
    if (!fill_raw()) return -1;
    size_t count = raw_fill - raw_start < size ? raw_fill - raw_start : size;
    memcpy(to, raw + raw_start, count);
    raw_start += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t read_gzip(char *to, size_t size) {
    gzip.next_out = reinterpret_cast<Bytef *>(to);
    gzip.avail_out = static_cast<uInt>(size);
    while (gzip.avail_out == size) {
      if (!fill_raw()) return -1;
      if (raw_start == raw_fill) {
        if (gzip_member_done) return 0;
        return fail("the compressed script is cut short");
      }
      if (gzip_member_done) {
        // Another member follows the one that ended.
        if (inflateReset(&gzip) != Z_OK) return fail("cannot decompress the script");
        gzip_member_done = false;
      }
      gzip.next_in = raw + raw_start;
      gzip.avail_in = static_cast<uInt>(raw_fill - raw_start);
      int result = inflate(&gzip, Z_NO_FLUSH);
      raw_start = raw_fill - gzip.avail_in;
      if (result == Z_STREAM_END) {
        gzip_member_done = true;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        return fail("the compressed script is damaged");
      }
    }
    return static_cast<ssize_t>(size - gzip.avail_out);
  }
  ssize_t read_zstd(char *to, size_t size) {
    ZSTD_outBuffer out = {to, size, 0};
    while (out.pos == 0) {
      if (!fill_raw()) return -1;
      if (raw_start == raw_fill) {
        if (zstd_last == 0) return 0;
        return fail("the compressed script is cut short");
      }
      ZSTD_inBuffer in = {raw + raw_start, raw_fill - raw_start, 0};
      zstd_last = ZSTD_decompressStream(zstd, &out, &in);
      raw_start += in.pos;
      if (ZSTD_isError(zstd_last)) return fail("the compressed script is damaged");
    }
    return static_cast<ssize_t>(out.pos);
  }
  ssize_t read(char *to, size_t size) {
    if (size > (1u << 30)) size = 1u << 30;
    ssize_t got;
    switch (kind) {
      case INPUT_GZIP:
        got = read_gzip(to, size);
        break;
      case INPUT_ZSTD:
        got = read_zstd(to, size);
        break;
      default:
        got = read_plain(to, size);
        break;
    }
    // The script's first bytes (decompressed) tell an XML dump.
    if (got > 0 && !started) {
      started = true;
      if (looks_like_xml(reinterpret_cast<unsigned char *>(to), static_cast<size_t>(got)))
        return fail(XML_REFUSAL);
    }
    return got;
  }
};

namespace {

ssize_t read_input(void *context, char *to, size_t size) {
  return static_cast<LOAD_INPUT *>(context)->read(to, size);
}

// Fills the raw buffer until it holds `count` bytes or the input ends.
bool peek(LOAD_INPUT *input, size_t count) {
  while (input->raw_fill < count && !input->raw_end) {
    ssize_t got = ::read(input->fd, input->raw + input->raw_fill, RAW_SIZE - input->raw_fill);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) input->raw_end = true;
    input->raw_fill += static_cast<size_t>(got);
  }
  return true;
}

void report(const char *name, const char *message) {
  fflush(stdout);
  fprintf(stderr, "%s: %s: %s\n", zq_progname, name, message);
}

}  // namespace

LOAD_INPUT *load_input_open(const char *name) {
  bool standard = !strcmp(name, "-");
  const char *shown = standard ? "stdin" : name;
  auto *input = static_cast<LOAD_INPUT *>(zq_malloc(LOAD_MEMORY_KEY, sizeof(LOAD_INPUT), ZQ_ZERO_FILL));
  if (!input) {
    report(shown, "no memory to read the script");
    return nullptr;
  }
  input->name = shown;
  input->fd = standard ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
  input->own_fd = !standard;
  if (input->fd < 0) {
    char message[ERROR_SIZE];
    snprintf(message, sizeof(message), "cannot open the script: %s", strerror(errno));
    report(shown, message);
    zq_free(input);
    return nullptr;
  }
  // Enough of the start to tell the kind.
  if (!peek(input, 64)) {
    char message[ERROR_SIZE];
    snprintf(message, sizeof(message), "cannot read the script: %s", strerror(errno));
    report(shown, message);
    load_input_close(input);
    return nullptr;
  }
  const unsigned char *raw = input->raw;
  size_t have = input->raw_fill;
  if (have >= 2 && raw[0] == 0x1f && raw[1] == 0x8b) {
    input->kind = INPUT_GZIP;
    if (inflateInit2(&input->gzip, 15 + 16) != Z_OK) {
      report(shown, "no memory to decompress the script");
      load_input_close(input);
      return nullptr;
    }
    input->gzip_ready = true;
  } else if (have >= 4 && raw[0] == 0x28 && raw[1] == 0xb5 && raw[2] == 0x2f && raw[3] == 0xfd) {
    input->kind = INPUT_ZSTD;
    input->zstd = ZSTD_createDStream();
    if (!input->zstd || ZSTD_isError(ZSTD_initDStream(input->zstd))) {
      report(shown, "no memory to decompress the script");
      load_input_close(input);
      return nullptr;
    }
    input->zstd_last = 1;
  }
  return input;
}

LOAD_READER load_input_reader(LOAD_INPUT *input) { return {read_input, input}; }

const char *load_input_error(const LOAD_INPUT *input) { return input->error; }

const char *load_input_name(const LOAD_INPUT *input) { return input->name; }

void load_input_close(LOAD_INPUT *input) {
  if (!input) return;
  if (input->gzip_ready) inflateEnd(&input->gzip);
  if (input->zstd) ZSTD_freeDStream(input->zstd);
  if (input->own_fd && input->fd >= 0) close(input->fd);
  zq_free(input);
}
