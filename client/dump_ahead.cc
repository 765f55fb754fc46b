/*
  The statements sent ahead of dump_ahead.h: one group per thread, the
  texts kept until their replies are taken or dropped.
*/
#include "dump_ahead.h"

#include <cassert>
#include <cstring>
#include <string>

namespace {

struct AheadGroup {
  VEXDB *connection = nullptr;
  std::string statements[AHEAD_STATEMENTS];
  unsigned first = 0;  // the next statement whose reply is to be taken
  unsigned count = 0;  // statements sent and not yet taken
};

thread_local AheadGroup ahead;

bool is_next(const char *query, unsigned long length) {
  const std::string &next = ahead.statements[ahead.first];
  return next.size() == length && memcmp(next.data(), query, length) == 0;
}

}  // namespace

void send_ahead(VEXDB *connection, const char *const *statements, unsigned count) {
  assert(count <= AHEAD_STATEMENTS);
  drop_ahead(connection);
  const char *texts[AHEAD_STATEMENTS];
  unsigned long lengths[AHEAD_STATEMENTS];
  for (unsigned i = 0; i < count; i++) {
    ahead.statements[i] = statements[i];
    texts[i] = ahead.statements[i].c_str();
    lengths[i] = static_cast<unsigned long>(ahead.statements[i].size());
  }
  ahead.connection = connection;
  ahead.first = 0;
  ahead.count = static_cast<unsigned>(vexdb_send_queries(connection, texts, lengths, count));
}

bool drop_ahead(VEXDB *connection) {
  if (ahead.count == 0) return false;
  VEXDB *sent_on = ahead.connection;
  const bool connected = sent_on->net.vio != nullptr;
  for (; ahead.count > 0; ahead.count--, ahead.first++) {
    if (vexdb_read_query_result(sent_on)) continue;
    // A result set is read to its end and freed unseen.
    if (vexdb_field_count(sent_on)) vexdb_free_result(vexdb_use_result(sent_on));
  }
  return sent_on == connection && connected && connection->net.vio == nullptr;
}

int dump_real_query(VEXDB *connection, const char *query, unsigned long length) {
  if (ahead.count > 0 && ahead.connection == connection && is_next(query, length)) {
    if (connection->net.vio != nullptr) {
      ahead.first++;
      ahead.count--;
      return vexdb_read_query_result(connection) ? 1 : 0;
    }
    // The connection was lost on an earlier reply, and with it the rest:
    // the statement goes the usual way, to fail as it would have.
    ahead.count = 0;
  }
  if (drop_ahead(connection)) return 1;
  return vexdb_real_query(connection, query, length);
}

int dump_query(VEXDB *connection, const char *query) {
  return dump_real_query(connection, query, static_cast<unsigned long>(strlen(query)));
}

int dump_select_db(VEXDB *connection, const char *database) {
  if (drop_ahead(connection)) return static_cast<int>(vexdb_errno(connection));
  return vexdb_select_db(connection, database);
}

int dump_refresh(VEXDB *connection, unsigned int options) {
  if (drop_ahead(connection)) return 1;
  return vexdb_refresh(connection, options);
}

VEXDB_RES *dump_list_tables(VEXDB *connection) {
  if (drop_ahead(connection)) return nullptr;
  return vexdb_list_tables(connection, nullptr);
}
