/*
  Names of databases and tables as the selection sees them: the ignore
  list, the table listing of the current database, the server's spelling
  of a named table, its engine, and the special schemas and tables of the
  server that are treated apart.
*/
#include <cstdio>
#include <cstring>
#include <new>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_selection.h"
#include "dump_text.h"

namespace {

// The server's own database.
constexpr const char *VEXDB_DATABASE = "vexdb";

// Parse error: a server too old for the statement.
constexpr unsigned ER_PARSE_ERROR = 1064;

struct SPECIAL_SCHEMA {
  const char *name;
  unsigned long first_version;
};

// Schemas of the server itself, each from the version that has it.
constexpr SPECIAL_SCHEMA special_schemas[] = {
    {"information_schema", 50003},
    {"performance_schema", 50503},
    {"sys", 50707},
};

bool equal_ignoring_case(const CHARSET_INFO *cs, const char *a, const char *b) {
  return zq_strcasecmp(cs, a, b) == 0;
}

}  // namespace

bool include_table(const char *key, size_t length) {
  return !zq_hash_search(&ignore_table, reinterpret_cast<const uchar *>(key), length);
}

const char *getTableName(bool reset) {
  // The listing lives from the first call of a walk to the end of a walk
  // without reset.
  static MetadataResult *listing = nullptr;
  if (!listing) {
    listing = new (std::nothrow) MetadataResult("show tables");
    if (!listing) die_out_of_memory();
    VEXDB_RES *tables = dump_list_tables(vexdb);
    if (!tables)
      // The database's tables would be left out without a word.
      report_failed_statement(vexdb, listing->statement());
    if (!listing->adopt(tables, 1)) {
      delete listing;
      listing = nullptr;
      return nullptr;
    }
  }
  while (listing->next())
    if (const char *name = listing->required(0)) return name;
  if (reset) {
    listing->rewind();
  } else {
    delete listing;
    listing = nullptr;
  }
  return nullptr;
}

char *get_actual_table_name(const char *name, MEM_ROOT *root) {
  QueryText query("SHOW TABLES LIKE ");
  query.append_like_pattern(name);
  MetadataResult tables(query.str());
  if (!tables.run(1) || !tables.next()) return nullptr;
  const char *actual = tables.required(0);
  return actual ? strmake_root(root, actual, tables.length(0)) : nullptr;
}

char check_if_ignore_table(const char *table, char *table_type) {
  QueryText query("show table status like ");
  query.append_like_pattern(table);
  // Name and Engine; a NULL engine marks a view, unless the Comment column
  // says otherwise (a view's says "VIEW").
  constexpr unsigned ENGINE = 1, COMMENT = 17;
  MetadataResult status(query.str());
  if (!status.run(ENGINE + 1)) {
    // A wrong shape was reported: the table is taken for what its own
    // structure says, never for a view on a guess.
    if (status.get()) return 0;
    if (vexdb_errno(vexdb) != ER_PARSE_ERROR) {
      verbose_msg("-- Warning: Couldn't get status information for table %s (%s)\n", table,
                  vexdb_error(vexdb));
      return 0;
    }
  }
  if (!status.next()) {
    fprintf(message_stream(), "Error: Couldn't read status information for table %s (%s)\n", table,
            vexdb_error(vexdb));
    return 0;
  }
  char flags = 0;
  const char *engine = status.value(ENGINE);
  const char *comment = status.optional(COMMENT);
  if (!engine && (!comment || !strcmp(comment, "VIEW"))) {
    strcpy(table_type, "VIEW");
  } else if (!engine) {
    // A table whose engine the server could not tell (its comment says
    // why): dumped as a table, so that its rows are not left out.
    table_type[0] = '\0';
  } else {
    strncpy(table_type, engine, DUMP_TABLE_TYPE_SIZE - 1);
    table_type[DUMP_TABLE_TYPE_SIZE - 1] = '\0';
    if (!opt_no_data && (equal_ignoring_case(&zq_charset_latin1, table_type, "MRG_ZqISAM") ||
                         !strcmp(table_type, "MRG_ISAM") || !strcmp(table_type, "FEDERATED")))
      flags = DUMP_FLAG_NO_DATA;
  }
  return flags;
}

namespace {
// Whether the server has the zebinfo schema: asked once per connection.
bool zebinfo_checked = false;
bool has_zebinfo = false;
}  // namespace

void forget_zebinfo_answer() { zebinfo_checked = has_zebinfo = false; }

bool is_zebinfo(VEXDB *connection, const char *database) {
  bool &checked = zebinfo_checked;
  if (!checked) {
    checked = true;
    VEXDB_RES *result = nullptr;
    if (!vexdb_query_with_error_report(connection, &result,
                                       "SHOW VARIABLES LIKE 'zebinfo\\_version'")) {
      has_zebinfo = vexdb_num_rows(result) > 0;
      vexdb_free_result(result);
    }
  }
  return has_zebinfo && equal_ignoring_case(&zq_charset_latin1, database, "zebinfo");
}

bool is_special_schema(const char *database) {
  unsigned long version = vexdb_get_server_version(vexdb);
  for (const SPECIAL_SCHEMA &schema : special_schemas)
    if (version >= schema.first_version &&
        equal_ignoring_case(&zq_charset_latin1, database, schema.name))
      return true;
  return false;
}

bool is_vexdb_database(const char *database) {
  return equal_ignoring_case(charset_info, database, VEXDB_DATABASE);
}

bool general_log_or_slow_log_tables(const char *database, const char *table) {
  return is_vexdb_database(database) && (equal_ignoring_case(charset_info, table, "general_log") ||
                                         equal_ignoring_case(charset_info, table, "slow_log"));
}

bool replication_metadata_tables(const char *database, const char *table) {
  return is_vexdb_database(database) &&
         (equal_ignoring_case(charset_info, table, "slave_master_info") ||
          equal_ignoring_case(charset_info, table, "slave_relay_log_info") ||
          equal_ignoring_case(charset_info, table, "gtid_executed"));
}

int fetch_db_collation(const char *database, char *buffer, size_t size) {
  QueryText use("use ");
  use.append_name(database, true);
  if (vexdb_query_with_error_report(vexdb, nullptr, use.str())) return 1;
  MetadataResult collation("select @@collation_database");
  if (!collation.run(1)) return 1;
  // The stored programs of the database depend on it: a missing value is
  // a failure that is said, not a silent skip.
  if (collation.rows() != 1 || !collation.next()) {
    collation.wrong_shape("not exactly one row");
    return 1;
  }
  const char *name = collation.required(0);
  if (!name) return 1;
  strncpy(buffer, name, size - 1);
  buffer[size - 1] = '\0';
  return 0;
}
