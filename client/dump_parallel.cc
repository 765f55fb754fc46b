/*
  Parallel table pass of vexdbdump: the workers, the hand-out of a
  database's tables and the writer that puts their sections out in order.

  Everything the threads share is in one ParallelDump record behind one
  mutex.  A worker writes nothing of the program's own globals: its
  connection, result stream, message stream, per-table scratch and first
  status are the thread's own (dump_globals.h), and what the writer needs
  from it is left in the Section it rendered.
*/
#include "dump_parallel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_result_file.h"
#include "dump_row_output.h"
#include "dump_selection.h"
#include "dump_split.h"
#include "dump_spool.h"
#include "dump_steps.h"
#include "vexdbdump.h"
#include "zq_printf.h"

namespace {

// What a worker's connection and thread hold besides: network buffers, TLS
// and compression state, the stack it touches.
constexpr size_t WORKER_CONNECTION_MEMORY = 256 * 1024;

// Bytes a spool keeps in memory before it moves to its temporary file: what
// the worker's row buffer and connection leave of its share.
constexpr size_t SPOOL_MEMORY = DUMP_WORKER_MEMORY - ROW_OUTPUT_SIZE - WORKER_CONNECTION_MEMORY;
static_assert(ROW_OUTPUT_SIZE + WORKER_CONNECTION_MEMORY < DUMP_WORKER_MEMORY,
              "the row buffer and the connection leave the spool room");

// One table's section, from its hand-out to its writing.
struct Section {
  std::string table, database;
  unsigned long long size = 0;  // Data_length of the table status, 0 when unknown
  DUMP_SPOOL *spool = nullptr;
  char *messages = nullptr;  // what the worker printed for it (open_memstream)
  size_t messages_size = 0;
  int status = 0;       // first status recorded while it was rendered
  int exit_status = 0;  // non-zero when rendering it ended the run
  bool done = false;
  size_t order = 0;      // its place in the serial order
  bool taken = false;    // handed out
  std::unique_ptr<SplitTable> split;  // a table that may be read in key ranges
};

// An entry of the hand-out: a section, or the key ranges of a split one.
struct HandOut {
  Section *section;
  bool ranges;
};

// What a worker takes: a section, or one key range of a split table.
struct Work {
  Section *section = nullptr;
  SplitRange *range = nullptr;
};

enum worker_state { WORKER_STARTING, WORKER_READY, WORKER_FAILED, WORKER_PARKED, WORKER_FINISHED };

struct Worker {
  std::thread thread;
  worker_state state = WORKER_STARTING;
  int fd = -1;           // the connection's socket, to cut it off when stopping
  bool busy = false;     // rendering a section or reading a range
  int exit_status = 0;   // of a failed start
  char *start_messages = nullptr;  // what it printed while starting
  size_t start_messages_size = 0;
  std::string database;  // the database its connection has selected
  bool savepoint_set = false;  // the savepoint its tables roll back to
};

struct ParallelDump {
  std::mutex mutex;
  // Workers wait for the start, for work (a section or a range) or for the
  // end.
  std::condition_variable work;
  std::condition_variable progress;  // the main thread waits for workers
  std::vector<Worker> workers;
  std::vector<std::unique_ptr<Section>> sections;  // of the current database, serial order
  std::vector<HandOut> hand_out;                   // the same, largest first
  size_t next = 0;                                 // first of hand_out not given out
  // After a failure that ends the run, nothing of the sections after this
  // one is handed out.
  size_t stop_order = SIZE_MAX;
  size_t head = 0;                                 // next of sections to write
  bool starting = false;                           // the workers may connect
  bool stopping = false;                           // a failure ends the run
  bool closing = false;                            // the table pass is over
  // The first failure that parked a worker (end_parallel_worker): its
  // status and what its worker printed for the work it failed in.
  int parked_status = 0;
  const char *parked_messages = nullptr;
  size_t parked_messages_size = 0;

  explicit ParallelDump(size_t count) : workers(count) {}
};

// Shared by every thread; made by start_parallel_workers.  It is not freed
// on the error exit, where parked workers may still refer to it.
ParallelDump *parallel = nullptr;

// Sections taken by queue_parallel_table and not handed out yet.
std::vector<std::unique_ptr<Section>> queued;

thread_local Worker *current_worker = nullptr;
thread_local Section *current_section = nullptr;
thread_local SplitRange *current_range = nullptr;

// True when the worker has nothing more to do for the run.
bool worker_is_still(const Worker &worker) {
  return worker.state == WORKER_FAILED || worker.state == WORKER_PARKED ||
         worker.state == WORKER_FINISHED;
}

// Connects, sets the session like the main connection and opens the
// snapshot.  Returns non-zero when it failed (reported into the start
// messages).
int open_worker_session() {
  vexdb = open_dump_connection(&vexdb_connection, current_host, current_user, opt_password);
  if (!vexdb) return 1;
  return set_session_modes(vexdb) || start_transaction(vexdb);
}

// True when nothing of the entry is left to hand out.
bool handed_out(const HandOut &entry) {
  if (!entry.ranges) return entry.section->taken;
  const SplitTable *table = entry.section->split.get();
  return table->created == table->plan.pieces ||
         table->failed_at.load(std::memory_order_relaxed) != UINT64_MAX;
}

// The next range of the split table when one may be handed out now: in key
// order, no more than --parallel ranges ahead of the writer (so that what
// waits for its turn stays near that many ranges), none after a range that
// failed.  REQUIRES: the mutex.
SplitRange *next_range(Section *section) {
  SplitTable *table = section->split.get();
  if (handed_out({section, true}) || table->created >= table->written + opt_parallel)
    return nullptr;
  auto range = std::make_unique<SplitRange>();
  range->table = table;
  range->index = table->created++;
  range->rows = split_channel_open(SPOOL_MEMORY);
  table->ranges.push_back(std::move(range));
  parallel->progress.notify_all();
  return table->ranges.back().get();
}

// The first work of the hand-out that may be taken now.  REQUIRES: the
// mutex.
bool find_work(Work *work) {
  std::vector<HandOut> &entries = parallel->hand_out;
  while (parallel->next < entries.size() && handed_out(entries[parallel->next])) parallel->next++;
  for (size_t i = parallel->next; i < entries.size(); i++) {
    Section *section = entries[i].section;
    if (section->order > parallel->stop_order) continue;
    if (!entries[i].ranges) {
      if (section->taken) continue;
      section->taken = true;
      *work = {section, nullptr};
      return true;
    }
    if (SplitRange *range = next_range(section)) {
      *work = {section, range};
      return true;
    }
  }
  return false;
}

// The next work for `worker`; false when the pass is over or stopped.
bool take_work(Worker *worker, Work *work) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  for (;;) {
    if (parallel->stopping) return false;
    if (find_work(work)) {
      worker->busy = true;
      return true;
    }
    if (parallel->closing) return false;
    parallel->work.wait(lock);
  }
}

// The number of pieces the entry's size stands for: a split table's
// ranges share its size.
unsigned long long entry_pieces(const HandOut &entry) {
  return entry.ranges ? entry.section->split->plan.pieces : 1;
}

// Marks the section rendered (or ended) and wakes the writer.
void finish_section(Worker *worker, Section *section) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  section->status = first_error;
  section->done = true;
  worker->busy = false;
  parallel->progress.notify_all();
}

bool section_is_head(const Section *section) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  return parallel->head < parallel->sections.size() &&
         parallel->sections[parallel->head].get() == section;
}

// Makes the section's database the current one of the worker's connection.
void use_database(Worker *worker, const Section *section) {
  if (worker->database == section->database) return;
  if (dump_select_db(vexdb, section->database.c_str()))
    DB_error(vexdb, "when selecting the database");
  else
    worker->database = section->database;
}

// Sets the savepoint with the worker's first work, a section or a range, as
// the serial dump sets it before its first table: a database whose
// savepoint fails never reaches the workers.
void set_worker_savepoint(Worker *worker) {
  if (worker->savepoint_set) return;
  worker->savepoint_set = true;
  set_savepoint();
}

// Renders one section with this thread's connection into its spool.
void render_section(Worker *worker, Section *section) {
  current_section = section;
  first_error = 0;
  md_result_file = spool_stream(section->spool);
  dump_messages = open_memstream(&section->messages, &section->messages_size);
  if (!dump_messages) die_out_of_memory();
  set_worker_savepoint(worker);
  use_database(worker, section);
  set_split_candidate(section->split.get());
  dump_table_section(section->table.c_str(), section->database.c_str());
  set_split_candidate(nullptr);
  fflush(md_result_file);
  check_io(md_result_file);
  // A finished section that waits for its turn gives its memory up, so that
  // only the sections being rendered hold memory.
  if (!section_is_head(section) && spool_release_memory(section->spool))
    die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
  fclose(dump_messages);
  dump_messages = nullptr;
  md_result_file = nullptr;
  current_section = nullptr;
  finish_section(worker, section);
}

// Reads one key range of a split table with this thread's connection into
// the range's channel.
void read_range(Worker *worker, Section *section, SplitRange *range) {
  current_range = range;
  first_error = 0;
  md_result_file = nullptr;
  dump_messages = open_memstream(&range->messages, &range->messages_size);
  if (!dump_messages) die_out_of_memory();
  if (!range->rows) die_out_of_memory();
  set_worker_savepoint(worker);
  use_database(worker, section);
  const bool failed = read_split_range(range);
  SplitTable *table = range->table;
  bool waits;
  {
    std::lock_guard<std::mutex> lock(parallel->mutex);
    waits = table->written < range->index;
    if (failed) {
      if (range->index < table->failed_at.load()) table->failed_at.store(range->index);
      // Unless the failure is forgiven the run ends at this table: nothing
      // after it is needed.
      if (!failure_is_forgiven(range->error_number))
        parallel->stop_order = std::min(parallel->stop_order, section->order);
    }
  }
  // The split table's locks go as they go after a section; after a failed
  // range the connection is left as it is (lost, perhaps: the statement
  // would only fail again), and the worker's next work rolls back.
  if (!failed) rollback_to_savepoint();
  // A range that waits for its turn gives its memory up.
  if (waits && split_channel_release_memory(range->rows))
    die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
  fclose(dump_messages);
  dump_messages = nullptr;
  current_range = nullptr;
  std::lock_guard<std::mutex> lock(parallel->mutex);
  range->status = first_error;
  range->done = true;
  worker->busy = false;
  parallel->progress.notify_all();
}

void set_worker_state(Worker *worker, worker_state state) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  worker->state = state;
  parallel->progress.notify_all();
}

// Waits until the workers are to connect; false when the run ends first.
bool wait_for_start() {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  parallel->work.wait(lock, [] {
    return parallel->starting || parallel->stopping || parallel->closing;
  });
  return parallel->starting && !parallel->stopping && !parallel->closing;
}

void serve_as_worker(Worker *worker) {
  if (!wait_for_start()) {
    set_worker_state(worker, WORKER_FINISHED);
    return;
  }
  FILE *start_messages = open_memstream(&worker->start_messages, &worker->start_messages_size);
  dump_messages = start_messages;
  int failed = !start_messages || open_worker_session();
  if (start_messages) fclose(start_messages);
  dump_messages = nullptr;
  if (failed && vexdb) {
    // A connection whose session could not be set up serves nothing.
    vexdb_close(vexdb);
    vexdb = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(parallel->mutex);
    if (failed) worker->exit_status = DUMP_EXIT_SERVER_ERROR;
    worker->fd = vexdb ? vexdb->net.fd : -1;
    worker->state = failed ? WORKER_FAILED : WORKER_READY;
    parallel->progress.notify_all();
  }
  if (failed) return;
  Work work;
  while (take_work(worker, &work)) {
    if (work.range)
      read_range(worker, work.section, work.range);
    else
      render_section(worker, work.section);
  }
  vexdb_close(vexdb);
  vexdb = nullptr;
  if (insert_pat_inited) {
    dynstr_free(&insert_pat);
    insert_pat_inited = false;
  }
  set_worker_state(worker, WORKER_FINISHED);
}

void run_worker(Worker *worker) {
  current_worker = worker;
  run_guarded([worker] { serve_as_worker(worker); });
}

// Copies what the worker printed to standard error.
void write_messages(const char *messages, size_t size) {
  if (!size) return;
  flush_output_before_message();
  fwrite(messages, 1, size, stderr);
  fflush(stderr);
}

// With --split-rows, a table estimated to hold more rows than that may be
// split; tab mode and --no-data read no rows here.
void note_row_estimate(Section *section, const char *rows) {
  if (!opt_split_rows || path || opt_no_data) return;
  const unsigned long long estimate = strtoull(rows, nullptr, 10);
  if (estimate <= opt_split_rows) return;
  section->split = std::make_unique<SplitTable>();
  section->split->estimate = estimate;
}

// Data_length (and Rows) of each table of the current database, from its
// table status; an empty list when the status cannot be read (the hand-out then
// follows the serial order).
void read_table_sizes(std::vector<std::unique_ptr<Section>> &sections) {
  if (dump_query(vexdb, "SHOW TABLE STATUS")) return;
  VEXDB_RES *result = vexdb_store_result(vexdb);
  if (!result) return;
  unsigned columns = vexdb_num_fields(result);
  const VEXDB_FIELD *fields = vexdb_fetch_fields(result);
  unsigned name_column = columns, size_column = columns, rows_column = columns;
  for (unsigned i = 0; i < columns; i++) {
    if (!strcmp(fields[i].name, "Name")) name_column = i;
    if (!strcmp(fields[i].name, "Data_length")) size_column = i;
    if (!strcmp(fields[i].name, "Rows")) rows_column = i;
  }
  if (name_column < columns && size_column < columns)
    while (VEXDB_ROW row = vexdb_fetch_row(result)) {
      if (!row[name_column] || !row[size_column]) continue;
      for (auto &section : sections) {
        if (section->table != row[name_column]) continue;
        section->size = strtoull(row[size_column], nullptr, 10);
        if (rows_column < columns && row[rows_column])
          note_row_estimate(section.get(), row[rows_column]);
      }
    }
  vexdb_free_result(result);
}

// True when no worker is left to do anything: each has parked with a
// failure that ends the run (or is through).  REQUIRES: the mutex.
bool no_worker_left() {
  for (const Worker &worker : parallel->workers)
    if (!worker_is_still(worker)) return false;
  return true;
}

// Waits with `lock` until `ready` holds.  When no worker is left to make it
// hold, the run ends with the first failure that parked a worker, after
// what that worker printed for it.
template <class Ready>
void wait_for_workers(std::unique_lock<std::mutex> &lock, Ready ready) {
  parallel->progress.wait(lock, [&ready] { return ready() || no_worker_left(); });
  if (ready()) return;
  const int status = parallel->parked_status ? parallel->parked_status : DUMP_EXIT_SERVER_ERROR;
  const char *messages = parallel->parked_messages;
  const size_t size = parallel->parked_messages_size;
  // The exit stops the workers, which takes the mutex.
  lock.unlock();
  write_messages(messages, size);
  exit_with_status(status);
}

// Waits until the section is rendered or ended.
void wait_for_section(const Section *section) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  wait_for_workers(lock, [section] { return section->done; });
}

// Range `index` of the table once it is handed out (the writer reads it
// while it is read).
SplitRange *wait_for_range(SplitTable *table, uint64_t index) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  wait_for_workers(lock, [table, index] { return table->created > index; });
  return table->ranges[index - table->written].get();
}

void wait_for_range_end(const SplitRange *range) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  wait_for_workers(lock, [range] { return range->done; });
}

// The writer is through with the table's oldest range: it goes, and the
// hand-out may give one more.
void drop_oldest_range(SplitTable *table) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  table->ranges.pop_front();
  table->written++;
  parallel->work.notify_all();
}

// After a failed range whose failure is forgiven: the ranges handed out
// after it put no more rows in and are dropped.  One whose worker failed in
// a way that ends the run (a write) ends it here, after the messages of
// the ranges up to it.
void drop_later_ranges(SplitTable *table) {
  std::deque<std::unique_ptr<SplitRange>> dropped;
  {
    std::unique_lock<std::mutex> lock(parallel->mutex);
    wait_for_workers(lock, [table] {
      for (const auto &range : table->ranges)
        if (!range->done) return false;
      return true;
    });
    dropped.swap(table->ranges);
    table->written += dropped.size();
  }
  for (const auto &range : dropped) {
    write_messages(range->messages, range->messages_size);
    if (range->exit_status) exit_with_status(range->exit_status);
  }
}

void copy_spool(DUMP_SPOOL *spool) {
  if (spool_copy(spool, md_result_file)) die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
  check_io(md_result_file);
}

// Writes the rows of a split table from its ranges in key order, as they
// come, then the rest of its section; a failed range ends the table there
// as a failure of its rows ends it in the serial dump.
void write_split_rows(SplitTable *table) {
  SplitRowWriter rows(table, md_result_file);
  std::unique_ptr<SplitRange> failed;
  for (uint64_t index = 0; index < table->plan.pieces && !failed; index++) {
    SplitRange *range = wait_for_range(table, index);
    rows.write_range(range);
    wait_for_range_end(range);
    write_messages(range->messages, range->messages_size);
    if (range->status) record_first_error(range->status);
    if (range->exit_status) exit_with_status(range->exit_status);
    if (range->failure != SplitRange::NONE) {
      std::lock_guard<std::mutex> lock(parallel->mutex);
      failed = std::move(table->ranges.front());
    }
    drop_oldest_range(table);
  }
  rows.end();
  fflush(md_result_file);
  check_io(md_result_file);
  if (failed) {
    report_split_failure(failed.get(), rows.rows());
    drop_later_ranges(table);
    maybe_exit_after_error(DUMP_EXIT_CONSISTENCY, failed->error_number);
    // The run goes on: so does the hand-out.
    std::lock_guard<std::mutex> lock(parallel->mutex);
    parallel->stop_order = SIZE_MAX;
    parallel->work.notify_all();
  } else {
    copy_spool(table->after_rows);
  }
  copy_spool(table->tail);
}

}  // namespace

int check_parallel_rules() {
  if (opt_parallel <= 1) return 0;
  if (!opt_single_transaction && !opt_lock_all_tables) {
    fprintf(stderr,
            "%s: --parallel=%u reads over several connections, which see the same data only "
            "inside one snapshot or under one global read lock: add --single-transaction (or "
            "--lock-all-tables).\n",
            zq_progname, opt_parallel);
    return DUMP_EXIT_USAGE;
  }
  if (int error = spool_make_directory(opt_tmpdir)) {
    fprintf(stderr, "%s: Can't create a temporary directory in '%s' (Errcode: %d - %s)\n",
            zq_progname, opt_tmpdir ? opt_tmpdir : "the system's temporary directory", error,
            strerror(error));
    return DUMP_EXIT_USAGE;
  }
  return 0;
}

bool parallel_dump_wanted() { return opt_parallel > 1; }

bool in_parallel_worker() { return current_worker != nullptr; }

void make_parallel_workers() {
  if (!parallel_dump_wanted()) return;
  try {
    parallel = new ParallelDump(opt_parallel);
  } catch (const std::bad_alloc &) {
    die_out_of_memory();
  }
  size_t made = 0;
  int error = 0;
  for (Worker &worker : parallel->workers) {
    try {
      worker.thread = std::thread(run_worker, &worker);
    } catch (const std::system_error &failure) {
      error = failure.code().value();
      break;
    } catch (const std::bad_alloc &) {
      error = ENOMEM;
      break;
    }
    made++;
  }
  if (made == parallel->workers.size()) return;
  {
    // The workers that were not made are no part of the run.
    std::lock_guard<std::mutex> lock(parallel->mutex);
    parallel->workers.resize(made);
  }
  char reason[ZQ_ERRNO_TEXT_SIZE];
  zq_strerror(reason, sizeof(reason), error);
  if (!made)
    die(DUMP_EXIT_SERVER_ERROR,
        "Couldn't start the workers of --parallel: no thread could be made (Errcode: %d - %s)",
        error, reason);
  fflush(stdout);
  fprintf(message_stream(),
          "%s: [Warning] --parallel=%u: only %zu of %u worker threads could be made (Errcode: %d - "
          "%s); the dump goes on with %zu\n",
          zq_progname, opt_parallel, made, opt_parallel, error, reason, made);
  fflush(message_stream());
}

int start_parallel_workers() {
  if (!parallel) return 0;
  {
    std::unique_lock<std::mutex> lock(parallel->mutex);
    parallel->starting = true;
    parallel->work.notify_all();
    parallel->progress.wait(lock, [] {
      for (const Worker &worker : parallel->workers)
        if (worker.state == WORKER_STARTING) return false;
      return true;
    });
  }
  // The messages of a start that went well (progress lines, the warnings
  // the main connection printed already) are dropped; a failed start shows
  // its own and ends the run.
  for (Worker &worker : parallel->workers) {
    if (worker.state == WORKER_READY) {
      free(worker.start_messages);
      worker.start_messages = nullptr;
      continue;
    }
    write_messages(worker.start_messages, worker.start_messages_size);
    exit_with_status(worker.exit_status);
  }
  return 0;
}

bool queue_parallel_table(const char *table, const char *database) {
  if (!parallel) return false;
  auto section = std::make_unique<Section>();
  section->table = table;
  section->database = database;
  queued.push_back(std::move(section));
  return true;
}

void write_parallel_tables() {
  if (!parallel || queued.empty()) return;
  read_table_sizes(queued);
  for (auto &section : queued)
    if (!(section->spool = spool_open(SPOOL_MEMORY))) die_out_of_memory();
  std::vector<HandOut> order;
  for (size_t i = 0; i < queued.size(); i++) {
    queued[i]->order = i;
    order.push_back({queued[i].get(), false});
  }
  std::stable_sort(order.begin(), order.end(), [](const HandOut &a, const HandOut &b) {
    return a.section->size > b.section->size;
  });
  {
    std::lock_guard<std::mutex> lock(parallel->mutex);
    parallel->sections = std::move(queued);
    parallel->hand_out = std::move(order);
    parallel->next = parallel->head = 0;
    parallel->work.notify_all();
  }
  queued.clear();
  size_t count = parallel->sections.size();
  for (size_t i = 0; i < count; i++) {
    Section *section = parallel->sections[i].get();
    wait_for_section(section);
    copy_spool(section->spool);
    write_messages(section->messages, section->messages_size);
    if (section->status) record_first_error(section->status);
    // A split table's head published its ranges before anything could end
    // it: its rows and the rest of its section come before its end.
    if (section->split && section->split->split) write_split_rows(section->split.get());
    if (section->exit_status) exit_with_status(section->exit_status);
    spool_close(section->spool);
    section->spool = nullptr;
    free(section->messages);
    section->messages = nullptr;
    std::lock_guard<std::mutex> lock(parallel->mutex);
    parallel->head = i + 1;
  }
  std::lock_guard<std::mutex> lock(parallel->mutex);
  parallel->sections.clear();
  parallel->hand_out.clear();
  parallel->next = parallel->head = 0;
}

void hand_out_split_ranges(SplitTable *table) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  Section *section = current_section;
  table->split = true;
  // Among what is left, by the size of one range, after the entries of the
  // same size or larger.
  const unsigned long long range_size = section->size / table->plan.pieces;
  std::vector<HandOut> &entries = parallel->hand_out;
  size_t at = parallel->next;
  while (at < entries.size() && entries[at].section->size / entry_pieces(entries[at]) >= range_size)
    at++;
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), HandOut{section, true});
  parallel->work.notify_all();
}

void stop_parallel_workers() {
  if (!parallel || in_parallel_worker()) return;
  std::unique_lock<std::mutex> lock(parallel->mutex);
  parallel->stopping = true;
  for (Worker &worker : parallel->workers)
    if (worker.busy && worker.fd >= 0) shutdown(worker.fd, SHUT_RDWR);
  parallel->work.notify_all();
  parallel->progress.wait(lock, [] {
    for (const Worker &worker : parallel->workers)
      if (!worker_is_still(worker)) return false;
    return true;
  });
  lock.unlock();
  for (Worker &worker : parallel->workers)
    if (worker.state != WORKER_PARKED && worker.thread.joinable()) worker.thread.join();
}

void end_parallel_dump() {
  if (!parallel) return;
  {
    std::unique_lock<std::mutex> lock(parallel->mutex);
    parallel->closing = true;
    parallel->work.notify_all();
    // A worker that parked with a failure the writer never came to (none
    // should) would never end: the run ends with that failure instead.
    wait_for_workers(lock, [] { return no_worker_left() && !parallel->parked_status; });
  }
  for (Worker &worker : parallel->workers)
    if (worker.thread.joinable()) worker.thread.join();
  delete parallel;
  parallel = nullptr;
  spool_remove_directory();
}

void end_parallel_worker(int exit_status) {
  Worker *worker = current_worker;
  if (md_result_file) fflush(md_result_file);
  if (dump_messages) fflush(dump_messages);
  {
    std::lock_guard<std::mutex> lock(parallel->mutex);
    if (SplitRange *range = current_range) {
      if (range->rows) split_channel_close(range->rows);
      range->status = first_error;
      range->exit_status = exit_status;
      range->done = true;
      worker->busy = false;
    } else if (Section *section = current_section) {
      section->status = first_error;
      section->exit_status = exit_status;
      section->done = true;
      worker->busy = false;
    } else {
      worker->exit_status = exit_status;
    }
    if (!parallel->parked_status) {
      parallel->parked_status = exit_status;
      if (current_range) {
        parallel->parked_messages = current_range->messages;
        parallel->parked_messages_size = current_range->messages_size;
      } else if (current_section) {
        parallel->parked_messages = current_section->messages;
        parallel->parked_messages_size = current_section->messages_size;
      }
    }
    worker->state = WORKER_PARKED;
    parallel->progress.notify_all();
  }
  // The process ends soon: the writer exits once it reaches this section,
  // or at once when this worker failed to start.
  for (;;) pause();
}
