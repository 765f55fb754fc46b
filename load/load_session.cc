/*
  Connections and statements of vexdbload.
*/
#include "load_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client_connection.h"
#include "load_options.h"
#include "load_progress.h"
#include "vexdb_errmsg.h"
#include "zq_sys.h"

namespace {

// Bytes of a statement shown with its refusal.
constexpr size_t STATEMENT_SHOWN = 200;

// A failure of the client library (2000 and up) rather than the server's
// answer: the connection cannot be trusted with another statement.
bool is_client_error(unsigned number) { return number >= 2000 && number < 3000; }

// How a failure is named: the server's refusal, a lost connection, or
// another failure of the client library (a statement too large to send, a
// reply it cannot read), after which the connection is not used again.
const char *error_kind(unsigned number) {
  if (!is_client_error(number)) return "server error";
  if (number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST ||
      number == CR_SERVER_LOST_EXTENDED)
    return "lost the connection to the server: error";
  return "client error";
}

void show_statement(const char *file, unsigned long line, const char *text, size_t length) {
  char shown[STATEMENT_SHOWN + 1];
  size_t count = length < STATEMENT_SHOWN ? length : STATEMENT_SHOWN;
  for (size_t i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    shown[i] = c == '\n' || c == '\r' || c == '\t' ? ' ' : c < 0x20 || c == 0x7f ? '?' : text[i];
  }
  shown[count] = '\0';
  load_message("%s:%lu: statement: %s%s", file, line, shown, length > count ? "..." : "");
}

load_send_result send(VEXDB *connection, const char *file, unsigned long line, const char *text,
                      size_t length) {
  int failed = vexdb_real_query(connection, text, static_cast<unsigned long>(length));
  while (!failed) {
    if (VEXDB_RES *result = vexdb_store_result(connection)) {
      vexdb_free_result(result);
    } else if (vexdb_field_count(connection)) {
      failed = 1;
      break;
    }
    int more = vexdb_next_result(connection);
    if (more < 0) return LOAD_SENT;
    if (more > 0) failed = 1;
  }
  unsigned number = vexdb_errno(connection);
  bool lost = is_client_error(number);
  load_message("%s:%lu: %s %u (%s): %s", file, line, error_kind(number), number,
               vexdb_sqlstate(connection), vexdb_error(connection));
  show_statement(file, line, text, length);
  return lost ? LOAD_LOST : LOAD_REFUSED;
}

}  // namespace

void load_message(const char *format, ...) {
  char line[2048];
  int used = snprintf(line, sizeof(line), "%s: ", zq_progname);
  va_list args;
  va_start(args, format);
  vsnprintf(line + used, sizeof(line) - used, format, args);
  va_end(args);
  load_progress_print(line);
}

VEXDB *load_connect(VEXDB *record) {
  VEXDB *connection = open_client_connection(record, "vexdbload", current_host, current_user,
                                             opt_password, load_database);
  if (connection) return connection;
  load_message("cannot connect to %s: %s %u (%s): %s", current_host ? current_host : "localhost",
               is_client_error(vexdb_errno(record)) ? "error" : "server error",
               vexdb_errno(record), vexdb_sqlstate(record), vexdb_error(record));
  vexdb_close(record);
  return nullptr;
}

load_send_result load_send(VEXDB *connection, const char *file, const LOAD_STATEMENT &statement) {
  return send(connection, file, statement.line, statement.text, statement.length);
}

load_send_result load_send_text(VEXDB *connection, const char *file, unsigned long line,
                                const char *text) {
  return send(connection, file, line, text, strlen(text));
}

int load_run(VEXDB *connection, const char *file, const LOAD_STATEMENT &statement, bool *failed,
             bool *lost) {
  load_send_result result = load_send(connection, file, statement);
  load_progress_sent(statement.length);
  if (result == LOAD_SENT) return 0;
  *failed = true;
  if (result == LOAD_LOST) {
    *lost = true;
    return 1;
  }
  return load_force ? 0 : 1;
}
