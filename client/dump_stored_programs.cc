/*
  Stored programs of vexdbdump: the triggers of each table, and the events
  and routines of each database.

  Each object is written as the server shows it (SHOW CREATE ...), between
  DELIMITER lines so that a body holding semicolons survives a replay by a
  line-oriented client, and under the settings it was created with (see
  dump_stored_programs.h).  In XML mode each object is one element whose
  content is its CREATE text.
*/
#include <fcntl.h>

#include <cstring>
#include <string>

#include "dump_ahead.h"
#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_metadata_result.h"
#include "dump_output.h"
#include "dump_selection.h"
#include "dump_steps.h"
#include "dump_stored_programs.h"
#include "dump_text.h"
#include "dump_xml.h"
#include "zq_charset.h"

namespace {

// Columns read from the server's results, and how many each result must
// have at least: every column read unconditionally; the character-set
// columns only come from newer servers.
constexpr unsigned LISTED_NAME = 1;  // SHOW FUNCTION/PROCEDURE STATUS, SHOW EVENTS
constexpr unsigned LISTED_COLUMNS = 2;
constexpr unsigned ROUTINE_SQL_MODE = 1, ROUTINE_CREATE = 2, ROUTINE_CLIENT_CHARSET = 3,
                   ROUTINE_COLLATION = 4, ROUTINE_DB_COLLATION = 5;
constexpr unsigned EVENT_SQL_MODE = 1, EVENT_TIME_ZONE = 2, EVENT_CREATE = 3,
                   EVENT_CLIENT_CHARSET = 4, EVENT_COLLATION = 5, EVENT_DB_COLLATION = 6;
constexpr unsigned TRIGGER_NAME = 0, TRIGGER_EVENT = 1, TRIGGER_STATEMENT = 3,
                   TRIGGER_TIMING = 4, TRIGGER_SQL_MODE = 6, TRIGGER_DEFINER = 7;
constexpr unsigned CREATE_TRIGGER_SQL_MODE = 1, CREATE_TRIGGER_TEXT = 2,
                   CREATE_TRIGGER_CLIENT_CHARSET = 3, CREATE_TRIGGER_COLLATION = 4,
                   CREATE_TRIGGER_DB_COLLATION = 5;
constexpr unsigned ROUTINE_COLUMNS = ROUTINE_CREATE + 1, EVENT_COLUMNS = EVENT_CREATE + 1,
                   TRIGGER_COLUMNS = TRIGGER_SQL_MODE + 1,
                   CREATE_TRIGGER_COLUMNS = CREATE_TRIGGER_TEXT + 1;

constexpr const char *OLD_SERVER_WARNING =
    "--\n-- WARNING: old server version. The following dump may be incomplete.\n--\n";

// A heap text of cover_definer_clause, freed when it goes out of scope;
// text() is the covered statement, or the statement itself when it has no
// DEFINER clause to cover.
class CoveredStatement {
 public:
  CoveredStatement(const char *statement, size_t length, const char *definer_version,
                   const char *statement_version, const char *keyword)
      : covered_(cover_definer_clause(statement, length, definer_version, statement_version,
                                      keyword, strlen(keyword), &length_)) {
    if (!covered_) length_ = length;
    text_ = covered_ ? covered_ : statement;
  }
  ~CoveredStatement() { zq_free(covered_); }
  CoveredStatement(const CoveredStatement &) = delete;
  CoveredStatement &operator=(const CoveredStatement &) = delete;

  const char *text() const { return text_; }
  size_t length() const { return length_; }

 private:
  char *covered_;
  const char *text_;
  size_t length_;
};

// The settings a stored program was created with, from its SHOW CREATE
// row.  Without the character-set columns (an old server) only the SQL
// mode is known.
struct ProgramContext {
  const char *sql_mode;
  const char *client_charset;
  const char *connection_collation;
  const char *db_collation;
  bool has_charsets;
};

// Where a kind of SHOW CREATE row holds those settings.
struct ContextColumns {
  unsigned sql_mode, client_charset, connection_collation, db_collation;
};

constexpr ContextColumns ROUTINE_CONTEXT = {ROUTINE_SQL_MODE, ROUTINE_CLIENT_CHARSET,
                                            ROUTINE_COLLATION, ROUTINE_DB_COLLATION};
constexpr ContextColumns EVENT_CONTEXT = {EVENT_SQL_MODE, EVENT_CLIENT_CHARSET, EVENT_COLLATION,
                                          EVENT_DB_COLLATION};
constexpr ContextColumns TRIGGER_CONTEXT = {CREATE_TRIGGER_SQL_MODE, CREATE_TRIGGER_CLIENT_CHARSET,
                                            CREATE_TRIGGER_COLLATION, CREATE_TRIGGER_DB_COLLATION};

ProgramContext read_context(const MetadataResult &create, const ContextColumns &columns) {
  return {create.optional(columns.sql_mode), create.optional(columns.client_charset),
          create.optional(columns.connection_collation), create.optional(columns.db_collation),
          create.columns() > columns.db_collation};
}

// Writes a SHOW CREATE row as an XML element whose content is the column
// `statement_column`.
void write_xml_row(FILE *file, const char *element, const MetadataResult &create,
                   const char *statement_column) {
  VEXDB_ROW row = create.row();
  print_xml_row(file, element, create.get(), &row, statement_column);
}

// Writes the statements that switch to the program's settings: its
// database collation (*altered tells whether an ALTER DATABASE was
// written) and character sets, or the old-server warning, then its SQL
// mode.  Returns 1 when the collation is unknown (reported: the program
// is left out).
int open_context(FILE *file, const char *database, const char *delimiter,
                 const char *current_collation, const ProgramContext &context, bool *altered) {
  *altered = false;
  if (context.has_charsets) {
    if (switch_db_collation(file, database, delimiter, current_collation, context.db_collation,
                            altered)) {
      maybe_die(DUMP_EXIT_SERVER_ERROR, "Unknown collation '%s' of a stored program of '%s'",
                context.db_collation, database);
      return 1;
    }
    switch_cs_variables(file, delimiter, context.client_charset, context.client_charset,
                        context.connection_collation);
  } else {
    fputs(OLD_SERVER_WARNING, file);
  }
  if (context.sql_mode)
    remove_sql_mode(const_cast<char *>(context.sql_mode), NO_AUTO_CREATE_USER_MODE,
                    strlen(NO_AUTO_CREATE_USER_MODE));
  switch_sql_mode(file, delimiter, context.sql_mode);
  return 0;
}

// The character set that the statements written after open_context are
// read in: the program's client set, or the dump's own when the server did
// not tell it; null when the set is unknown here.
const CHARSET_INFO *charset_read_in(const ProgramContext &context) {
  if (!context.has_charsets) return charset_info;
  if (!context.client_charset) return nullptr;
  return get_charset_by_csname(context.client_charset, CS_STATE_PRIMARY, 0);
}

// Writes the statements that restore what open_context switched.
int close_context(FILE *file, const char *database, const char *delimiter,
                  const char *current_collation, const ProgramContext &context, bool altered) {
  restore_sql_mode(file, delimiter);
  if (!context.has_charsets) return 0;
  restore_cs_variables(file, delimiter);
  if (!altered || !restore_db_collation(file, database, delimiter, current_collation)) return 0;
  maybe_die(DUMP_EXIT_SERVER_ERROR, "Unknown collation '%s' of database '%s'", current_collation,
            database);
  return 1;
}

// Writes "DELIMITER d", the prefix, the text, the suffix, d and
// "\nDELIMITER ;", with d a terminator that does not occur in the text.
void write_delimited(FILE *file, const char *prefix, const char *text, size_t length,
                     const std::string &suffix) {
  std::string delimiter = choose_delimiter(text, length);
  fprintf(file, "DELIMITER %s\n%s", delimiter.c_str(), prefix);
  fwrite(text, 1, length, file);
  fprintf(file, "%s%s\nDELIMITER ;\n", suffix.c_str(), delimiter.c_str());
  check_io(file);
}

// Text that ends a section of the output (an XML end tag, the lines that
// end a DELIMITER block), written when the section ends on any path: a
// failure that the run goes on after (--force) still leaves a document
// that parses and a script whose later statements end where they should.
class SectionEnd {
 public:
  // A null text writes nothing.
  SectionEnd(FILE *file, const char *text) : file_(file), text_(text) {}
  ~SectionEnd() {
    if (!text_) return;
    fputs(text_, file_);
    check_io(file_);
  }
  SectionEnd(const SectionEnd &) = delete;
  SectionEnd &operator=(const SectionEnd &) = delete;

 private:
  FILE *file_;
  const char *text_;
};

// --- Routines ------------------------------------------------------------

struct RoutineKind {
  const char *type;              // FUNCTION or PROCEDURE
  const char *create_column;     // the CREATE text in SHOW CREATE output
};

constexpr RoutineKind ROUTINE_KINDS[] = {{"FUNCTION", "Create Function"},
                                         {"PROCEDURE", "Create Procedure"}};

// Writes one row of SHOW CREATE FUNCTION/PROCEDURE (`query`), the routine
// being `name` as the dump shows it.  Returns 1 when a database collation
// is unknown.
int write_routine(const char *database, const char *db_collation, const RoutineKind &kind,
                  const char *name, const MetadataResult &result) {
  FILE *file = md_result_file;
  const char *query = result.statement();
  const char *create = result.value(ROUTINE_CREATE);
  if (!create) {
    // The routine is visible but its body is not.
    {
      CommentName shown(query);
      print_comment(file, true, "\n-- insufficient privileges to %s\n", shown.text());
    }
    {
      CommentName shown(current_user);
      print_comment(file, true, "-- does %s have permissions on vexdb.proc?\n\n", shown.text());
    }
    maybe_die(DUMP_EXIT_SERVER_ERROR, "%s has insufficent privileges to %s!",
              current_user ? current_user : "", query);
    return 0;
  }
  // An empty text would leave the routine out of the dump without a word.
  if (!result.not_empty(ROUTINE_CREATE)) return 0;
  size_t length = result.length(ROUTINE_CREATE);
  if (opt_xml) {
    write_xml_row(file, "routine", result, kind.create_column);
    return 0;
  }
  if (opt_drop) fprintf(file, "/*!50003 DROP %s IF EXISTS %s */;\n", kind.type, name);
  ProgramContext context = read_context(result, ROUTINE_CONTEXT);
  bool altered;
  if (open_context(file, database, ";", db_collation, context, &altered)) return 1;
  write_delimited(file, "", create, length, after_body(create, length, " "));
  return close_context(file, database, ";", db_collation, context, altered);
}

// The routines of one kind.  Returns 1 when a statement failed (reported)
// or a database collation is unknown.
int dump_routines_of_kind(const char *database, const char *db_collation,
                          const RoutineKind &kind) {
  QueryText list("SHOW ");
  list.append(kind.type).append(" STATUS WHERE Db = ").append_literal(database, strlen(database));
  MetadataResult routines(list.str());
  if (!routines.run(LISTED_COLUMNS)) return 1;
  while (routines.next()) {
    const char *listed = routines.required(LISTED_NAME);
    if (!listed) return 1;
    // Listed in the server's own set; both the statement and the DROP line
    // of the dump are read in the connection's.
    RecodedName name(listed, binary_result_names_charset(), charset_info);
    QueryText show("SHOW CREATE ");
    show.append(kind.type).append(" ").append_name(name.text(), true);
    MetadataResult create(show.str());
    if (!create.run(ROUTINE_COLUMNS)) return 1;
    QuotedName shown(name.text(), false);
    while (create.next())
      if (write_routine(database, db_collation, kind, shown.text(), create)) return 1;
  }
  return 0;
}

// --- Events --------------------------------------------------------------

// Writes one row of SHOW CREATE EVENT for the event `name` as the dump
// shows it.  *delimiter is the terminator in force, updated to the one
// this event chose.  Returns 1 when a database collation is unknown.
int write_event(const char *database, const char *db_collation, const char *name,
                MetadataResult *result, std::string *delimiter) {
  FILE *file = md_result_file;
  if (opt_xml) {
    write_xml_row(file, "event", *result, "Create Event");
    return 0;
  }
  const char *create = result->required(EVENT_CREATE);
  if (!create) return 1;
  // An empty text would leave the event out of the dump without a word.
  if (!result->not_empty(EVENT_CREATE)) return 0;
  size_t length = result->length(EVENT_CREATE);
  if (opt_drop) fprintf(file, "/*!50106 DROP EVENT IF EXISTS %s */%s\n", name, delimiter->c_str());
  *delimiter = choose_delimiter(create, length);
  const char *d = delimiter->c_str();
  fprintf(file, "DELIMITER %s\n", d);
  ProgramContext context = read_context(*result, EVENT_CONTEXT);
  bool altered;
  if (open_context(file, database, d, db_collation, context, &altered)) return 1;
  switch_time_zone(file, d, result->value(EVENT_TIME_ZONE));
  if (holds_comment_end(create, length)) {
    fwrite(create, 1, length, file);
    fprintf(file, "%s%s\n", after_body(create, length, " ").c_str(), d);
  } else {
    CoveredStatement statement(create, length, "50117", "50106", " EVENT");
    fputs("/*!50106 ", file);
    fwrite(statement.text(), 1, statement.length(), file);
    fprintf(file, "%s%s\n", after_body(create, length, " */ ").c_str(), d);
  }
  restore_time_zone(file, d);
  return close_context(file, database, d, db_collation, context, altered);
}

// The events listed in `events`, with the time-zone save and restore
// around them.  Returns 1 when a statement failed (reported) or a
// database collation is unknown.
int write_events(const char *database, MetadataResult *events) {
  FILE *file = md_result_file;
  char db_collation[DB_COLLATION_SIZE] = "";
  fputs(opt_xml ? "\t<events>\n" : "/*!50106 SET @save_time_zone= @@TIME_ZONE */ ;\n", file);
  SectionEnd end(file, opt_xml ? "\t</events>\n"
                               : "DELIMITER ;\n/*!50106 SET TIME_ZONE= @save_time_zone */ ;\n");
  if (!opt_xml && fetch_db_collation(database, db_collation, sizeof(db_collation))) return 1;
  BinaryResults binary;
  if (binary.begin()) return 1;
  std::string delimiter = ";";
  while (events->next()) {
    const char *name = events->required(LISTED_NAME);
    if (!name) return 1;
    QueryText show("SHOW CREATE EVENT ");
    show.append_name(name, true);
    MetadataResult create(show.str());
    if (!create.run(EVENT_COLUMNS)) return 1;
    QuotedName shown(name, false);
    while (create.next())
      if (write_event(database, db_collation, shown.text(), &create, &delimiter)) return 1;
  }
  return binary.end() ? 1 : 0;
}

// --- Triggers ------------------------------------------------------------

// Quotes identifiers with backticks while triggers are written, whatever
// the compatible modes ask; the modes are back when this ends.
class BacktickQuotes {
 public:
  BacktickQuotes() : saved_(backtick_quotes_only) { backtick_quotes_only = true; }
  ~BacktickQuotes() { backtick_quotes_only = saved_; }
  BacktickQuotes(const BacktickQuotes &) = delete;
  BacktickQuotes &operator=(const BacktickQuotes &) = delete;

 private:
  bool saved_;
};

// True when the SQL mode can stand between double quotes as it is.
bool is_plain_mode_list(const char *modes) {
  for (; *modes; modes++) {
    char c = *modes;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_' || c == ','))
      return false;
  }
  return true;
}

// The trigger of a SHOW TRIGGERS row of a server without SHOW CREATE
// TRIGGER, built from the row's columns.
void write_old_trigger(FILE *file, const char *table, const MetadataResult &triggers,
                       const char *trigger) {
  if (opt_xml) {
    static const char WARNING[] =
        "\nWarning! vexdbdump being run against old server that does not\n"
        "support 'SHOW CREATE TRIGGERS' statement. Skipping..\n";
    print_xml_comment(file, sizeof(WARNING) - 1, WARNING);
    return;
  }
  QuotedName name(trigger, false);
  const char *statement = triggers.value(TRIGGER_STATEMENT);
  size_t statement_length = triggers.length(TRIGGER_STATEMENT);
  const char *sql_mode = triggers.value(TRIGGER_SQL_MODE);
  if (!statement) statement = "";
  if (!sql_mode) sql_mode = "";
  std::string delimiter = choose_delimiter(statement, statement_length);
  const char *d = delimiter.c_str();
  // Each part in a version comment of its own, unless the body would end
  // one early.
  bool bare = holds_comment_end(statement, statement_length);

  fputs(OLD_SERVER_WARNING, file);
  if (opt_compact) fputs("/*!50003 SET @OLD_SQL_MODE=@@SQL_MODE*/;\n", file);
  if (opt_drop_trigger) fprintf(file, "/*!50032 DROP TRIGGER IF EXISTS %s */;\n", name.text());
  fprintf(file, "DELIMITER %s\n/*!50003 SET SESSION SQL_MODE=", d);
  if (is_plain_mode_list(sql_mode))
    fprintf(file, "\"%s\"", sql_mode);
  else
    unescape(file, sql_mode, strlen(sql_mode));
  fprintf(file, " */%s\n%s", d, bare ? "CREATE " : "/*!50003 CREATE */ ");
  const char *definer = triggers.optional(TRIGGER_DEFINER);
  if (definer) {
    char user[DEFINER_USER_LEN + 1], host[DEFINER_HOST_LEN + 1];
    size_t user_length, host_length;
    parse_user(definer, strlen(definer), user, &user_length, host, &host_length);
    QuotedName quoted_user(user, false), quoted_host(host, false);
    fprintf(file, bare ? "DEFINER=%s@%s " : "/*!50017 DEFINER=%s@%s */ ", quoted_user.text(),
            quoted_host.text());
  }
  QuotedName table_name(table, true);
  fprintf(file, bare ? "TRIGGER %s " : "/*!50003 TRIGGER %s ", name.text());
  write_bare_word(file, triggers.value(TRIGGER_TIMING));
  fputc(' ', file);
  write_bare_word(file, triggers.value(TRIGGER_EVENT));
  bool starts_with_blank = !*statement || strchr(" \t\n\r", *statement);
  fprintf(file, " ON %s FOR EACH ROW%s", table_name.text(), starts_with_blank ? "" : " ");
  fwrite(statement, 1, statement_length, file);
  fprintf(file, "%s%s\nDELIMITER ;\n",
          after_body(statement, statement_length, bare ? "" : " */").c_str(), d);
  if (opt_compact) fputs("/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE */;\n", file);
  check_io(file);
}

// Writes one row of SHOW CREATE TRIGGER for the trigger `name` (as listed,
// in the server's own set).  Returns 1 when a database collation is
// unknown.
int write_trigger(FILE *file, const char *database, const char *db_collation, const char *name,
                  MetadataResult *result) {
  if (opt_xml) {
    write_xml_row(file, "trigger", *result, "SQL Original Statement");
    return 0;
  }
  const char *create = result->required(CREATE_TRIGGER_TEXT);
  if (!create) return 1;
  size_t length = result->length(CREATE_TRIGGER_TEXT);
  CoveredStatement statement(create, length, "50017", "50003", " TRIGGER");
  ProgramContext context = read_context(*result, TRIGGER_CONTEXT);
  bool altered;
  if (open_context(file, database, ";", db_collation, context, &altered)) return 1;
  if (opt_drop_trigger) {
    const CHARSET_INFO *client = charset_read_in(context);
    if (!client) client = binary_result_names_charset();
    RecodedName client_name(name, binary_result_names_charset(), client);
    QuotedName shown(client, client_name.text(), false);
    fprintf(file, "/*!50032 DROP TRIGGER IF EXISTS %s */;\n", shown.text());
  }
  if (holds_comment_end(create, length))
    write_delimited(file, "", create, length, after_body(create, length, ""));
  else
    write_delimited(file, "/*!50003 ", statement.text(), statement.length(),
                    after_body(create, length, " */"));
  return close_context(file, database, ";", db_collation, context, altered);
}

}  // namespace

int dump_routines_for_db(const char *database) {
  FILE *file = md_result_file;
  {
    CommentName shown(database);
    print_comment(file, false, "\n--\n-- Dumping routines for database '%s'\n--\n", shown.text());
  }
  // A lock the server refuses only means the routines are read unlocked.
  if (lock_tables) dump_query(vexdb, "LOCK TABLES vexdb.proc READ");
  char db_collation[DB_COLLATION_SIZE];
  if (fetch_db_collation(database, db_collation, sizeof(db_collation))) return 1;
  BinaryResults binary;
  if (binary.begin()) return 1;
  if (opt_xml) {
    fputs("\t<routines>\n", file);
    check_io(file);
  }
  {
    SectionEnd end(file, opt_xml ? "\t</routines>\n" : nullptr);
    for (const RoutineKind &kind : ROUTINE_KINDS)
      if (dump_routines_of_kind(database, db_collation, kind)) return 1;
  }
  if (binary.end()) return 1;
  if (lock_tables) vexdb_query_with_error_report(vexdb, nullptr, "UNLOCK TABLES");
  return 0;
}

int dump_events_for_db(const char *database) {
  {
    CommentName shown(database);
    print_comment(md_result_file, false, "\n--\n-- Dumping events for database '%s'\n--\n",
                  shown.text());
  }
  if (lock_tables) dump_query(vexdb, "LOCK TABLES vexdb.event READ");
  MetadataResult events("show events");
  if (!events.run(LISTED_COLUMNS)) return 0;
  if (events.rows() && write_events(database, &events)) return 1;
  if (lock_tables) vexdb_query_with_error_report(vexdb, nullptr, "UNLOCK TABLES");
  return 0;
}

namespace {

// Sends the statements that begin a table's triggers in one go, before
// the first of them runs (dump_ahead.h): the switch of the result
// character set to binary, the change to the table's database and the
// read of its collation (fetch_db_collation), and the list of triggers.
// None needs the reply of one before it: each runs whatever those before
// it return, unless one fails.  All are harmless there: reads, the
// database the dump is in already, and the switch, which the path after a
// failure switches back (BinaryResults).
void send_triggers_ahead(const char *database, const char *list) {
  char binary[CHARSET_STATEMENT_SIZE];
  character_set_results_statement(binary, sizeof(binary), "binary");
  QueryText use("use ");
  use.append_name(database, true);
  const char *group[AHEAD_STATEMENTS];
  unsigned count = 0;
  if (server_supports_switching_charsets) group[count++] = binary;
  group[count++] = use.str();
  group[count++] = "select @@collation_database";
  group[count++] = list;
  send_ahead(vexdb, group, count);
}

// Sends SHOW CREATE TRIGGER of the listed triggers (up to the first
// without a name, which ends the walk there) in one go, and behind them,
// when they are all of them, the switch back of the result character set
// and the statement the table's section runs after its triggers (the
// rollback to the savepoint): which triggers there are is all they need of
// the list, and each runs whatever the one before it returns.  All are
// reads but the switch back, which every way out of the triggers sends
// (BinaryResults) and which never goes ahead of a SHOW CREATE TRIGGER
// still to come, and the rollback, which the section runs after its
// triggers however they ended (where the run ends instead, the snapshot
// it rolls back in ends with the connection).  Leaves the list at its
// start.
void send_trigger_definitions_ahead(MetadataResult *triggers) {
  std::string shows[AHEAD_STATEMENTS - 2];
  const char *group[AHEAD_STATEMENTS];
  unsigned count = 0;
  bool all = true;
  while (triggers->next()) {
    const char *name = triggers->value(TRIGGER_NAME);
    if (!name || count == AHEAD_STATEMENTS - 2) {
      all = false;
      break;
    }
    // The same text as the statement that reads the reply (the name in the
    // connection's set), or the reply would be dropped and the statement
    // sent again.
    RecodedName connection_name(name, binary_result_names_charset(), charset_info);
    QueryText show("SHOW CREATE TRIGGER ");
    show.append_name(connection_name.text(), true);
    shows[count] = show.str();
    group[count] = shows[count].c_str();
    count++;
  }
  triggers->rewind();
  char back[CHARSET_STATEMENT_SIZE];
  character_set_results_statement(back, sizeof(back), default_charset);
  if (all && server_supports_switching_charsets) group[count++] = back;
  if (all && statement_after_triggers()) group[count++] = statement_after_triggers();
  if (count > 1) send_ahead(vexdb, group, count);
}

}  // namespace

int dump_triggers_for_table(const char *table, const char *database) {
  // In tab mode the triggers follow the table's definition in its file.
  ObjectOutput out(table, O_WRONLY | O_APPEND);
  FILE *file = out.get();
  if (!file) return 1;
  BacktickQuotes backticks;
  BinaryResults binary;
  char db_collation[DB_COLLATION_SIZE];
  QueryText list("SHOW TRIGGERS LIKE ");
  list.append_like_pattern(table);
  send_triggers_ahead(database, list.str());
  if (binary.begin() || fetch_db_collation(database, db_collation, sizeof(db_collation))) return 1;
  MetadataResult triggers(list.str());
  if (!triggers.run(TRIGGER_COLUMNS)) return 1;
  send_trigger_definitions_ahead(&triggers);
  bool xml_element = opt_xml && triggers.rows() > 0;
  if (xml_element) print_xml_tag(file, "\t", "\n", "triggers", "name=", table, nullptr);
  SectionEnd end(file, xml_element ? "\t</triggers>\n" : nullptr);
  while (triggers.next()) {
    const char *name = triggers.required(TRIGGER_NAME);
    if (!name) return 1;
    // Listed in the server's own set; the statement, and the old form that
    // is read in the dump's set, need it in the connection's.
    RecodedName connection_name(name, binary_result_names_charset(), charset_info);
    QueryText show("SHOW CREATE TRIGGER ");
    show.append_name(connection_name.text(), true);
    if (dump_query(vexdb, show.str())) {
      if (is_client_error(vexdb)) {
        report_failed_statement(vexdb, show.str());
        return 1;
      }
      // A server without SHOW CREATE TRIGGER.
      write_old_trigger(file, table, triggers, connection_name.text());
      continue;
    }
    MetadataResult create(show.str());
    VEXDB_RES *stored = vexdb_store_result(vexdb);
    if (!stored) {
      report_failed_statement(vexdb, show.str());
      return 1;
    }
    if (!create.adopt(stored, CREATE_TRIGGER_COLUMNS)) return 1;
    while (create.next())
      if (write_trigger(file, database, db_collation, name, &create)) return 1;
  }
  return binary.end() ? 1 : 0;
}
