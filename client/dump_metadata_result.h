/*
  The one way the dump reads a metadata result: the replies to SHOW ...,
  INFORMATION_SCHEMA queries and SELECT @@... that describe what is dumped.

  A server may answer with fewer columns than the statement asks for, or
  with NULL where a name must be.  Nothing here trusts the shape: the
  column count is checked once, before any value is used, against the
  highest column the caller reads, and a value the caller cannot do without
  is checked for NULL when it is read.  A wrong shape is reported like a
  failed statement ("Unexpected result of '<statement>': ..." through
  maybe_die with status 2), so the run ends, or under --force the caller
  skips what depended on the result.  The server's error number is 0 then,
  so --ignore-error never forgives a wrong shape.
*/
#ifndef DUMP_METADATA_RESULT_INCLUDED
#define DUMP_METADATA_RESULT_INCLUDED

#include "vexdb.h"

class MetadataResult {
 public:
  // `statement` names the result in every report; it must outlive this.
  // It runs on `connection`, or on the dump's connection when none is
  // given.
  explicit MetadataResult(const char *statement) : statement_(statement) {}
  MetadataResult(VEXDB *connection, const char *statement)
      : connection_(connection), statement_(statement) {}
  ~MetadataResult();
  MetadataResult(const MetadataResult &) = delete;
  MetadataResult &operator=(const MetadataResult &) = delete;

  // Sends the statement and stores its result.  Returns true when it ran
  // and its result has at least `columns` columns.  A failed statement is
  // reported as vexdb_query_with_error_report does; a wrong shape as above.
  // After a false return get() is null when the statement itself failed.
  bool run(unsigned columns);

  // The same as run() without a report for a failed statement (the caller
  // has its own way for that); a wrong shape is still reported.  *failed
  // tells which of the two made it return false.
  bool run_quietly(unsigned columns, bool *failed);

  // Takes over `result`, the stored result of the statement (null: the
  // statement failed, which the caller has dealt with), and checks it as
  // run() does.  The result is freed with this object.
  bool adopt(VEXDB_RES *result, unsigned columns);

  // Moves to the next row; false at the end.
  bool next();
  // Back before the first row.
  void rewind();

  // REQUIRES: a row (next() returned true) and column < the count checked.
  // Returns the value, null for SQL NULL.
  const char *value(unsigned column) const;
  unsigned long length(unsigned column) const;
  // The value of a column where NULL has no meaning: null after reporting
  // "column <n> (<name>) is NULL" as a wrong shape.
  const char *required(unsigned column);
  // The value, or null when the result has no such column (columns that
  // only newer servers send).
  const char *optional(unsigned column) const;
  // False after reporting "column <n> (<name>) is empty" as a wrong shape
  // when the value of a column that the caller cannot do without is empty
  // (or NULL); true otherwise.
  bool not_empty(unsigned column) const;

  // Reports a wrong shape that only the caller can see (for example "no
  // row"); returns false for the caller to pass on.
  bool wrong_shape(const char *what) const;

  const char *statement() const { return statement_; }
  VEXDB_RES *get() const { return result_; }
  VEXDB_ROW row() const { return row_; }
  unsigned columns() const { return result_ ? vexdb_num_fields(result_) : 0; }
  uint64_t rows() const { return result_ ? vexdb_num_rows(result_) : 0; }

 private:
  VEXDB *connection() const;
  void wrong_value(unsigned column, const char *what) const;

  VEXDB *connection_ = nullptr;
  const char *statement_;
  VEXDB_RES *result_ = nullptr;
  VEXDB_ROW row_ = nullptr;
  unsigned long *lengths_ = nullptr;
  unsigned checked_ = 0;
};

#endif  // DUMP_METADATA_RESULT_INCLUDED
