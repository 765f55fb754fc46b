/*
  The parallel load of one script.  The spool is a temporary file of
  records (line, length, text); a section is a range of it.  When the cut
  flushes, the sections are sorted by size and handed out one by one to
  whichever connection is free; the main thread loads sections too, and
  draws the progress line between them.
*/
#include "load_parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "load_options.h"
#include "load_progress.h"
#include "load_session.h"

namespace {

// Loads one script over several connections. The cut's sink operations either run a statement at
// once on the main connection or append it to the spool as part of the current section. flush()
// then sorts the sections, publishes them in hand_out under the lock, and the main thread and the
// workers take them by advancing one shared index. Each connection reads its range of the spool
// with pread, so they share the descriptor without sharing a file position. The spool is written
// only between flushes, and a failure that ends the run sets stopping, which is not cleared again.
struct Section {
  std::string table;
  std::string use;  // the USE statement to run before it ("" for none)
  unsigned long long start = 0, end = 0;  // range of the spool
  unsigned long line = 0;                 // its first statement's line
};

// Written to the spool as raw bytes in front of each statement's text. With a 16-byte record, a
// 100-byte statement takes 116 bytes, so a section that starts at 0 and holds only that statement
// ends at 116, where the next one starts.
struct Record {
  unsigned long long length;
  unsigned long line;
};

// One connection that loads sections.
struct Connection {
  // The storage load_connect() fills for a worker. The main connection leaves it alone, as its
  // handle comes from load_parallel_open().
  VEXDB record;
  VEXDB *handle = nullptr;
  std::string use;          // the last USE statement it ran ("" for none)
  std::vector<char> text;   // the statement read from the spool
  std::thread thread;
};

}  // namespace

// State of one parallel load, shared by the main thread and the workers. Workers read header,
// header_lines and file without the lock, so these must not change while a worker may be reading
// them.
struct LOAD_PARALLEL {
  const char *file;
  FILE *spool = nullptr;
  unsigned long long spool_size = 0;
  std::vector<Section> sections;
  std::vector<std::string> header;       // settings every worker replays
  std::vector<unsigned long> header_lines;

  // Guards hand_out, next, finished and closing. Workers wait on work for a section or the end;
  // flush() waits on done for the count of finished sections.
  std::mutex lock;
  std::condition_variable work, done;
  // Points into sections, so sections must not grow or be cleared until a flush has emptied this
  // list.
  std::vector<const Section *> hand_out;  // the sections of a flush, largest first
  size_t next = 0, finished = 0;
  bool closing = false;
  bool started = false;
  // Atomic because load_section() looks at it between statements without taking the lock.
  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};
  // Needs no lock: it is written only for the main connection, which the main thread alone uses.
  bool main_lost = false;

  Connection main;
  std::vector<std::unique_ptr<Connection>> workers;

  int serial_warned = 0;

  // --- the sink --------------------------------------------------------

  int run_main(const LOAD_STATEMENT &statement, bool header_setting) {
    // A failure is recorded even when load_run() returns 0 and the script goes on, so the final
    // status still reports it.
    bool fail = false, lost = false;
    int result = load_run(main.handle, file, statement, &fail, &lost);
    if (fail) failed = true;
    if (lost) main_lost = true;
    // A setting the server refused (under --force) is not replayed.
    if (header_setting && !fail) {
      header.emplace_back(statement.text, statement.length);
      header_lines.push_back(statement.line);
    }
    // Only the statement's kind is used here, to notice a USE. Remembering its text lets prepare()
    // skip the same USE when the main connection later loads a section.
    LOAD_STATEMENT_INFO info;
    load_classify(statement.text, statement.length, &zq_charset_latin1, &info);
    if (info.kind == LOAD_USE && !fail) main.use.assign(statement.text, statement.length);
    load_progress_tick();
    return result;
  }

  // Opens an empty range at the end of the spool. An equal start and end is how add() recognises
  // the section's first statement.
  int start_section(const char *table, const char *use) {
    Section section;
    section.table = table;
    section.use = use;
    section.start = section.end = spool_size;
    sections.push_back(std::move(section));
    return 0;
  }

  // Appends to the last section, so start_section() must have been called since the sections were
  // last cleared. The range grows only after both writes succeeded, so it never covers half a
  // record.
  int add(const LOAD_STATEMENT &statement) {
    Record record{statement.length, statement.line};
    if (sections.back().start == sections.back().end) sections.back().line = statement.line;
    if (fwrite(&record, sizeof(record), 1, spool) != 1 ||
        fwrite(statement.text, 1, statement.length, spool) != statement.length) {
      load_message("%s: cannot write the spool of --parallel: %s", file, strerror(errno));
      failed = true;
      return 1;
    }
    spool_size += sizeof(record) + statement.length;
    sections.back().end = spool_size;
    return 0;
  }

  int flush() {
    if (sections.empty()) return 0;
    // The workers read through the descriptor and would not see records still in the stdio buffer.
    if (fflush(spool)) {
      load_message("%s: cannot write the spool of --parallel: %s", file, strerror(errno));
      failed = true;
      return 1;
    }
    std::vector<const Section *> order;
    for (const Section &section : sections) order.push_back(&section);
    // Starting the largest first keeps a big table from being left to the end while the other
    // connections idle. Sizes 500, 9000, 500 are handed out as 9000, then the two of 500 in script
    // order, since the sort is stable.
    std::stable_sort(order.begin(), order.end(), [](const Section *a, const Section *b) {
      return a->end - a->start > b->end - b->start;
    });
    // Called at each flush but acts only on the first, so a script without table sections opens no
    // extra connection.
    start_workers();
    if (load_verbose)
      load_message("%s: loading %zu tables over %zu connections", file, sections.size(),
                   workers.size() + 1);
    {
      std::lock_guard<std::mutex> guard(lock);
      hand_out = std::move(order);
      next = finished = 0;
    }
    work.notify_all();
    load_progress_table(nullptr, static_cast<unsigned>(sections.size()));
    // The main connection loads sections too, until none is left.
    while (const Section *section = take()) {
      load_section(&main, section);
      finish_one();
    }
    {
      std::unique_lock<std::mutex> guard(lock);
      // The wait wakes at least about every 200 ms to redraw the progress line. The lock is let go
      // while drawing so that workers can finish or take sections; a notification missed meanwhile
      // does no harm, because finished is tested again under the lock.
      while (finished < hand_out.size()) {
        done.wait_for(guard, std::chrono::milliseconds(200));
        guard.unlock();
        load_progress_tick();
        guard.lock();
      }
      // Emptied before sections is cleared, so no pointer to a destroyed section stays in the
      // list.
      hand_out.clear();
      next = finished = 0;
    }
    load_progress_table("");
    sections.clear();
    reset_spool();
    return stopping ? 1 : 0;
  }

  // Runs the sections cut so far in script order on the main connection, without sorting them or
  // involving the workers. The spool needs the same fflush as in flush(), because load_section()
  // reads it by descriptor.
  int serial(const char *reason) {
    load_message("%s: warning: the script cannot be loaded in parallel (%s); the rest is "
                 "loaded on one connection",
                 file, reason);
    if (fflush(spool)) {
      load_message("%s: cannot write the spool of --parallel: %s", file, strerror(errno));
      failed = true;
      return 1;
    }
    for (const Section &section : sections) {
      load_section(&main, &section);
      if (stopping) return 1;
    }
    sections.clear();
    reset_spool();
    return 0;
  }

  void reset_spool() {
    // The rewind is what makes the next records start at offset 0, matching spool_size; the
    // truncation only gives back disk space.
    rewind(spool);
    if (ftruncate(fileno(spool), 0)) {
      // The old records stay behind the new ones' end: harmless.
    }
    spool_size = 0;
  }

  // --- loading sections ------------------------------------------------

  const Section *take() {
    std::lock_guard<std::mutex> guard(lock);
    if (stopping || next >= hand_out.size()) return nullptr;
    return hand_out[next++];
  }

  // Called once for each section taken, also when load_section() gave up early, because flush()
  // counts sections handed back and not sections loaded.
  void finish_one() {
    {
      std::lock_guard<std::mutex> guard(lock);
      finished++;
    }
    done.notify_all();
  }

  // Marks the run failed; a failure that ends it stops every connection.
  void record_failure(bool ends_run) {
    failed = true;
    if (ends_run) {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
      // What nobody took will never be: count it as finished.
      finished += hand_out.size() - next;
      next = hand_out.size();
    }
    if (ends_run) done.notify_all();
  }

  // Sends one statement on `connection`; false when the run ends.
  bool send(Connection *connection, const LOAD_STATEMENT &statement) {
    bool fail = false, lost = false;
    int result = load_run(connection->handle, file, statement, &fail, &lost);
    // A refused statement with result 0 marks the run failed but lets it go on; a non-zero result
    // stops every connection.
    if (fail) record_failure(result != 0);
    if (lost && connection == &main) main_lost = true;
    return result == 0;
  }

  // Makes the connection ready for `section`: the section's USE run.
  bool prepare(Connection *connection, const Section *section) {
    // A connection that already ran this USE does not repeat it. The statement carries the
    // section's first line, so a refusal is reported at a place in the script near the table.
    if (!section->use.empty() && section->use != connection->use) {
      LOAD_STATEMENT statement{section->use.data(), section->use.size(), section->line};
      if (!send(connection, statement)) return false;
      connection->use = section->use;
    }
    return true;
  }

  void load_section(Connection *connection, const Section *section) {
    if (stopping || !prepare(connection, section)) return;
    int fd = fileno(spool);
    // stopping is tested before each statement, so a failure on one connection ends the others
    // after the statement they are sending.
    for (unsigned long long at = section->start; at < section->end && !stopping;) {
      Record record;
      if (!read_spool(fd, &record, sizeof(record), at)) return;
      at += sizeof(record);
      // The buffer only grows and is used again for later statements, so the length always comes
      // from the record, not from the buffer.
      if (connection->text.size() < record.length) connection->text.resize(record.length);
      if (!read_spool(fd, connection->text.data(), record.length, at)) return;
      at += record.length;
      LOAD_STATEMENT statement{connection->text.data(), record.length, record.line};
      if (!send(connection, statement)) return;
      // The main thread draws the line, also while it loads a section.
      if (connection == &main) load_progress_tick();
    }
  }

  // Reads exactly length bytes, going on after a short or interrupted read. Reaching the end of
  // the file early is a failure that ends the run, as the range promised more.
  bool read_spool(int fd, void *to, size_t length, unsigned long long at) {
    char *into = static_cast<char *>(to);
    while (length) {
      ssize_t got = pread(fd, into, length, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        load_message("%s: cannot read the spool of --parallel: %s", file,
                     got < 0 ? strerror(errno) : "it is shorter than written");
        record_failure(true);
        return false;
      }
      into += got;
      at += static_cast<unsigned long long>(got);
      length -= static_cast<size_t>(got);
    }
    return true;
  }

  // --- workers ---------------------------------------------------------

  void start_workers() {
    if (started) return;
    started = true;
    // The main connection counts as one: --parallel=4 starts 3 workers.
    unsigned wanted = load_parallel - 1;
    for (unsigned i = 0; i < wanted; i++) {
      try {
        auto worker = std::make_unique<Connection>();
        Connection *raw = worker.get();
        workers.push_back(std::move(worker));
        try {
          raw->thread = std::thread([this, raw] { run_worker(raw); });
        } catch (const std::system_error &) {
          // Drops the entry that has no thread, so that workers.size() + 1 stays the number of
          // connections. The exception goes on to the outer handler, which settles for what was
          // started: if the third thread fails, i is 2 and the message says 3 connections, two
          // workers and the main one.
          workers.pop_back();
          throw;
        }
      } catch (const std::exception &) {
        load_message("warning: cannot start a thread for --parallel; loading over %u "
                     "connections",
                     i + 1);
        break;
      }
    }
  }

  // Connects a worker and replays the header's settings on it, before
  // it takes any section; false when that failed (reported).
  bool open_worker(Connection *worker) {
    worker->handle = load_connect(&worker->record);
    if (!worker->handle) {
      record_failure(true);
      return false;
    }
    // Replayed in script order with the original line numbers, so a message about a setting points
    // at its place in the script.
    for (size_t i = 0; i < header.size(); i++) {
      LOAD_STATEMENT setting{header[i].data(), header[i].size(), header_lines[i]};
      if (!send(worker, setting)) return false;
    }
    return true;
  }

  void run_worker(Connection *worker) {
    try {
      if (!open_worker(worker)) {
        if (worker->handle) vexdb_close(worker->handle);
        worker->handle = nullptr;
        return;
      }
      for (;;) {
        const Section *section;
        {
          std::unique_lock<std::mutex> guard(lock);
          // After a stop the worker sleeps on until closing is set, rather than leaving. The test
          // and the advance of next happen under one hold of the lock, so two connections cannot
          // take the same section.
          work.wait(guard, [this] { return closing || (!stopping && next < hand_out.size()); });
          if (closing) break;
          section = hand_out[next++];
        }
        load_section(worker, section);
        finish_one();
      }
    } catch (const std::exception &) {
      // An exception must not leave the thread's function, as that would terminate the whole
      // program.
      load_message("%s: no memory for a statement of --parallel", file);
      record_failure(true);
      finish_one();
    }
    if (worker->handle) vexdb_close(worker->handle);
    worker->handle = nullptr;
  }

  // Sets closing under the lock so that a worker about to wait cannot miss it. The threads are
  // joined before the list is cleared, because destroying a joinable std::thread ends the program.
  void stop_workers() {
    {
      std::lock_guard<std::mutex> guard(lock);
      closing = true;
    }
    work.notify_all();
    for (auto &worker : workers)
      if (worker->thread.joinable()) worker->thread.join();
    workers.clear();
  }
};

namespace {

LOAD_PARALLEL *as_load(void *context) { return static_cast<LOAD_PARALLEL *>(context); }

// Lambdas without captures convert to the plain function pointers the sink holds; the load reaches
// them through context, which load_parallel_sink() fills in on a copy.
const LOAD_CUT_SINK SINK_OPERATIONS = {
    [](void *c, const LOAD_STATEMENT &s, bool header) { return as_load(c)->run_main(s, header); },
    [](void *c, const char *table, const char *use) {
      return as_load(c)->start_section(table, use);
    },
    [](void *c, const LOAD_STATEMENT &s) { return as_load(c)->add(s); },
    [](void *c) { return as_load(c)->flush(); },
    [](void *c, const char *reason) { return as_load(c)->serial(reason); },
    nullptr};

}  // namespace

// Uses the caller's open connection as the main one; load_parallel_close() does not close it.
// Returns null after a message when the memory or the spool file cannot be had.
LOAD_PARALLEL *load_parallel_open(VEXDB *main) {
  auto *load = new (std::nothrow) LOAD_PARALLEL;
  if (!load) {
    load_message("no memory for --parallel");
    return nullptr;
  }
  load->file = "-";
  load->main.handle = main;
  load->spool = tmpfile();
  if (!load->spool) {
    load_message("cannot make the spool file of --parallel: %s", strerror(errno));
    delete load;
    return nullptr;
  }
  return load;
}

// Keeps the pointer, not a copy, so the name must outlive its use in messages.
void load_parallel_file(LOAD_PARALLEL *load, const char *file) { load->file = file; }

LOAD_CUT_SINK load_parallel_sink(LOAD_PARALLEL *load) {
  LOAD_CUT_SINK sink = SINK_OPERATIONS;
  sink.context = load;
  return sink;
}

// Any recorded failure gives the server status, including one of the spool file.
int load_parallel_status(const LOAD_PARALLEL *load) { return load->failed ? LOAD_EXIT_SERVER : 0; }

bool load_parallel_main_lost(const LOAD_PARALLEL *load) { return load->main_lost; }

void load_parallel_close(LOAD_PARALLEL *load) {
  if (!load) return;
  // The workers read the spool's descriptor and use the load's members, so they must be joined
  // before either goes away.
  load->stop_workers();
  if (load->spool) fclose(load->spool);
  delete load;
}
