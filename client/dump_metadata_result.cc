/*
  The checked metadata result of dump_metadata_result.h: one place where
  the dump meets the shape of a metadata reply, so that a server answering
  with too few columns or a NULL name ends in a report, never in a read
  past the row.
*/
#include "dump_metadata_result.h"

#include <cassert>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"

// Holds one stored reply at a time and hands out column text from its current row. run and
// run_quietly send the statement and pass the reply to adopt, which checks the column count; next
// then loads a row with its lengths, and value, length, required, optional and not_empty read that
// row. The reply is freed here or when adopt replaces it, so text taken from a row must not
// outlive either.
MetadataResult::~MetadataResult() {
  if (result_) vexdb_free_result(result_);
}

VEXDB *MetadataResult::connection() const { return connection_ ? connection_ : vexdb; }

bool MetadataResult::run(unsigned columns) {
  VEXDB_RES *result = nullptr;
  if (vexdb_query_with_error_report(connection(), &result, statement_)) return false;
  return adopt(result, columns);
}

// *failed is true when sending fails and also when no stored result comes back; it stays false
// when adopt refuses the column count.
bool MetadataResult::run_quietly(unsigned columns, bool *failed) {
  VEXDB_RES *result = nullptr;
  *failed = dump_query(connection(), statement_) || !(result = vexdb_store_result(connection()));
  if (*failed) return false;
  return adopt(result, columns);
}

bool MetadataResult::adopt(VEXDB_RES *result, unsigned columns) {
  if (result_) vexdb_free_result(result_);
  // Ownership passes before the count is checked, so a reply with too few columns is still freed
  // by this object.
  result_ = result;
  row_ = nullptr;
  if (!result_) return false;
  unsigned found = vexdb_num_fields(result_);
  if (found < columns) {
    maybe_die(DUMP_EXIT_SERVER_ERROR,
              "Unexpected result of '%s': %u columns where at least %u are needed", statement_,
              found, columns);
    return false;
  }
  // Keeps the count found, not the one asked for: with 3 needed and 5 sent, value(4) is allowed.
  checked_ = found;
  return true;
}

bool MetadataResult::next() {
  row_ = result_ ? vexdb_fetch_row(result_) : nullptr;
  lengths_ = row_ ? vexdb_fetch_lengths(result_) : nullptr;
  return row_ != nullptr;
}

void MetadataResult::rewind() {
  if (result_) vexdb_data_seek(result_, 0);
  row_ = nullptr;
}

const char *MetadataResult::value(unsigned column) const {
  assert(row_ && column < checked_);
  // Repeats the assertion's test, because a build with NDEBUG drops the assert.
  return row_ && column < checked_ ? row_[column] : nullptr;
}

unsigned long MetadataResult::length(unsigned column) const {
  // NULL and an empty string both give 0, which is why not_empty refuses both.
  return value(column) ? lengths_[column] : 0;
}

// Reports the column `column` as `what` ("NULL", "empty").
void MetadataResult::wrong_value(unsigned column, const char *what) const {
  const VEXDB_FIELD *field = vexdb_fetch_field_direct(result_, column);
  maybe_die(DUMP_EXIT_SERVER_ERROR, "Unexpected result of '%s': column %u (%s) is %s", statement_,
            column + 1, field && field->name ? field->name : "", what);
}

const char *MetadataResult::required(unsigned column) {
  const char *text = value(column);
  if (text) return text;
  wrong_value(column, "NULL");
  return nullptr;
}

bool MetadataResult::not_empty(unsigned column) const {
  if (length(column)) return true;
  wrong_value(column, "empty");
  return false;
}

const char *MetadataResult::optional(unsigned column) const {
  return column < checked_ ? value(column) : nullptr;
}

bool MetadataResult::wrong_shape(const char *what) const {
  maybe_die(DUMP_EXIT_SERVER_ERROR, "Unexpected result of '%s': %s", statement_, what);
  return false;
}
