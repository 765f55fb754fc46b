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
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"
#include "dump_result_file.h"
#include "dump_row_output.h"
#include "dump_selection.h"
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
};

enum worker_state { WORKER_STARTING, WORKER_READY, WORKER_FAILED, WORKER_PARKED, WORKER_FINISHED };

struct Worker {
  std::thread thread;
  worker_state state = WORKER_STARTING;
  int fd = -1;           // the connection's socket, to cut it off when stopping
  bool busy = false;     // rendering a section
  int exit_status = 0;   // of a failed start
  char *start_messages = nullptr;  // what it printed while starting
  size_t start_messages_size = 0;
  std::string database;  // the database its connection has selected
  bool savepoint_set = false;  // the savepoint its tables roll back to
};

struct ParallelDump {
  std::mutex mutex;
  std::condition_variable work;      // workers wait for a section or the end
  std::condition_variable progress;  // the main thread waits for workers
  std::vector<Worker> workers;
  std::vector<std::unique_ptr<Section>> sections;  // of the current database, serial order
  std::vector<Section *> hand_out;                 // the same, largest first
  size_t next = 0;                                 // next of hand_out to give
  size_t head = 0;                                 // next of sections to write
  bool stopping = false;                           // a failure ends the run
  bool closing = false;                            // the table pass is over

  explicit ParallelDump(size_t count) : workers(count) {}
};

// Shared by every thread; made by start_parallel_workers.  It is not freed
// on the error exit, where parked workers may still refer to it.
ParallelDump *parallel = nullptr;

// Sections taken by queue_parallel_table and not handed out yet.
std::vector<std::unique_ptr<Section>> queued;

thread_local Worker *current_worker = nullptr;
thread_local Section *current_section = nullptr;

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

// The next section for `worker`, or null when the pass is over or stopped.
Section *take_section(Worker *worker) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  parallel->work.wait(lock, [] {
    return parallel->stopping || parallel->closing ||
           parallel->next < parallel->hand_out.size();
  });
  if (parallel->stopping || parallel->next >= parallel->hand_out.size()) return nullptr;
  worker->busy = true;
  return parallel->hand_out[parallel->next++];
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

// Renders one section with this thread's connection into its spool.
void render_section(Worker *worker, Section *section) {
  current_section = section;
  first_error = 0;
  md_result_file = spool_stream(section->spool);
  dump_messages = open_memstream(&section->messages, &section->messages_size);
  if (!dump_messages) die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate memory");
  const char *database = section->database.c_str();
  // Set with the first table, as the serial dump sets it before its first
  // table: a database whose savepoint fails never reaches the workers.
  if (!worker->savepoint_set) {
    worker->savepoint_set = true;
    set_savepoint();
  }
  if (worker->database != section->database) {
    if (vexdb_select_db(vexdb, database))
      DB_error(vexdb, "when selecting the database");
    else
      worker->database = section->database;
  }
  dump_table_section(section->table.c_str(), database);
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

void set_worker_state(Worker *worker, worker_state state) {
  std::lock_guard<std::mutex> lock(parallel->mutex);
  worker->state = state;
  parallel->progress.notify_all();
}

void run_worker(Worker *worker) {
  current_worker = worker;
  FILE *start_messages = open_memstream(&worker->start_messages, &worker->start_messages_size);
  dump_messages = start_messages;
  int failed = !start_messages || open_worker_session();
  if (start_messages) fclose(start_messages);
  dump_messages = nullptr;
  {
    std::lock_guard<std::mutex> lock(parallel->mutex);
    if (failed) worker->exit_status = DUMP_EXIT_SERVER_ERROR;
    worker->fd = vexdb ? vexdb->net.fd : -1;
    worker->state = failed ? WORKER_FAILED : WORKER_READY;
    parallel->progress.notify_all();
  }
  if (failed) return;
  while (Section *section = take_section(worker)) render_section(worker, section);
  vexdb_close(vexdb);
  vexdb = nullptr;
  if (insert_pat_inited) {
    dynstr_free(&insert_pat);
    insert_pat_inited = false;
  }
  set_worker_state(worker, WORKER_FINISHED);
}

// Copies what the worker printed to standard error.
void write_messages(const char *messages, size_t size) {
  if (!size) return;
  flush_output_before_message();
  fwrite(messages, 1, size, stderr);
  fflush(stderr);
}

// Data_length of each table of the current database, from its table
// status; an empty list when the status cannot be read (the hand-out then
// follows the serial order).
void read_table_sizes(std::vector<std::unique_ptr<Section>> &sections) {
  if (vexdb_query(vexdb, "SHOW TABLE STATUS")) return;
  VEXDB_RES *result = vexdb_store_result(vexdb);
  if (!result) return;
  unsigned columns = vexdb_num_fields(result);
  const VEXDB_FIELD *fields = vexdb_fetch_fields(result);
  unsigned name_column = columns, size_column = columns;
  for (unsigned i = 0; i < columns; i++) {
    if (!strcmp(fields[i].name, "Name")) name_column = i;
    if (!strcmp(fields[i].name, "Data_length")) size_column = i;
  }
  if (name_column < columns && size_column < columns)
    while (VEXDB_ROW row = vexdb_fetch_row(result)) {
      if (!row[name_column] || !row[size_column]) continue;
      for (auto &section : sections)
        if (section->table == row[name_column])
          section->size = strtoull(row[size_column], nullptr, 10);
    }
  vexdb_free_result(result);
}

// Waits until the section is rendered or ended.
void wait_for_section(const Section *section) {
  std::unique_lock<std::mutex> lock(parallel->mutex);
  parallel->progress.wait(lock, [section] { return section->done; });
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

int start_parallel_workers() {
  if (!parallel_dump_wanted()) return 0;
  parallel = new ParallelDump(opt_parallel);
  for (Worker &worker : parallel->workers) {
    try {
      worker.thread = std::thread(run_worker, &worker);
    } catch (const std::system_error &) {
      std::lock_guard<std::mutex> lock(parallel->mutex);
      worker.state = WORKER_FINISHED;
      parallel->stopping = true;
    }
  }
  bool failed;
  {
    std::unique_lock<std::mutex> lock(parallel->mutex);
    parallel->progress.wait(lock, [] {
      for (const Worker &worker : parallel->workers)
        if (worker.state == WORKER_STARTING) return false;
      return true;
    });
    failed = parallel->stopping;
  }
  if (failed) die(DUMP_EXIT_SERVER_ERROR, "Couldn't start the workers of --parallel");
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
    if (!(section->spool = spool_open(SPOOL_MEMORY)))
      die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate memory");
  std::vector<Section *> order;
  for (auto &section : queued) order.push_back(section.get());
  std::stable_sort(order.begin(), order.end(),
                   [](const Section *a, const Section *b) { return a->size > b->size; });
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
    if (spool_copy(section->spool, md_result_file))
      die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", errno);
    check_io(md_result_file);
    write_messages(section->messages, section->messages_size);
    if (section->status) record_first_error(section->status);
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
    std::lock_guard<std::mutex> lock(parallel->mutex);
    parallel->closing = true;
    parallel->work.notify_all();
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
    if (Section *section = current_section) {
      section->status = first_error;
      section->exit_status = exit_status;
      section->done = true;
      worker->busy = false;
    } else {
      worker->exit_status = exit_status;
    }
    worker->state = WORKER_PARKED;
    parallel->progress.notify_all();
  }
  // The process ends soon: the writer exits once it reaches this section,
  // or at once when this worker failed to start.
  for (;;) pause();
}
