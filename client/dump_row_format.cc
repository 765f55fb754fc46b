/*
  The form of a result's rows: the layout, the XML tags and the statement
  form, made from the result and the options.
*/
#include "dump_row_format.h"

#include "dump_globals.h"
#include "dump_xml.h"
#include "zq_assert.h"

ResultRowFormat::ResultRowFormat(VEXDB_RES *result, const bool *real_columns,
                                 const DYNAMIC_STRING *prefix)
    : layout_{classes_, 0, {}, false} {
  const unsigned columns = vexdb_num_fields(result);
  ZQ_ASSERT(columns > 0 && columns <= DUMP_MAX_COLUMNS);
  const VEXDB_FIELD *fields = vexdb_fetch_fields(result);
  make_row_layout(&layout_, fields, columns, real_columns, vexdb);
  if (opt_xml) xml_tags_.emplace(fields, columns);
  format_ = {opt_xml           ? ROW_FORMAT::XML
             : extended_insert ? ROW_FORMAT::EXTENDED_INSERT
                               : ROW_FORMAT::ONE_INSERT_PER_ROW,
             &layout_, prefix, xml_tags_ ? &*xml_tags_ : nullptr, document_is_utf8()};
}
