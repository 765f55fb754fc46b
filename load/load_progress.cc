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
#include "client_progress.h"

namespace {

// In milliseconds, so the line is redrawn at most five times a second.
constexpr long long REDRAW_MILLISECONDS = 200;

struct PROGRESS {
  std::mutex lock;
  bool on, drawn;
  long long start, last_draw;
  // Atomics, so counting a statement or moving the offset takes no lock; the names and the table
  // count below are written under it.
  std::atomic<unsigned long long> statements, sent_bytes, offset;
  char script[PROGRESS_NAME_SHOWN + 1], table[PROGRESS_NAME_SHOWN + 1];
  unsigned tables;
};

PROGRESS progress;

// The caller holds the lock. Without a drawn line nothing is written, so no escape sequence
// reaches a standard error that is not a terminal.
void erase_locked() {
  if (!progress.drawn) return;
  fputs("\r\033[K", stderr);
  progress.drawn = false;
}

// The caller holds the lock. With 3 MiB read after 1500 ms, the rate shown is 3 / 1.5 = 2.0 MiB/s.
void draw_locked(long long now) {
  double seconds = (now - progress.start) / 1000.0;
  double mib = progress.offset.load() / (1024.0 * 1024.0);
  char where[PROGRESS_NAME_SHOWN + 32];
  if (progress.tables)
    snprintf(where, sizeof(where), "%u tables", progress.tables);
  else
    snprintf(where, sizeof(where), "%s", progress.table);
  // The closing escape clears what a longer previous line left behind; no newline is written, so
  // the next carriage return overwrites this line.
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
  // Setting last_draw too holds the first draw back for one full interval.
  progress.start = progress.last_draw = progress_milliseconds();
}

bool load_progress_on() { return progress.on; }

void load_progress_script(const char *name) {
  std::lock_guard<std::mutex> guard(progress.lock);
  progress_copy_name(progress.script, name);
}

void load_progress_offset(unsigned long long bytes) { progress.offset = bytes; }

void load_progress_sent(size_t bytes) {
  progress.statements++;
  progress.sent_bytes += bytes;
}

void load_progress_table(const char *name, unsigned tables) {
  if (!progress.on) return;
  std::lock_guard<std::mutex> guard(progress.lock);
  progress_copy_name(progress.table, name ? name : "");
  // A name resets the count to 0, which makes draw_locked show the name instead of "N tables".
  progress.tables = name ? 0 : tables;
}

void load_progress_tick() {
  if (!progress.on) return;
  long long now = progress_milliseconds();
  if (now - progress.last_draw < REDRAW_MILLISECONDS) return;
  std::lock_guard<std::mutex> guard(progress.lock);
  // Tested again because load_progress_end may have run before the lock was taken.
  if (progress.on) draw_locked(now);
}

void load_progress_print(const char *line) {
  std::lock_guard<std::mutex> guard(progress.lock);
  erase_locked();
  // Pending standard output goes out first, so it keeps its place before the message.
  fflush(stdout);
  fprintf(stderr, "%s\n", line);
  fflush(stderr);
}

void load_progress_end() {
  std::lock_guard<std::mutex> guard(progress.lock);
  erase_locked();
  progress.on = false;
}
