/*
  Split tables of --parallel (--split-rows=R): one big table read in key
  ranges by several workers under the same snapshot, written as the serial
  dump writes it with --order-by-primary.

  A table qualifies when its table status estimates more than R rows and
  its primary key is one column of an integer type.  Its section is
  rendered in three parts:
    - the head, by the worker that takes the table as it takes any other:
      the structure, the data comments and the lines before the rows; it
      reads the key's bounds (SELECT MIN(k), MAX(k)) and splits them evenly
      into ceil(estimate / R) ranges, which the hand-out then gives out in
      key order (dump_parallel.cc), no more than N ahead of the writer;
      the lines after the rows and the rest of the section (the triggers)
      go to two small spools of their own;
    - each range, by any worker: its own SELECT ... WHERE k >= lo AND k < hi
      ORDER BY k (the first without its lower bound, the last without its
      upper one), rendered as the row path renders rows on its helper
      threads (dump_row_pipeline.h), the extended INSERT rows with their
      lengths, into the range's channel (dump_split_channel.h);
    - the writer takes the ranges' rows in key order as they come, the
      first unfinished range straight from its worker, and cuts the
      extended INSERT statements from the rows' lengths with the same
      routine as the row path (add_rendered_rows_to_batch), so the
      statements end where the serial dump ends them whatever the ranges.

  A range that fails ends the table as a failure of its rows ends it in the
  serial dump: the rows before it are written, then the message with the
  count of the table's rows written; under --force the rest of the table's
  ranges are dropped and the run goes on.
*/
#ifndef DUMP_SPLIT_INCLUDED
#define DUMP_SPLIT_INCLUDED

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "dump_spool.h"
#include "dump_split_channel.h"
#include "zq_sys.h"

// --- The key ranges ----------------------------------------------------------

// The values of a split key, mapped to unsigned 64-bit numbers in their
// order (a signed value has its top bit flipped), and their even split.
struct SPLIT_KEY_SPAN {
  bool is_unsigned;
  uint64_t lowest;  // MIN, mapped
  uint64_t span;    // MAX - MIN, mapped
  uint64_t pieces;  // ranges, at least 2
};

// Reads the bounds (decimal texts as the server sends them) and decides
// the pieces: ceil(estimate / rows_per_range), at most one per key value.
// False when a bound is no integer of the key's kind, MAX is below MIN, or
// fewer than two pieces come out (the table is then read whole).
bool plan_key_span(const char *lowest, const char *highest, bool is_unsigned,
                   uint64_t estimate, uint64_t rows_per_range, SPLIT_KEY_SPAN *plan);

// The decimal text of the lower bound of range `index` (1 .. pieces-1;
// range 0 has none, and the upper bound of range i is the lower bound of
// range i+1, the last having none).  `to` has room for 21 bytes.
void range_lower_bound(const SPLIT_KEY_SPAN &plan, uint64_t index, char *to);

// True for a column type of the integer family (tinyint to bigint, as the
// column list writes it); *is_unsigned tells its kind.
bool is_integer_key_type(const char *type, bool *is_unsigned);

// --- The records shared by the head, the ranges and the writer ---------------

struct SplitTable;

// One key range, from its hand-out to its writing.
struct SplitRange {
  SplitTable *table = nullptr;
  uint64_t index = 0;
  SPLIT_CHANNEL *rows = nullptr;  // its rendered rows
  char *messages = nullptr;       // what its worker printed for it
  size_t messages_size = 0;
  int status = 0;       // first status recorded while it was read
  int exit_status = 0;  // non-zero when reading it ended the run
  bool done = false;    // its worker is through with it
  // How it failed: the rows could not be read (the server's error number
  // and text), or the result's column count was not the structure's.
  enum { NONE, ROW_ERROR, FIELD_COUNT } failure = NONE;
  unsigned error_number = 0;
  std::string error_text;

  ~SplitRange();
};

// What is known of a table that may be split.  The main thread makes it
// with the estimate; the head's worker fills the plan and publishes it once
// (under the hand-out's mutex), after which those fields stay as they are.
struct SplitTable {
  uint64_t estimate = 0;  // Rows of the table status
  // Filled by the head.
  bool split = false;  // published: the rows are read in ranges
  SPLIT_KEY_SPAN plan = {};
  std::string statement_name;  // always quoted
  std::string key_name;        // always quoted, in the range conditions
  std::string order_by;        // as --order-by-primary writes it
  std::string prefix;          // the INSERT prefix
  DYNAMIC_STRING prefix_text = {};  // a view of `prefix` for the row path
  unsigned columns = 0;
  std::unique_ptr<bool[]> real_columns;
  DUMP_SPOOL *after_rows = nullptr;  // the lines after the rows
  DUMP_SPOOL *tail = nullptr;        // the rest of the section
  // Ranges past this one are not read: it failed (UINT64_MAX: none did).
  // Set under the hand-out's mutex; the workers reading ranges look at it
  // without.
  std::atomic<uint64_t> failed_at{UINT64_MAX};
  // Kept by the hand-out, under its mutex.
  uint64_t created = 0;  // ranges handed out
  uint64_t written = 0;  // ranges the writer is through with
  std::deque<std::unique_ptr<SplitRange>> ranges;  // indexes written .. created-1

  ~SplitTable();
};

// --- The head (in a worker) -------------------------------------------------

// Sets the table whose head this thread renders next, or null.
void set_split_candidate(SplitTable *table);

// Before the data comment of a table: true when the current candidate is to
// be read in ranges.  It then has its key as order_by, as --order-by-primary
// would, and its plan.  A candidate with a splittable key but without
// bounds to split (empty, NULL) keeps the key as order_by and is read whole.
bool plan_split_rows(const char *db, const char *statement_name);

// After the lines before the rows: keeps what the ranges need (the INSERT
// prefix, the column flags), hands the ranges out, and sends what follows
// (the lines after the rows) to the table's after-rows spool.
void start_split_rows(unsigned columns, const bool *real_columns);

// After the lines after the rows: the rest of the section goes to the
// tail spool.
void end_split_head();

// --- A range (in a worker) --------------------------------------------------

// Reads the range's rows into its channel and closes it; a failure is left
// in the range for the writer, and the return is true then.  A range
// after one that failed stops at its next batch.
bool read_split_range(SplitRange *range);

// --- The writer -------------------------------------------------------------

class SplitRowWriter {
 public:
  SplitRowWriter(const SplitTable *table, FILE *file);
  ~SplitRowWriter();
  SplitRowWriter(const SplitRowWriter &) = delete;
  SplitRowWriter &operator=(const SplitRowWriter &) = delete;

  // Writes the rows of the range's channel as they come, to its end.
  void write_range(SplitRange *range);
  // Ends the rows: the open INSERT statement, or the XML element.
  void end();
  // Rows written so far.
  unsigned long rows() const { return rows_; }

  struct Output;

 private:
  const SplitTable *table_;
  std::unique_ptr<Output> output_;
  unsigned long rows_ = 0;
  bool ended_ = false;
};

// The failure of a range, reported as the serial dump reports a failure of
// the table's rows: `rows` is the count of the table's rows written.
void report_split_failure(const SplitRange *range, unsigned long rows);

#endif  // DUMP_SPLIT_INCLUDED
