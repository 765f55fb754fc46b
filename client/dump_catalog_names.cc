/*
  Names of databases and tables as the selection sees them: the ignore
  list, the table listing of the current database, the server's spelling
  of a named table, its engine, and the special schemas and tables of the
  server that are treated apart.
*/
#include <cstdio>
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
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
  static VEXDB_RES *listing = nullptr;
  if (!listing && !(listing = vexdb_list_tables(vexdb, nullptr))) return nullptr;
  if (VEXDB_ROW row = vexdb_fetch_row(listing)) return row[0];
  if (reset) {
    vexdb_data_seek(listing, 0);
  } else {
    vexdb_free_result(listing);
    listing = nullptr;
  }
  return nullptr;
}

char *get_actual_table_name(const char *name, MEM_ROOT *root) {
  QueryText query("SHOW TABLES LIKE ");
  query.append_like_pattern(name);
  VEXDB_RES *result = nullptr;
  if (vexdb_query_with_error_report(vexdb, &result, query.str())) return nullptr;
  char *actual = nullptr;
  if (vexdb_num_rows(result) > 0) {
    VEXDB_ROW row = vexdb_fetch_row(result);
    unsigned long *lengths = vexdb_fetch_lengths(result);
    if (row && row[0]) actual = strmake_root(root, row[0], lengths[0]);
  }
  vexdb_free_result(result);
  return actual;
}

char check_if_ignore_table(const char *table, char *table_type) {
  QueryText query("show table status like ");
  query.append_like_pattern(table);
  VEXDB_RES *result = nullptr;
  if (vexdb_query_with_error_report(vexdb, &result, query.str())) {
    if (vexdb_errno(vexdb) != ER_PARSE_ERROR) {
      verbose_msg("-- Warning: Couldn't get status information for table %s (%s)\n", table,
                  vexdb_error(vexdb));
      return 0;
    }
  }
  VEXDB_ROW row = result ? vexdb_fetch_row(result) : nullptr;
  if (!row) {
    fprintf(message_stream(), "Error: Couldn't read status information for table %s (%s)\n", table,
            vexdb_error(vexdb));
    if (result) vexdb_free_result(result);
    return 0;
  }
  char flags = 0;
  if (vexdb_num_fields(result) < 2 || !row[1]) {
    strcpy(table_type, "VIEW");
  } else {
    strncpy(table_type, row[1], DUMP_TABLE_TYPE_SIZE - 1);
    table_type[DUMP_TABLE_TYPE_SIZE - 1] = '\0';
    if (!opt_no_data && (equal_ignoring_case(&zq_charset_latin1, table_type, "MRG_ZqISAM") ||
                         !strcmp(table_type, "MRG_ISAM") || !strcmp(table_type, "FEDERATED")))
      flags = DUMP_FLAG_NO_DATA;
  }
  vexdb_free_result(result);
  return flags;
}

bool is_zebinfo(VEXDB *connection, const char *database) {
  static bool checked = false;
  static bool has_zebinfo = false;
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
  VEXDB_RES *result = nullptr;
  if (vexdb_query_with_error_report(vexdb, &result, "select @@collation_database")) return 1;
  int status = 1;
  if (vexdb_num_rows(result) == 1) {
    VEXDB_ROW row = vexdb_fetch_row(result);
    if (row && row[0]) {
      strncpy(buffer, row[0], size - 1);
      buffer[size - 1] = '\0';
      status = 0;
    }
  }
  vexdb_free_result(result);
  return status;
}
