/*
  The channel of a key range: blocks in a list while they fit the memory
  bound, then records of a length and the bytes in the range's temporary
  file, read back with pread while the worker appends with pwrite.

  What waits is always the file's unread records first, then the blocks
  in memory: a block goes to memory only while the file has nothing
  unread, and a block that does not fit moves every block in memory to the
  file before itself.
*/
#include "dump_split_channel.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "dump_spool.h"

namespace {

struct Block {
  char *bytes;
  size_t length;
};

}  // namespace

struct SPLIT_CHANNEL {
  std::mutex mutex;
  std::condition_variable changed;
  size_t bound = 0;
  std::deque<Block> memory;
  size_t memory_bytes = 0;
  int fd = -1;
  off_t file_end = 0;   // bytes written to the file
  off_t file_read = 0;  // bytes of it the writer has taken
  bool closed = false;
};

namespace {

bool write_all(int fd, const char *bytes, size_t length, off_t at) {
  while (length > 0) {
    ssize_t written = pwrite(fd, bytes, length, at);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
    at += written;
  }
  return true;
}

bool read_all(int fd, char *bytes, size_t length, off_t at) {
  while (length > 0) {
    ssize_t got = pread(fd, bytes, length, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    bytes += got;
    length -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// Appends one record to the file; 0 or an errno.  REQUIRES: the mutex.
int append_record(SPLIT_CHANNEL *channel, const char *bytes, size_t length) {
  if (channel->fd < 0 && (channel->fd = spool_temporary_file()) < 0) return errno;
  const uint64_t header = length;
  if (!write_all(channel->fd, reinterpret_cast<const char *>(&header), sizeof(header),
                 channel->file_end) ||
      !write_all(channel->fd, bytes, length, channel->file_end + sizeof(header)))
    return errno;
  channel->file_end += static_cast<off_t>(sizeof(header) + length);
  return 0;
}

// Moves the blocks in memory to the file, in order.  REQUIRES: the mutex.
int move_memory_to_file(SPLIT_CHANNEL *channel) {
  while (!channel->memory.empty()) {
    Block block = channel->memory.front();
    if (int error = append_record(channel, block.bytes, block.length)) return error;
    channel->memory.pop_front();
    channel->memory_bytes -= block.length;
    free(block.bytes);
  }
  return 0;
}

}  // namespace

SPLIT_CHANNEL *split_channel_open(size_t memory_bound) {
  SPLIT_CHANNEL *channel = new (std::nothrow) SPLIT_CHANNEL;
  if (channel) channel->bound = memory_bound;
  return channel;
}

int split_channel_put(SPLIT_CHANNEL *channel, char *bytes, size_t length) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  int error = 0;
  if (channel->file_read == channel->file_end) {
    // The writer has read the whole file: it starts again from empty.
    channel->file_read = channel->file_end = 0;
    if (channel->fd >= 0 && ftruncate(channel->fd, 0)) error = errno;
  }
  if (!error && channel->file_end == 0 && channel->memory_bytes + length <= channel->bound) {
    channel->memory.push_back({bytes, length});
    channel->memory_bytes += length;
    channel->changed.notify_all();
    return 0;
  }
  if (!error) error = move_memory_to_file(channel);
  if (!error) error = append_record(channel, bytes, length);
  free(bytes);
  channel->changed.notify_all();
  return error;
}

int split_channel_release_memory(SPLIT_CHANNEL *channel) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  return move_memory_to_file(channel);
}

void split_channel_close(SPLIT_CHANNEL *channel) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  channel->closed = true;
  channel->changed.notify_all();
}

char *split_channel_take(SPLIT_CHANNEL *channel, size_t *length, int *error) {
  *error = 0;
  std::unique_lock<std::mutex> lock(channel->mutex);
  channel->changed.wait(lock, [channel] {
    return channel->closed || !channel->memory.empty() ||
           channel->file_read < channel->file_end;
  });
  if (channel->file_read < channel->file_end) {
    // The record is read under the mutex: the worker may move blocks to
    // the file meanwhile, or start it again.
    uint64_t header;
    char *bytes = nullptr;
    if (read_all(channel->fd, reinterpret_cast<char *>(&header), sizeof(header),
                 channel->file_read) &&
        (bytes = static_cast<char *>(malloc(header ? header : 1))) &&
        read_all(channel->fd, bytes, header, channel->file_read + sizeof(header))) {
      channel->file_read += static_cast<off_t>(sizeof(header) + header);
      *length = header;
      return bytes;
    }
    *error = errno ? errno : EIO;
    free(bytes);
    return nullptr;
  }
  if (channel->memory.empty()) return nullptr;
  Block block = channel->memory.front();
  channel->memory.pop_front();
  channel->memory_bytes -= block.length;
  *length = block.length;
  return block.bytes;
}

size_t split_channel_memory(SPLIT_CHANNEL *channel) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  return channel->memory_bytes;
}

size_t split_channel_file_bytes(SPLIT_CHANNEL *channel) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  return static_cast<size_t>(channel->file_end - channel->file_read);
}

void split_channel_free(SPLIT_CHANNEL *channel) {
  if (!channel) return;
  for (Block &block : channel->memory) free(block.bytes);
  if (channel->fd >= 0) close(channel->fd);
  delete channel;
}
