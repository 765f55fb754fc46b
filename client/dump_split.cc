/*
  Split tables of --parallel: the key ranges and their arithmetic, the
  head's plan, the reading of a range into its channel, and the writer's
  cutting of the ranges' rows into the serial statements.
*/
#include "dump_split.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_parallel.h"
#include "dump_row_format.h"
#include "dump_row_pipeline.h"
#include "dump_row_text.h"
#include "dump_selection.h"
#include "dump_table_data.h"
#include "dump_text.h"

namespace {

constexpr uint64_t SIGN_BIT = uint64_t{1} << 63;

// Memory of the spools of the lines after the rows and of the rest of a
// split section: a few lines and the triggers.
constexpr size_t PART_SPOOL_MEMORY = 64 * 1024;

// A block of a range's channel: the count of rows and of text bytes, then
// (extended INSERT form) each row's length, then the text.
struct BlockHeader {
  uint64_t rows;
  uint64_t text_length;
};

bool rows_are_cut() { return !opt_xml && extended_insert; }

// Parses a whole decimal text of the key's kind into its mapped value.
bool parse_key_value(const char *text, bool is_unsigned, uint64_t *mapped) {
  if (!text || !*text) return false;
  const char *end = text + strlen(text);
  if (is_unsigned) {
    uint64_t value;
    auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end) return false;
    *mapped = value;
  } else {
    int64_t value;
    auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end) return false;
    *mapped = static_cast<uint64_t>(value) ^ SIGN_BIT;
  }
  return true;
}

// The table whose head this thread renders next, and the one it planned.
thread_local SplitTable *split_candidate = nullptr;
thread_local SplitTable *split_head = nullptr;

// The single column of the table's primary key when it is of an integer
// type: false for no primary key, a key of several columns or another type
// (and when the key or column list cannot be read: the table is then read
// whole).
bool find_split_key(const char *statement_name, std::string *column, bool *is_unsigned) {
  QueryText keys_query("show keys from ");
  keys_query.append(statement_name);
  constexpr unsigned KEY_NAME = 2, KEY_COLUMN = 4;
  MetadataResult keys(keys_query.str());
  bool failed;
  if (!keys.run_quietly(KEY_COLUMN + 1, &failed)) return false;
  unsigned key_columns = 0;
  while (keys.next()) {
    const char *key = keys.value(KEY_NAME);
    const char *name = keys.value(KEY_COLUMN);
    if (!key || strcmp(key, "PRIMARY")) continue;
    if (++key_columns > 1 || !name) return false;
    column->assign(name);
  }
  if (key_columns != 1) return false;
  QueryText fields_query("show fields from ");
  fields_query.append(statement_name);
  constexpr unsigned FIELD = 0, TYPE = 1;
  MetadataResult fields(fields_query.str());
  if (!fields.run_quietly(TYPE + 1, &failed)) return false;
  while (fields.next()) {
    const char *name = fields.value(FIELD);
    const char *type = fields.value(TYPE);
    if (name && type && *column == name) return is_integer_key_type(type, is_unsigned);
  }
  return false;
}

char *copy_text(const char *text) {
  char *copy = zq_strdup(DUMP_MEMORY_KEY, text, ZQ_REPORT_ERROR);
  if (!copy) die_out_of_memory();
  return copy;
}

DUMP_SPOOL *open_part_spool() {
  DUMP_SPOOL *spool = spool_open(PART_SPOOL_MEMORY);
  if (!spool) die_out_of_memory();
  return spool;
}

void switch_output(DUMP_SPOOL *to) {
  fflush(md_result_file);
  check_io(md_result_file);
  md_result_file = spool_stream(to);
}

// " WHERE ", --where in parentheses, the range's bounds, " ORDER BY " and
// the key.
void append_range_condition(QueryText *query, const SplitTable &table, uint64_t index) {
  query->append(" WHERE ");
  if (where) query->append("(").append(where).append(") AND ");
  char bound[24];
  if (index > 0) {
    range_lower_bound(table.plan, index, bound);
    query->append(table.key_name.c_str()).append(" >= ").append(bound);
    if (index + 1 < table.plan.pieces) query->append(" AND ");
  }
  if (index + 1 < table.plan.pieces) {
    range_lower_bound(table.plan, index + 1, bound);
    query->append(table.key_name.c_str()).append(" < ").append(bound);
  }
  query->append(" ORDER BY ").append(table.order_by.c_str());
}

// Hands the rendered rows of a range to its channel, one block per batch.
class ChannelRows : public RenderedRows {
 public:
  explicit ChannelRows(SplitRange *range) : range_(range) {}

  // True once a range before this one failed: the rest is not wanted.
  bool stopped() const {
    return range_->table->failed_at.load(std::memory_order_relaxed) < range_->index;
  }

  void take(const char *text, size_t length, const uint32 *row_lengths, size_t rows) override {
    if (!rows || stopped()) return;
    const size_t lengths_size = row_lengths ? rows * sizeof(uint32) : 0;
    const size_t size = sizeof(BlockHeader) + lengths_size + length;
    char *block = static_cast<char *>(malloc(size));
    if (!block) die_out_of_memory();
    const BlockHeader header = {rows, length};
    memcpy(block, &header, sizeof(header));
    if (lengths_size) memcpy(block + sizeof(header), row_lengths, lengths_size);
    memcpy(block + sizeof(header) + lengths_size, text, length);
    if (int error = split_channel_put(range_->rows, block, size))
      die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", error);
  }

 private:
  SplitRange *range_;
};

void note_row_failure(SplitRange *range) {
  range->failure = SplitRange::ROW_ERROR;
  range->error_number = vexdb_errno(vexdb);
  range->error_text = vexdb_error(vexdb);
}

}  // namespace

// --- The key ranges ------------------------------------------------------------

bool plan_key_span(const char *lowest, const char *highest, bool is_unsigned,
                   uint64_t estimate, uint64_t rows_per_range, SPLIT_KEY_SPAN *plan) {
  uint64_t low, high;
  if (!rows_per_range || !parse_key_value(lowest, is_unsigned, &low) ||
      !parse_key_value(highest, is_unsigned, &high) || high < low)
    return false;
  const uint64_t span = high - low;
  uint64_t pieces = estimate / rows_per_range + (estimate % rows_per_range != 0);
  // No more pieces than key values (span + 1, which is 2^64 for the whole
  // range and then above any count).
  if (span != UINT64_MAX && pieces > span + 1) pieces = span + 1;
  if (pieces < 2) return false;
  *plan = {is_unsigned, low, span, pieces};
  return true;
}

void range_lower_bound(const SPLIT_KEY_SPAN &plan, uint64_t index, char *to) {
  // low + floor((span + 1) * index / pieces), which stays within the span
  // for index < pieces; 128 bits hold the product.
  const unsigned __int128 values = static_cast<unsigned __int128>(plan.span) + 1;
  const uint64_t mapped =
      plan.lowest + static_cast<uint64_t>(values * index / plan.pieces);
  char *end = plan.is_unsigned
                  ? std::to_chars(to, to + 21, mapped).ptr
                  : std::to_chars(to, to + 21, static_cast<int64_t>(mapped ^ SIGN_BIT)).ptr;
  *end = '\0';
}

bool is_integer_key_type(const char *type, bool *is_unsigned) {
  static const char *const names[] = {"tinyint", "smallint", "mediumint", "int", "integer",
                                      "bigint"};
  size_t word = 0;
  while (type[word] && type[word] != '(' && type[word] != ' ') word++;
  bool found = false;
  for (const char *name : names)
    if (strlen(name) == word && !strncasecmp(type, name, word)) found = true;
  if (!found) return false;
  *is_unsigned = strcasestr(type + word, "unsigned") != nullptr;
  return true;
}

SplitTable::~SplitTable() {
  spool_close(after_rows);
  spool_close(tail);
}

SplitRange::~SplitRange() {
  split_channel_free(rows);
  free(messages);
}

// --- The head --------------------------------------------------------------------

void set_split_candidate(SplitTable *table) {
  split_candidate = table;
  split_head = nullptr;
}

bool plan_split_rows(const char *db, const char *statement_name) {
  SplitTable *candidate = split_candidate;
  split_candidate = nullptr;
  // The vexdb database's tables keep their own row conditions.
  if (!candidate || path || is_vexdb_database(db)) return false;
  std::string column;
  bool is_unsigned = false;
  if (!find_split_key(statement_name, &column, &is_unsigned)) return false;
  QuotedName listed(column.c_str(), false);
  if (opt_order_by_primary) {
    // Its ORDER BY list must be the key alone.
    if (!order_by || strcmp(order_by, listed.text())) return false;
  } else {
    zq_free(order_by);
    order_by = copy_text(listed.text());
  }
  QuotedName key(column.c_str(), true);
  QueryText query("SELECT MIN(");
  query.append(key.text()).append("), MAX(").append(key.text()).append(") FROM ");
  query.append(statement_name);
  if (where) query.append(" WHERE (").append(where).append(")");
  MetadataResult bounds(query.str());
  bool failed;
  if (!bounds.run_quietly(2, &failed) || !bounds.next()) return false;
  if (!plan_key_span(bounds.value(0), bounds.value(1), is_unsigned, candidate->estimate,
                     opt_split_rows, &candidate->plan))
    return false;
  candidate->statement_name = statement_name;
  candidate->key_name = key.text();
  candidate->order_by = order_by;
  split_head = candidate;
  return true;
}

void start_split_rows(unsigned columns, const bool *real_columns) {
  SplitTable *table = split_head;
  table->columns = columns;
  table->real_columns = std::make_unique<bool[]>(columns);
  memcpy(table->real_columns.get(), real_columns, columns * sizeof(bool));
  table->prefix.assign(insert_pat.str, insert_pat.length);
  table->prefix_text = {table->prefix.data(), table->prefix.size(), table->prefix.size() + 1, 0};
  table->after_rows = open_part_spool();
  table->tail = open_part_spool();
  switch_output(table->after_rows);
  verbose_msg("-- Retrieving rows in %llu key ranges...\n",
              static_cast<unsigned long long>(table->plan.pieces));
  hand_out_split_ranges(table);
}

void end_split_head() {
  switch_output(split_head->tail);
  split_head = nullptr;
}

// --- A range -------------------------------------------------------------------------

bool read_split_range(SplitRange *range) {
  const SplitTable &table = *range->table;
  QueryText query("SELECT /*!40001 SQL_NO_CACHE */ * FROM ");
  query.append(table.statement_name.c_str());
  append_range_condition(&query, table, range->index);
  ChannelRows sink(range);
  VEXDB_RES *result = nullptr;
  if (dump_real_query(vexdb, query.str(), query.length()) ||
      !(result = vexdb_use_result(vexdb))) {
    note_row_failure(range);
  } else if (vexdb_num_fields(result) != table.columns) {
    range->failure = SplitRange::FIELD_COUNT;
  } else {
    const ResultRowFormat format(result, table.real_columns.get(), &table.prefix_text);
    unsigned row_error;
    {
      RowPipeline pipeline(format.get(), &sink, 0);
      const unsigned char *packet;
      unsigned long length;
      while (!sink.stopped()) {
        if (pipeline.take_buffered(result)) continue;
        if (vexdb_fetch_row_packet(result, &packet, &length) != 0) break;
        pipeline.add(packet, length);
      }
      pipeline.finish(&row_error);
    }
    if (row_error) vexdb_set_row_error(vexdb, row_error);
    if (!sink.stopped() && vexdb_errno(vexdb)) note_row_failure(range);
  }
  if (result) vexdb_free_result(result);
  split_channel_close(range->rows);
  return range->failure != SplitRange::NONE;
}

// --- The writer ------------------------------------------------------------------------

struct SplitRowWriter::Output {
  ROW_OUTPUT out;
  INSERT_BATCH batch;
};

SplitRowWriter::SplitRowWriter(const SplitTable *table, FILE *file)
    : table_(table), output_(std::make_unique<Output>()) {
  row_output_open(&output_->out, file);
  start_insert_batch(&output_->batch, opt_net_buffer_length, table->prefix.size());
}

SplitRowWriter::~SplitRowWriter() {
  if (!ended_) dynstr_free(&output_->out.text);
}

void SplitRowWriter::write_range(SplitRange *range) {
  if (!range->rows) return;
  const bool cut = rows_are_cut();
  size_t length;
  int error;
  while (char *block = split_channel_take(range->rows, &length, &error)) {
    BlockHeader header;
    memcpy(&header, block, sizeof(header));
    const char *text = block + sizeof(header);
    if (cut) {
      const uint32 *row_lengths = reinterpret_cast<const uint32 *>(text);
      text += header.rows * sizeof(uint32);
      add_rendered_rows_to_batch(&output_->batch, &output_->out, &table_->prefix_text, text,
                                 row_lengths, header.rows);
    } else {
      row_output_piece(&output_->out, text, header.text_length);
    }
    // The pieces point into the block.
    row_output_flush(&output_->out);
    free(block);
    rows_ += header.rows;
  }
  if (error) die(DUMP_EXIT_WRITE_ERROR, "Got errno %d on write", error);
}

void SplitRowWriter::end() {
  if (ended_) return;
  ended_ = true;
  end_table_rows(&output_->out, &output_->batch);
  row_output_close(&output_->out);
}

void report_split_failure(const SplitRange *range, unsigned long rows) {
  const char *name = range->table->statement_name.c_str();
  if (range->failure == SplitRange::FIELD_COUNT)
    report_field_count_error(name);
  else
    report_row_error(range->error_number, range->error_text.c_str(), name, rows);
}
