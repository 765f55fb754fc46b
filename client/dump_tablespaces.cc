/*
  Tablespaces of vexdbdump: CREATE and ALTER statements of the server's
  logfile groups (undo files) and data-file tablespaces, read from
  INFORMATION_SCHEMA.FILES, either all of them or those used by the
  partitions of the dumped databases or tables.

  The first data file of a group or tablespace gives its CREATE statement,
  every further file an ALTER statement that adds it.  A server without the
  FILES table gets a comment in the dump instead, and the dump goes on.
*/
#include "dump_tablespaces.h"

#include <cstring>
#include <string>

#include "dump_consistency.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_steps.h"
#include "dump_text.h"
#include "zq_printf.h"

namespace {

// Server errors that mean there is no INFORMATION_SCHEMA.FILES.
constexpr unsigned ER_BAD_TABLE = 1051;
constexpr unsigned ER_BAD_DB = 1049;
constexpr unsigned ER_UNKNOWN_TABLE = 1109;

// Room of the query texts.
constexpr size_t TABLESPACE_QUERY_ALLOC = 256;
constexpr size_t TABLESPACE_QUERY_INCREMENT = 1024;

const char UNDO_BUFFER_SIZE_KEY[] = "UNDO_BUFFER_SIZE=";

const char LOGFILE_GROUPS_QUERY[] =
    "SELECT LOGFILE_GROUP_NAME, FILE_NAME, TOTAL_EXTENTS, INITIAL_SIZE, ENGINE, EXTRA FROM "
    "INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'UNDO LOG' AND FILE_NAME IS NOT NULL AND "
    "LOGFILE_GROUP_NAME IS NOT NULL";
const char LOGFILE_GROUPS_FILTER_START[] =
    " AND LOGFILE_GROUP_NAME IN (SELECT DISTINCT LOGFILE_GROUP_NAME FROM "
    "INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE'";
const char LOGFILE_GROUPS_ORDER[] =
    " GROUP BY LOGFILE_GROUP_NAME, FILE_NAME, ENGINE, TOTAL_EXTENTS, INITIAL_SIZE ORDER BY "
    "LOGFILE_GROUP_NAME";
const char TABLESPACES_QUERY[] =
    "SELECT DISTINCT TABLESPACE_NAME, FILE_NAME, LOGFILE_GROUP_NAME, EXTENT_SIZE, INITIAL_SIZE, "
    "ENGINE FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE'";
const char TABLESPACES_ORDER[] = " ORDER BY TABLESPACE_NAME, LOGFILE_GROUP_NAME";
const char PARTITIONS_FILTER_START[] =
    " AND TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM INFORMATION_SCHEMA.PARTITIONS "
    "WHERE TABLE_SCHEMA";

// Columns of the logfile-group query.
enum { GROUP_NAME, GROUP_FILE, GROUP_TOTAL_EXTENTS, GROUP_INITIAL_SIZE, GROUP_ENGINE, GROUP_EXTRA };
// Columns of the tablespace query.
enum { SPACE_NAME, SPACE_FILE, SPACE_GROUP, SPACE_EXTENT_SIZE, SPACE_INITIAL_SIZE, SPACE_ENGINE };
// Both queries have six columns.
constexpr unsigned FILES_COLUMNS = 6;

// The current row of a reply; a null column reads as "".
struct FILE_ROW {
  const MetadataResult &result;

  const char *value(unsigned column) const { return result.value(column); }
  const char *text(unsigned column) const { return value(column) ? value(column) : ""; }
  void append_literal(QueryText &statement, unsigned column) const {
    append_value_literal(statement, value(column), result.length(column));
  }
  void append_token(QueryText &statement, unsigned column) const {
    append_server_token(statement, value(column), result.length(column));
  }
};

// Appends "  <clause><value>\n" for a column that has a value.
void append_clause(QueryText &statement, const char *clause, const FILE_ROW &row,
                   unsigned column) {
  if (!row.value(column)) return;
  statement.append("  ").append(clause);
  row.append_token(statement, column);
  statement.append("\n");
}

// Appends the INITIAL_SIZE and ENGINE lines that end every statement.
void append_size_and_engine(QueryText &statement, const FILE_ROW &row, unsigned size_column,
                            unsigned engine_column) {
  append_clause(statement, "INITIAL_SIZE ", row, size_column);
  if (row.value(engine_column)) {
    statement.append("  ENGINE=");
    row.append_token(statement, engine_column);
  }
  statement.append(";\n");
}

// How the rows of one query become statements.
struct FILE_STATEMENTS {
  const char *comment_format;  // the comment before a new object, with its name
  const char *kind;            // "LOGFILE GROUP" or "TABLESPACE"
  const char *file_kind;       // "UNDOFILE" or "DATAFILE"
  unsigned name_column, file_column, size_column, engine_column;
  // Appends the clauses that only the CREATE statement of an object has.
  void (*append_create_clauses)(QueryText &statement, const FILE_ROW &row);
};

void append_group_create_clauses(QueryText &statement, const FILE_ROW &row) {
  const char *size;
  size_t length;
  if (!find_undo_buffer_size(row.value(GROUP_EXTRA), &size, &length)) return;
  statement.append("  UNDO_BUFFER_SIZE ");
  append_server_token(statement, size, length);
  statement.append("\n");
}

void append_space_create_clauses(QueryText &statement, const FILE_ROW &row) {
  if (row.value(SPACE_GROUP)) {
    statement.append("  USE LOGFILE GROUP ");
    statement.append_name(row.value(SPACE_GROUP), false);
    statement.append("\n");
  }
  append_clause(statement, "EXTENT_SIZE ", row, SPACE_EXTENT_SIZE);
}

const FILE_STATEMENTS LOGFILE_GROUP_STATEMENTS = {
    "\n--\n-- Logfile group: %s\n--\n", "LOGFILE GROUP", "UNDOFILE", GROUP_NAME, GROUP_FILE,
    GROUP_INITIAL_SIZE, GROUP_ENGINE, append_group_create_clauses};
const FILE_STATEMENTS TABLESPACE_STATEMENTS = {
    "\n--\n-- Tablespace: %s\n--\n", "TABLESPACE", "DATAFILE", SPACE_NAME, SPACE_FILE,
    SPACE_INITIAL_SIZE, SPACE_ENGINE, append_space_create_clauses};

// Writes one statement per row: "\nCREATE <kind> <name>\n  ADD <file kind>
// '<file>'\n", the CREATE clauses, size and engine for the first row of an
// object (after its comment); the same with ALTER and without the CREATE
// clauses for each further file of it.  Rows come ordered by object name.
void write_file_statements(MetadataResult *result, const FILE_STATEMENTS &how) {
  std::string last_name;
  bool first = true;
  while (result->next()) {
    FILE_ROW row{*result};
    const char *name = row.text(how.name_column);
    bool is_new = first || last_name != name;
    first = false;
    if (is_new) {
      CommentName comment_name(name);
      print_comment(md_result_file, false, how.comment_format, comment_name.text());
    }
    QueryText statement(is_new ? "\nCREATE " : "\nALTER ");
    statement.append(how.kind).append(" ").append_name(name, false);
    statement.append("\n  ADD ").append(how.file_kind).append(" ");
    row.append_literal(statement, how.file_column);
    statement.append("\n");
    if (is_new) how.append_create_clauses(statement, row);
    append_size_and_engine(statement, row, how.size_column, how.engine_column);
    write_dump_statement(statement);
    last_name = name;
  }
}

// Appends the names as escaped literals separated by commas.
void append_literal_list(QueryText &text, const char *const *names, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (i > 0) text.append(",");
    text.append_literal(names[i], strlen(names[i]));
  }
}

}  // namespace

bool find_undo_buffer_size(const char *extra, const char **size, size_t *length) {
  const char *key = extra ? strstr(extra, UNDO_BUFFER_SIZE_KEY) : nullptr;
  if (!key) return false;
  *size = key + sizeof(UNDO_BUFFER_SIZE_KEY) - 1;
  const char *end = strchr(*size, ';');
  *length = end ? static_cast<size_t>(end - *size) : strlen(*size);
  return *length > 0;
}

int dump_tablespaces(const char *filter) {
  QueryText groups_query(LOGFILE_GROUPS_QUERY, TABLESPACE_QUERY_ALLOC, TABLESPACE_QUERY_INCREMENT);
  if (filter) groups_query.append(LOGFILE_GROUPS_FILTER_START).append(filter).append(")");
  groups_query.append(LOGFILE_GROUPS_ORDER);

  MetadataResult groups(groups_query.str());
  bool failed;
  if (!groups.run_quietly(FILES_COLUMNS, &failed)) {
    if (!failed) return 1;
    unsigned error = vexdb_errno(vexdb);
    if (error == ER_BAD_TABLE || error == ER_BAD_DB || error == ER_UNKNOWN_TABLE) {
      // Said also with comments off: the reader must know why the dump
      // has no tablespaces.
      print_comment(md_result_file, true,
                    "\n--\n-- Not dumping tablespaces as no INFORMATION_SCHEMA.FILES table on "
                    "this server\n--\n");
      return 0;
    }
    zq_printf_error(0, "Error: '%s' when trying to dump tablespaces", 0, vexdb_error(vexdb));
    // The dump goes on, but it lacks the tablespaces: the run must not end
    // as a success.
    record_first_error(DUMP_EXIT_SERVER_ERROR);
    return 1;
  }
  write_file_statements(&groups, LOGFILE_GROUP_STATEMENTS);

  QueryText spaces_query(TABLESPACES_QUERY, TABLESPACE_QUERY_ALLOC, TABLESPACE_QUERY_INCREMENT);
  if (filter) spaces_query.append(filter);
  spaces_query.append(TABLESPACES_ORDER);
  MetadataResult spaces(spaces_query.str());
  if (!spaces.run(FILES_COLUMNS)) return 1;
  write_file_statements(&spaces, TABLESPACE_STATEMENTS);
  return 0;
}

int dump_all_tablespaces() { return dump_tablespaces(nullptr); }

int dump_tablespaces_for_tables(const char *database, char **table_names, int count) {
  QueryText filter(PARTITIONS_FILTER_START);
  filter.append("=").append_literal(database, strlen(database)).append(" AND TABLE_NAME IN (");
  append_literal_list(filter, table_names, static_cast<size_t>(count));
  filter.append("))");
  return dump_tablespaces(filter.str());
}

int dump_tablespaces_for_databases(char **databases) {
  size_t count = 0;
  while (databases[count]) count++;
  if (count == 0) return 0;
  QueryText filter(PARTITIONS_FILTER_START);
  filter.append(" IN (");
  append_literal_list(filter, databases, count);
  filter.append("))");
  return dump_tablespaces(filter.str());
}
