/*
  The row path on several cores: the ring of batches, the helper threads
  that decode and render them, and the ordered writing of what they
  rendered.

  A slot of the ring holds a batch of row packets as they came off the
  wire, each a record of its length and its bytes with a byte of room
  behind them; a helper decodes each in place (vexdb_unpack_row) and
  renders it with the serial path's own routines.
*/
#include "dump_row_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "dump_errors.h"
#include "dump_table_structure.h"
#include "zq_assert.h"

namespace {

// Helpers the reading thread keeps busy at most: more would wait on it.
constexpr unsigned MOST_THREADS = 4;

// A growable buffer of plain bytes or records.  Growing fails softly:
// a helper thread reports it instead of ending the run itself.
template <class T>
struct Buffer {
  T *data = nullptr;
  size_t size = 0;  // elements allocated
  ~Buffer() { free(data); }
  // Room for `count` elements; false when memory is short.
  bool reserve(size_t count) {
    if (count <= size) return true;
    size_t grown = std::max(count, size * 2);
    T *moved = static_cast<T *>(realloc(data, grown * sizeof(T)));
    if (!moved) return false;
    data = moved;
    size = grown;
    return true;
  }
};

// A slot goes round: filled, queued for a helper, rendered (done),
// written (its bytes are pieces of the row output, not yet flushed), free.
enum slot_state { SLOT_FREE, SLOT_QUEUED, SLOT_DONE, SLOT_WRITTEN };

// Rendered bytes that are let gather before a write call.
constexpr size_t ROW_WRITE_BYTES = 256 * 1024;

// The half filled by the reading thread and the half a helper writes lie
// in cache lines of their own, so that neither thread's writes slow the
// other's reads (the slots of the ring lie side by side).
constexpr size_t CACHE_LINE = 64;

struct alignas(CACHE_LINE) Slot {
  // Filled by the reading thread.
  Buffer<char> input;
  size_t input_used = 0;
  // Row records (vexdb_row_record_size) in input, one after another.
  size_t row_count = 0;
  // Rendered by a helper (or the reading thread).
  alignas(CACHE_LINE) Buffer<char> output;
  size_t output_used = 0;
  Buffer<uint32> row_lengths;  // extended INSERT: each row without its ","
  Buffer<char *> values;       // the decoded row: its values and lengths
  Buffer<unsigned long> lengths;
  bool failed = false;         // memory was short while rendering
  // The first row that did not decode, with the client error number, and
  // the rows before it rendered; row_error 0: all of them.
  size_t bad_row = 0;
  unsigned row_error = 0;
  slot_state state = SLOT_FREE;
  // While queued: the format to render it in and the next slot queued.
  const ROW_FORMAT *format = nullptr;
  Slot *next_job = nullptr;
};

// Decodes and renders every row of the slot, up to the first that does
// not decode.  Runs on a helper thread: touches only the slot and what the
// format points to, which no one changes meanwhile.
void render_slot(const ROW_FORMAT &format, Slot *slot) {
  const unsigned columns = format.layout->columns;
  size_t used = 0;
  slot->failed = false;
  slot->row_error = 0;
  if (!slot->values.reserve(columns + 1) || !slot->lengths.reserve(columns) ||
      (format.kind == ROW_FORMAT::EXTENDED_INSERT && !slot->row_lengths.reserve(slot->row_count))) {
    slot->failed = true;
    return;
  }
  char **values = slot->values.data;
  unsigned long *lengths = slot->lengths.data;
  char *record = slot->input.data;
  for (size_t r = 0; r < slot->row_count; r++) {
    uint64 length;
    memcpy(&length, record, sizeof(length));
    char *next = record + vexdb_row_record_size(length);
    if (const unsigned error =
            vexdb_unpack_row(reinterpret_cast<unsigned char *>(record + VEXDB_ROW_RECORD_HEADER), length,
                             columns, values, lengths)) {
      slot->bad_row = r;
      slot->row_error = error;
      break;
    }
    VEXDB_ROW row = values;
    size_t room;
    switch (format.kind) {
      case ROW_FORMAT::EXTENDED_INSERT:
        room = row_values_room(format.layout, row, lengths) + 2;
        break;
      case ROW_FORMAT::ONE_INSERT_PER_ROW:
        room = row_statement_room(format.prefix, format.layout, row, lengths);
        break;
      case ROW_FORMAT::XML:
      default:
        room = xml_row_room(format.layout, *format.xml_tags, lengths);
        break;
    }
    if (!slot->output.reserve(used + room)) {
      slot->failed = true;
      return;
    }
    char *start = slot->output.data + used;
    char *end;
    switch (format.kind) {
      case ROW_FORMAT::EXTENDED_INSERT:
        start[0] = ',';
        end = put_row_values(start + 1, format.layout, row, lengths, true);
        *end++ = ')';
        slot->row_lengths.data[r] = static_cast<uint32>(end - (start + 1));
        break;
      case ROW_FORMAT::ONE_INSERT_PER_ROW:
        end = put_row_statement(start, format.prefix, format.layout, row, lengths);
        break;
      case ROW_FORMAT::XML:
      default:
        end = put_xml_row(start, format.layout, *format.xml_tags, format.utf8, row,
                          lengths);
        break;
    }
    ZQ_ASSERT(static_cast<size_t>(end - start) <= room);
    used += static_cast<size_t>(end - start);
    record = next;
  }
  slot->output_used = used;
}

// The helper threads, made once for the process and shared by every
// table's pipeline in turn.  Jobs are slots, rendered in any order; the
// queue is threaded through the slots themselves, so handing one on never
// needs memory.
class RenderPool {
 public:
  static RenderPool &get() {
    static RenderPool pool;
    made = &pool;
    return pool;
  }
  // The pool, once a table has needed it; null before.
  static inline RenderPool *made = nullptr;

  // Makes sure up to `threads` helpers run, and returns how many do: fewer
  // when the system gives no more threads (none at all: the caller renders
  // itself).  After such a refusal no more are asked for.
  unsigned start(unsigned threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads = std::min(threads, ceiling_);
    while (count_ < threads) {
      try {
        threads_[count_] = std::thread([this] { serve(); });
      } catch (const std::exception &) {
        // std::system_error (no thread) or std::bad_alloc (no memory for
        // its state): the helpers that run are all there will be.
        ceiling_ = count_;
        break;
      }
      count_++;
    }
    return count_;
  }

  void submit(const ROW_FORMAT *format, Slot *slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->state = SLOT_QUEUED;
      slot->format = format;
      slot->next_job = nullptr;
      (last_job_ ? last_job_->next_job : first_job_) = slot;
      last_job_ = slot;
    }
    work_.notify_one();
  }

  // Waits until the slot is rendered.
  void wait(Slot *slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [slot] { return slot->state == SLOT_DONE; });
  }

  // Whether the slot is rendered, without waiting.
  bool done(Slot *slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot->state == SLOT_DONE;
  }

  // Stops the helpers: each finishes the batch in hand, which stays valid
  // until the process is gone; batches still queued are dropped.  Also at
  // exit, when the run ends in the middle of a table.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      first_job_ = last_job_ = nullptr;
    }
    work_.notify_all();
    for (unsigned i = 0; i < count_; i++) threads_[i].join();
    count_ = 0;
  }
  ~RenderPool() { stop(); }

 private:
  RenderPool() = default;

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || first_job_; });
      if (stop_) return;
      Slot *slot = first_job_;
      first_job_ = slot->next_job;
      if (!first_job_) last_job_ = nullptr;
      lock.unlock();
      render_slot(*slot->format, slot);
      lock.lock();
      slot->state = SLOT_DONE;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  Slot *first_job_ = nullptr, *last_job_ = nullptr;
  std::thread threads_[MOST_THREADS];
  unsigned count_ = 0;
  unsigned ceiling_ = MOST_THREADS;
  bool stop_ = false;
};

}  // namespace

void stop_row_helpers() {
  if (RenderPool::made) RenderPool::made->stop();
}

unsigned row_pipeline_threads() {
  static const unsigned threads = [] {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return static_cast<unsigned>(std::clamp(count - 1, 0, static_cast<int>(MOST_THREADS)));
  }();
  return threads;
}

struct RowPipeline::Ring {
  ROW_FORMAT format;
  ROW_OUTPUT *out;
  INSERT_BATCH *batch;
  RenderedRows *sink = nullptr;  // instead of out and batch
  unsigned threads;
  size_t batch_bytes, batch_rows;
  // Two more slots than helpers: one being filled, one being written.
  Slot slot_room[MOST_THREADS + 2];
  size_t slot_count;
  size_t fill = 0;       // the slot being filled
  size_t oldest = 0;     // the oldest slot handed on and not yet written
  size_t handed = 0;     // slots handed on and not yet written
  bool started = false;  // the helpers run

  Ring(const ROW_FORMAT &f, ROW_OUTPUT *o, INSERT_BATCH *b, unsigned t, size_t bytes, size_t rows)
      : format(f), out(o), batch(b), threads(std::min(t, MOST_THREADS)), batch_bytes(bytes),
        batch_rows(rows), slot_count(threads ? threads + 2 : 1) {}

  // The first row that did not decode: its client error number (0: none
  // so far) and the rows written before it.
  unsigned row_error = 0;
  unsigned long rows_written = 0;

  // Slots written whose bytes have not gone out yet, and their bytes.
  Slot *written[MOST_THREADS + 2];
  size_t written_count = 0;
  size_t pending = 0;

  // Writes a rendered slot (after a row that did not decode, nothing more
  // is written): its bytes go out with those of the slots before it once
  // ROW_WRITE_BYTES have gathered.
  void write(Slot *slot) {
    if (slot->failed) die_dynamic_string();
    if (!row_error) {
      const size_t rows = slot->row_error ? slot->bad_row : slot->row_count;
      const bool extended = format.kind == ROW_FORMAT::EXTENDED_INSERT;
      if (sink)
        sink->take(slot->output.data, slot->output_used,
                   extended ? slot->row_lengths.data : nullptr, rows);
      else if (extended)
        add_rendered_rows_to_batch(batch, out, format.prefix, slot->output.data,
                                   slot->row_lengths.data, rows);
      else
        row_output_piece(out, slot->output.data, slot->output_used);
      rows_written += rows;
      row_error = slot->row_error;
      pending += slot->output_used;
    }
    slot->state = SLOT_WRITTEN;
    written[written_count++] = slot;
    if (pending >= ROW_WRITE_BYTES || row_error) release();
  }

  // Writes what the written slots hold and frees them: the row output's
  // pieces point into them.
  void release() {
    if (out) row_output_flush(out);
    for (size_t i = 0; i < written_count; i++) {
      written[i]->input_used = 0;
      written[i]->row_count = 0;
      written[i]->state = SLOT_FREE;
    }
    written_count = 0;
    pending = 0;
  }

  // Writes the oldest slot handed on, waiting for it when `wait`.
  // Returns whether one was written.
  bool write_oldest(bool wait) {
    if (!handed) return false;
    Slot *slot = &slot_room[oldest];
    if (wait)
      RenderPool::get().wait(slot);
    else if (!RenderPool::get().done(slot))
      return false;
    write(slot);
    oldest = (oldest + 1) % slot_count;
    handed--;
    return true;
  }

  Slot *slot_with_room(size_t record);

  // Renders the slot being filled on this thread and writes it.
  void render_here(Slot *slot) {
    render_slot(format, slot);
    write(slot);
  }

  // The slot being filled is complete: rendered here without helpers,
  // else handed to them, and the next free slot taken.
  void hand_on() {
    Slot *slot = &slot_room[fill];
    if (!slot->row_count) return;
    if (!threads) {
      render_here(slot);
      release();
      return;
    }
    if (!started) {
      // The helpers that could be made; with none, this thread renders.
      threads = RenderPool::get().start(threads);
      started = true;
      // Nothing was handed on yet: the ring can shrink to them.
      slot_count = threads ? threads + 2 : 1;
      if (!threads) {
        hand_on();
        return;
      }
    }
    RenderPool::get().submit(&format, slot);
    handed++;
    fill = (fill + 1) % slot_count;
    while (write_oldest(false)) {
    }
    // Every slot handed on: the next to fill is the oldest, still with a
    // helper (its state is the helpers' to change until it is waited for).
    if (handed == slot_count) write_oldest(true);
    if (slot_room[fill].state == SLOT_WRITTEN) release();
    ZQ_ASSERT(slot_room[fill].state == SLOT_FREE);
  }
};

RowPipeline::RowPipeline(const ROW_FORMAT &format, ROW_OUTPUT *out, INSERT_BATCH *batch,
                         unsigned threads, size_t batch_bytes, size_t batch_rows)
    : ring_(new (std::nothrow) Ring(format, out, batch, threads, batch_bytes, batch_rows)) {
  if (!ring_) die_out_of_memory();
  ZQ_ASSERT(format.layout->columns > 0 && format.layout->columns <= DUMP_MAX_COLUMNS);
}

RowPipeline::RowPipeline(const ROW_FORMAT &format, RenderedRows *sink, unsigned threads,
                         size_t batch_bytes, size_t batch_rows)
    : RowPipeline(format, nullptr, nullptr, threads, batch_bytes, batch_rows) {
  ring_->sink = sink;
}

RowPipeline::~RowPipeline() {
  if (!ring_) return;
  // Not finished (the run is ending): helpers may still hold slots.
  while (ring_->handed) {
    RenderPool::get().wait(&ring_->slot_room[ring_->oldest]);
    ring_->oldest = (ring_->oldest + 1) % ring_->slot_count;
    ring_->handed--;
  }
}

// The slot to fill, with room for `record` more bytes: the slot being
// filled, or when that is full the next.
Slot *RowPipeline::Ring::slot_with_room(size_t record) {
  Slot *slot = &slot_room[fill];
  if (slot->row_count && (slot->input_used + record > batch_bytes || slot->row_count >= batch_rows)) {
    hand_on();
    slot = &slot_room[fill];
  }
  // A batch's room is made once; only a row larger than a batch grows it.
  if (!slot->input.reserve(std::max(batch_bytes, slot->input_used + record))) die_dynamic_string();
  return slot;
}

void RowPipeline::add(const unsigned char *packet, unsigned long length) {
  Slot *slot = ring_->slot_with_room(vexdb_row_record_size(length));
  slot->input_used += vexdb_put_row_record(
      reinterpret_cast<unsigned char *>(slot->input.data + slot->input_used), packet, length);
  slot->row_count++;
}

unsigned long RowPipeline::take_buffered(VEXDB_RES *result) {
  Ring &ring = *ring_;
  Slot *slot = ring.slot_with_room(VEXDB_ROW_RECORD_SLACK);
  const size_t room = std::min(slot->input.size, ring.batch_bytes) - slot->input_used;
  // Rows up to the batch's row count.
  if (room < VEXDB_ROW_RECORD_SLACK || slot->row_count >= ring.batch_rows) return 0;
  unsigned long rows;
  slot->input_used += vexdb_fetch_row_packets(
      result, reinterpret_cast<unsigned char *>(slot->input.data + slot->input_used), room, &rows);
  slot->row_count += rows;
  return rows;
}

unsigned long RowPipeline::finish(unsigned *row_error) {
  Ring &ring = *ring_;
  Slot *slot = &ring.slot_room[ring.fill];
  if (slot->row_count) {
    if (ring.handed) {
      ring.hand_on();
    } else {
      // Nothing in flight: the last (or only) batch is rendered here.
      ring.render_here(slot);
    }
  }
  while (ring.write_oldest(true)) {
  }
  ring.release();
  *row_error = ring.row_error;
  return ring.rows_written;
}
