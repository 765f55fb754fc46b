/*
  The progress line of vexdbdump.

  While the line is on, standard error is a stream of this file (made with
  fopencookie) in front of the real one: every message written to it erases
  the line first, so no message is ever mixed with it, whoever prints it.
  The dump's output goes through a counting stream of the result file
  (counted_result_file), whose byte count gives the MiB/s.  Both are set up
  at the first table and undone by progress_end, which also runs at exit.

  Names come from the server, so they are shown with every control
  character replaced: a name cannot move the cursor or change the terminal.
*/
#include "dump_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client_progress.h"
#include "dump_ahead.h"
#include "dump_globals.h"
#include "dump_parallel.h"
#include "dump_result_file.h"
#include "dump_text.h"
#include "zq_printf.h"

bool opt_progress = false;
bool opt_progress_given = false;
thread_local unsigned progress_rows_to_check = PROGRESS_CHECK_ROWS;

void note_progress(const zq_option *, char *) { opt_progress_given = true; }

namespace {

// Shortest time between two drawings of the line, in milliseconds.
constexpr long long REDRAW_MILLISECONDS = 200;
// Room of the line.
constexpr size_t LINE_SIZE = 512;
// Width taken when the terminal does not tell its own.
constexpr unsigned DEFAULT_WIDTH = 80;
// Erase from the cursor to the end of the line; the same from its start.
constexpr char CLEAR_TO_END[] = "\033[K";
constexpr char ERASE[] = "\r\033[K";

enum progress_state { PROGRESS_UNDECIDED, PROGRESS_OFF, PROGRESS_ON, PROGRESS_ENDED };

struct PROGRESS {
  progress_state state;
  FILE *terminal;  // standard error as it was before the line took it over
  FILE *messages;  // the stream in front of it
  bool drawn;      // the line is on the screen
  long long start, last_draw;  // milliseconds of the monotonic clock
  char database[PROGRESS_NAME_SHOWN + 1], table[PROGRESS_NAME_SHOWN + 1];
  unsigned table_number, tables;
  unsigned long long table_rows, run_rows;
  long long estimate;  // the table's estimated rows; -1 unknown
};

PROGRESS progress = {};

// The line is on: read by a signal handler, which may run on any thread.
std::atomic<bool> line_on{false};

void erase_line() {
  if (!progress.drawn) return;
  fputs(ERASE, progress.terminal);
  fflush(progress.terminal);
  progress.drawn = false;
}

// The write of the stream that stands in for standard error.
ssize_t message_write(void *, const char *data, size_t length) {
  erase_line();
  size_t written = fwrite(data, 1, length, progress.terminal);
  fflush(progress.terminal);
  return static_cast<ssize_t>(written);
}

unsigned terminal_width() {
  winsize size;
  if (ioctl(fileno(progress.terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return DEFAULT_WIDTH;
}

// Rows counted since the last look at the clock.
unsigned uncounted_rows() { return PROGRESS_CHECK_ROWS - progress_rows_to_check; }

void draw_line() {
  long long now = progress_milliseconds();
  long long elapsed = now - progress.start;
  unsigned long long rows = progress.table_rows + uncounted_rows();
  unsigned long long run_rows = progress.run_rows + uncounted_rows();
  unsigned long long bytes = result_file_bytes(md_result_file);
  long long seconds = elapsed / 1000;
  unsigned long long rows_per_second = elapsed > 0 ? run_rows * 1000 / elapsed : 0;
  // MiB/s in hundredths.
  unsigned long long mib_per_second = elapsed > 0 ? bytes * 100 * 1000 / elapsed / 1048576 : 0;

  char estimate[32] = "";
  // An estimate of 0, or below the rows written, tells nothing.
  if (progress.estimate > 0 && static_cast<unsigned long long>(progress.estimate) >= rows)
    zq_snprintf(estimate, sizeof(estimate), " of ~%lld", progress.estimate);
  char line[LINE_SIZE];
  size_t length = zq_snprintf(
      line, sizeof(line), "%s: table %u of %u (%s): %llu%s rows, %llu rows/s, %llu.%02llu MiB/s, %lld:%02lld:%02lld",
      progress.database, progress.table_number, progress.tables, progress.table, rows, estimate,
      rows_per_second, mib_per_second / 100, mib_per_second % 100, seconds / 3600,
      seconds / 60 % 60, seconds % 60);
  // One column is kept free, so the line never wraps; a cut never splits
  // a UTF-8 character.
  size_t width = terminal_width() - 1;
  if (length > width) {
    length = width;
    while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xc0) == 0x80) length--;
  }
  fputc('\r', progress.terminal);
  fwrite(line, 1, length, progress.terminal);
  fputs(CLEAR_TO_END, progress.terminal);
  fflush(progress.terminal);
  progress.drawn = true;
  progress.last_draw = now;
}

// The table status row count of `table`, or -1 when the server does not
// give one (a view, a failed statement).
long long estimated_rows(const char *table) {
  QueryText query("show table status like ");
  query.append_like_pattern(table);
  if (dump_query(vexdb, query.str())) return -1;
  VEXDB_RES *status = vexdb_store_result(vexdb);
  if (!status) return -1;
  long long rows = -1;
  const VEXDB_FIELD *fields = vexdb_fetch_fields(status);
  VEXDB_ROW row = vexdb_fetch_row(status);
  for (unsigned i = 0; row && i < vexdb_num_fields(status); i++)
    if (!strcmp(fields[i].name, "Rows") && row[i]) rows = strtoll(row[i], nullptr, 10);
  vexdb_free_result(status);
  return rows;
}

// Adds the rows counted since the last look at the clock.
void count_rows() {
  progress.table_rows += uncounted_rows();
  progress.run_rows += uncounted_rows();
  progress_rows_to_check = PROGRESS_CHECK_ROWS;
}

void start() {
  progress.terminal = stderr;
  progress.messages = fopencookie(nullptr, "w", {nullptr, message_write, nullptr, nullptr});
  if (!progress.messages) {
    progress.state = PROGRESS_OFF;
    return;
  }
  setvbuf(progress.messages, nullptr, _IONBF, 0);
  stderr = progress.messages;
  md_result_file = counted_result_file(md_result_file);
  progress.start = progress_milliseconds();
  progress.state = PROGRESS_ON;
  line_on = true;
  atexit(progress_end);
}

}  // namespace

bool progress_wanted() {
  if (progress.state == PROGRESS_UNDECIDED) {
    // The line follows one table at a time: the parallel table pass has none.
    bool on = (opt_progress_given ? opt_progress : !verbose) && !parallel_dump_wanted();
    progress.state = PROGRESS_OFF;
    // A dump written to the terminal itself would run through the line.
    if (on && isatty(fileno(stderr)) && !isatty(fileno(md_result_file))) start();
  }
  return progress.state == PROGRESS_ON;
}

void progress_database(const char *database, unsigned tables) {
  if (!progress_wanted()) return;
  progress_copy_name(progress.database, database);
  progress.tables = tables;
  progress.table_number = 0;
}

void progress_table(const char *table) {
  if (!progress_wanted()) return;
  count_rows();
  progress_copy_name(progress.table, table);
  progress.table_number++;
  progress.table_rows = 0;
  progress.estimate = estimated_rows(table);
  draw_line();
}

void progress_check() {
  if (progress.state != PROGRESS_ON) {
    progress_rows_to_check = PROGRESS_CHECK_ROWS;
    return;
  }
  count_rows();
  if (progress_milliseconds() - progress.last_draw >= REDRAW_MILLISECONDS) draw_line();
}

void progress_end() {
  if (progress.state != PROGRESS_ON) return;
  erase_line();
  line_on = false;
  progress.state = PROGRESS_ENDED;
  stderr = progress.terminal;
  fclose(progress.messages);
  progress.messages = nullptr;
}

const char *progress_erase_text() { return line_on.load() ? ERASE : ""; }
