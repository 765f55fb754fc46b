/*
  Spools of vexdbdump: a memory buffer up to a bound, then an unlinked
  temporary file in the private temporary directory, behind a stdio stream
  made with fopencookie.

  The files have no name (O_TMPFILE) where the file system allows it, so
  the private directory stays empty even while they are written.

  The buffer is an anonymous mapping of the whole bound, made at the first
  write: its pages are only taken as bytes arrive, it never grows by copy,
  and unmapping it gives the memory back to the system at once whatever the
  allocator's thresholds, so the peak of a parallel dump is the sum of the
  spools being rendered.
*/
#include "dump_spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <new>

struct DUMP_SPOOL {
  FILE *stream = nullptr;
  size_t bound = 0;
  char *memory = nullptr;  // a mapping of `bound` bytes while they fit it
  size_t used = 0;
  int fd = -1;        // the temporary file once the bytes moved there
  size_t on_file = 0;  // bytes written to the file
};

namespace {

// Size of the stream's own buffer and of the blocks copied out of the file.
constexpr size_t SPOOL_BLOCK = 64 * 1024;

// The private directory, once spool_make_directory made it.  The flag is
// set once the name is whole and cleared before the directory goes, so that
// a signal handler reading them never sees half a name.
char spool_directory[PATH_MAX];
std::atomic<bool> spool_directory_made{false};

// write(2) until every byte is written; false on failure (errno set).
bool write_all(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void unmap_memory(DUMP_SPOOL *spool) {
  if (spool->memory) munmap(spool->memory, spool->bound);
  spool->memory = nullptr;
  spool->used = 0;
}

// Creates the temporary file and moves the memory bytes into it.
bool move_to_file(DUMP_SPOOL *spool) {
  if (spool->fd >= 0) return true;
  int fd = spool_temporary_file();
  if (fd < 0) return false;
  if (!write_all(fd, spool->memory, spool->used)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  spool->fd = fd;
  spool->on_file = spool->used;
  unmap_memory(spool);
  return true;
}

// Maps the buffer at the first write; false when no mapping can be had
// (the bytes then go to the file).
bool map_memory(DUMP_SPOOL *spool) {
  if (spool->memory) return true;
  if (spool->bound == 0) return false;
  void *memory = mmap(nullptr, spool->bound, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (memory == MAP_FAILED) return false;
  spool->memory = static_cast<char *>(memory);
  return true;
}

// A failure returns 0 (never a negative count, which stdio would take for
// a huge one), which sets the stream's error indicator.
ssize_t spool_write(void *cookie, const char *bytes, size_t length) {
  DUMP_SPOOL *spool = static_cast<DUMP_SPOOL *>(cookie);
  if (spool->fd < 0 && spool->used + length <= spool->bound && map_memory(spool)) {
    memcpy(spool->memory + spool->used, bytes, length);
    spool->used += length;
    return static_cast<ssize_t>(length);
  }
  if (!move_to_file(spool) || !write_all(spool->fd, bytes, length)) return 0;
  spool->on_file += length;
  return static_cast<ssize_t>(length);
}

int spool_close_cookie(void *) { return 0; }

void remove_directory_at_exit() { spool_remove_directory(); }

}  // namespace

int spool_make_directory(const char *parent) {
  if (!parent || !*parent) parent = getenv("TMPDIR");
  if (!parent || !*parent) parent = "/tmp";
  if (snprintf(spool_directory, sizeof(spool_directory), "%s/vexdbdump-XXXXXX", parent) >=
      static_cast<int>(sizeof(spool_directory)))
    return ENAMETOOLONG;
  if (!mkdtemp(spool_directory)) return errno;
  spool_directory_made = true;
  atexit(remove_directory_at_exit);
  return 0;
}

void spool_remove_directory() {
  if (!spool_directory_made.exchange(false)) return;
  rmdir(spool_directory);
}

void spool_remove_directory_at_signal() {
  if (spool_directory_made.load()) rmdir(spool_directory);
}

DUMP_SPOOL *spool_open(size_t memory_bound) {
  DUMP_SPOOL *spool = new (std::nothrow) DUMP_SPOOL;
  if (!spool) {
    errno = ENOMEM;
    return nullptr;
  }
  spool->bound = memory_bound;
  cookie_io_functions_t functions = {nullptr, spool_write, nullptr, spool_close_cookie};
  spool->stream = fopencookie(spool, "w", functions);
  if (!spool->stream) {
    delete spool;
    return nullptr;
  }
  setvbuf(spool->stream, nullptr, _IOFBF, SPOOL_BLOCK);
  return spool;
}

FILE *spool_stream(DUMP_SPOOL *spool) { return spool->stream; }

int spool_temporary_file() {
  // Without a name, it never shows in the directory, whenever the process
  // ends; where the file system cannot make one, a named file unlinked at
  // once.
  int fd = open(spool_directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  char name[PATH_MAX + sizeof("/spool-XXXXXX")];
  snprintf(name, sizeof(name), "%s/spool-XXXXXX", spool_directory);
  fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) unlink(name);
  return fd;
}

int spool_release_memory(DUMP_SPOOL *spool) {
  if (fflush(spool->stream)) return -1;
  if (spool->used == 0) return 0;
  return move_to_file(spool) ? 0 : -1;
}

size_t spool_size(const DUMP_SPOOL *spool) { return spool->fd >= 0 ? spool->on_file : spool->used; }

size_t spool_memory(const DUMP_SPOOL *spool) { return spool->memory ? spool->used : 0; }

int spool_copy(DUMP_SPOOL *spool, FILE *to) {
  if (fflush(spool->stream)) return -1;
  if (spool->fd < 0) {
    if (spool->used) fwrite(spool->memory, 1, spool->used, to);
    return 0;
  }
  char block[SPOOL_BLOCK];
  for (off_t at = 0; static_cast<size_t>(at) < spool->on_file;) {
    ssize_t got = pread(spool->fd, block, sizeof(block), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return -1;
    }
    fwrite(block, 1, static_cast<size_t>(got), to);
    at += got;
  }
  return 0;
}

void spool_close(DUMP_SPOOL *spool) {
  if (!spool) return;
  fclose(spool->stream);
  unmap_memory(spool);
  if (spool->fd >= 0) close(spool->fd);
  delete spool;
}
