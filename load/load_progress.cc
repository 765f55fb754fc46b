/*
  The progress line of vexdbload.  Every thread counts into atomics; the
  line is drawn by whoever calls load_progress_tick (the reading thread),
  under the same lock as every message, so a message never lands inside
  the line.  Names come from the script, so control characters in them
  are shown as "?".
*/
#include "load_progress.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "load_options.h"

namespace {

constexpr long long REDRAW_MILLISECONDS = 200;
constexpr size_t NAME_SHOWN = 64;

struct PROGRESS {
  std::mutex lock;
  bool on, drawn;
  long long start, last_draw;
  std::atomic<unsigned long long> statements, sent_bytes, offset;
  char script[NAME_SHOWN + 1], table[NAME_SHOWN + 1];
  unsigned tables;
};

PROGRESS progress;

long long milliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void copy_shown(char *to, const char *name) {
  size_t i = 0;
  for (; name && name[i] && i < NAME_SHOWN; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    to[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  to[i] = '\0';
}

void erase_locked() {
  if (!progress.drawn) return;
  fputs("\r\033[K", stderr);
  progress.drawn = false;
}

void draw_locked(long long now) {
  double seconds = (now - progress.start) / 1000.0;
  double mib = progress.offset.load() / (1024.0 * 1024.0);
  char where[NAME_SHOWN + 32];
  if (progress.tables)
    snprintf(where, sizeof(where), "%u tables", progress.tables);
  else
    snprintf(where, sizeof(where), "%s", progress.table);
  fprintf(stderr, "\r%s: %llu statements, %.1f MiB%s%s, %.1f MiB/s\033[K", progress.script,
          progress.statements.load(), mib, where[0] ? ", " : "", where,
          seconds > 0 ? mib / seconds : 0.0);
  fflush(stderr);
  progress.drawn = true;
  progress.last_draw = now;
}

}  // namespace

void load_progress_start() {
  bool wanted = load_progress_given ? load_progress : !load_verbose;
  progress.on = wanted && isatty(STDERR_FILENO);
  progress.start = progress.last_draw = milliseconds();
}

bool load_progress_on() { return progress.on; }

void load_progress_script(const char *name) {
  std::lock_guard<std::mutex> guard(progress.lock);
  copy_shown(progress.script, name);
}

void load_progress_offset(unsigned long long bytes) { progress.offset = bytes; }

void load_progress_sent(size_t bytes) {
  progress.statements++;
  progress.sent_bytes += bytes;
}

void load_progress_table(const char *name, unsigned tables) {
  if (!progress.on) return;
  std::lock_guard<std::mutex> guard(progress.lock);
  copy_shown(progress.table, name ? name : "");
  progress.tables = name ? 0 : tables;
}

void load_progress_tick() {
  if (!progress.on) return;
  long long now = milliseconds();
  if (now - progress.last_draw < REDRAW_MILLISECONDS) return;
  std::lock_guard<std::mutex> guard(progress.lock);
  if (progress.on) draw_locked(now);
}

void load_progress_print(const char *line) {
  std::lock_guard<std::mutex> guard(progress.lock);
  erase_locked();
  fflush(stdout);
  fprintf(stderr, "%s\n", line);
  fflush(stderr);
}

void load_progress_end() {
  std::lock_guard<std::mutex> guard(progress.lock);
  erase_locked();
  progress.on = false;
}
