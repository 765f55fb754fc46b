/*
  The row path on several cores.  One thread alone cannot both read rows
  off the wire and render them at the speed the wire delivers them, so the
  thread that reads the rows copies their packets undecoded, a batch at a
  time, into slots of a small ring; helper threads decode and render whole
  batches at once, and the reading thread writes the rendered batches out
  in the order they were read.  Only what the order of the output needs is done in sequence: the
  extended INSERT statements are cut from the rendered rows' lengths, as
  the serial row path cuts them, and the rendered bytes go out without a
  further copy.

  The bytes written are those of the serial row path (dump_row_text.h,
  dump_row_xml.h) for the same rows.  Memory is bounded by the ring: a few
  batches of a quarter of a megabyte each, whatever the size of the table.

  The helper threads are made once, when a table first fills a batch, and
  serve every table after it.  Only the thread that reads the rows calls
  the client library, writes output, or ends the run.
*/
#ifndef DUMP_ROW_PIPELINE_INCLUDED
#define DUMP_ROW_PIPELINE_INCLUDED

#include <cstddef>
#include <memory>

#include "dump_row_output.h"
#include "dump_row_text.h"
#include "dump_row_xml.h"
#include "vexdb.h"

// How a table's rows are written.
struct ROW_FORMAT {
  enum form { EXTENDED_INSERT, ONE_INSERT_PER_ROW, XML } kind;
  const ROW_LAYOUT *layout;
  const DYNAMIC_STRING *prefix;    // the INSERT prefix (SQL forms)
  const XmlFieldTags *xml_tags;    // XML
  bool utf8;                       // XML: document_is_utf8()
};

// Helper threads that render rows: none on a machine that runs this
// process on one core, else one fewer than the cores it may run on, at
// most four (more would wait on the thread that reads the rows).
unsigned row_pipeline_threads();

// Stops the helper threads, if any were made: each finishes the batch in
// hand, the batches still queued are dropped.  Every error exit calls it
// before it releases what the helpers read (the character sets).
// REQUIRES: called by the thread that reads the rows.
void stop_row_helpers();

// Batches are handed on when their copied rows reach this many bytes or
// rows; a row larger than a batch forms a batch of its own.
constexpr size_t ROW_BATCH_BYTES = 256 * 1024;
constexpr size_t ROW_BATCH_ROWS = 16384;

// Where a pipeline without an output of its own hands its rendered rows.
class RenderedRows {
 public:
  // `text` (length bytes) holds `rows` rendered rows, and stays valid only
  // during the call.  In the extended INSERT form each row is "," "("
  // values ")" and row_lengths[r] is the length of row r without its ",";
  // in the other forms the rows are as they are written and row_lengths is
  // null.
  virtual void take(const char *text, size_t length, const uint32 *row_lengths,
                    size_t rows) = 0;

 protected:
  ~RenderedRows() = default;
};

class RowPipeline {
 public:
  // threads: helper threads to render on (at most row_pipeline_threads());
  // with none, every batch is rendered by the caller.  `batch` carries
  // the statement cutting of the extended INSERT form across batches;
  // batch_bytes and batch_rows (tests) override the sizes above.
  RowPipeline(const ROW_FORMAT &format, ROW_OUTPUT *out, INSERT_BATCH *batch, unsigned threads,
              size_t batch_bytes = ROW_BATCH_BYTES, size_t batch_rows = ROW_BATCH_ROWS);
  // The rendered rows go to `sink` instead, in order, uncut: whoever takes
  // them cuts the statements.
  RowPipeline(const ROW_FORMAT &format, RenderedRows *sink, unsigned threads,
              size_t batch_bytes = ROW_BATCH_BYTES, size_t batch_rows = ROW_BATCH_ROWS);
  ~RowPipeline();
  RowPipeline(const RowPipeline &) = delete;
  RowPipeline &operator=(const RowPipeline &) = delete;

  // Takes the packet of the next row (vexdb_fetch_row_packet); it is
  // copied.
  void add(const unsigned char *packet, unsigned long length);

  // Takes as many of the result's next rows as the client library holds
  // whole already (vexdb_fetch_row_packets), copied straight into the
  // batch; returns how many (0: take the next with add).  REQUIRES: a
  // row-by-row result.
  unsigned long take_buffered(VEXDB_RES *result);

  // Decodes, renders and writes every row taken, up to the first that does
  // not decode: *row_error is then its client error number (for
  // vexdb_set_row_error), else 0.  Returns the rows written.
  unsigned long finish(unsigned *row_error);

  struct Ring;

 private:
  std::unique_ptr<Ring> ring_;
};

#endif  // DUMP_ROW_PIPELINE_INCLUDED
