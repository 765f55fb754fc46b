/*
  The form a table's rows are written in, made once per result: the
  layout of its values from the result's column metadata and the table's
  column flags, the XML field tags in XML mode, and the statement form the
  options ask for.  The serial row path and the ranges of a split table
  (dump_split.h) render with it alike.
*/
#ifndef DUMP_ROW_FORMAT_INCLUDED
#define DUMP_ROW_FORMAT_INCLUDED

#include <optional>

#include "dump_row_pipeline.h"
#include "dump_table_structure.h"

class ResultRowFormat {
 public:
  // REQUIRES: the result has 1 .. DUMP_MAX_COLUMNS columns, real_columns
  // as many entries; `prefix` (the INSERT prefix) outlives this.
  ResultRowFormat(VEXDB_RES *result, const bool *real_columns, const DYNAMIC_STRING *prefix);
  ResultRowFormat(const ResultRowFormat &) = delete;
  ResultRowFormat &operator=(const ResultRowFormat &) = delete;

  const ROW_FORMAT &get() const { return format_; }

 private:
  dump_value_class classes_[DUMP_MAX_COLUMNS];
  ROW_LAYOUT layout_;
  std::optional<XmlFieldTags> xml_tags_;
  ROW_FORMAT format_;
};

#endif  // DUMP_ROW_FORMAT_INCLUDED
