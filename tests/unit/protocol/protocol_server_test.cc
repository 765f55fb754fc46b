/*
  The client library against the project's test server: a server that
  stops answering is cut off by the read time-out, and every class of
  malformed reply the server can be told to send ends in a client error,
  stored and row by row.  The sanitizer build checks that no reply is read
  past its packet on the way.
*/
#include <string>

#include "protocol_client_fixture.h"
#include "test_server_process.h"

using namespace peer;

namespace {

// One rule per malformed class, each on its own statement.
const char *const RULES = R"([
  {"match": "sleepy", "delay": 3},
  {"match": "case_drop", "disconnect_after_packets": 0},
  {"match": "case_bad_lenenc", "malformed": "bad_lenenc"},
  {"match": "case_truncated", "malformed": "truncated"},
  {"match": "case_oversized_length", "malformed": "oversized_length"},
  {"match": "case_bad_column_definition", "malformed": "bad_column_definition"},
  {"match": "case_bad_ok", "malformed": "bad_ok"},
  {"match": "case_short_error", "malformed": "short_error"},
  {"match": "case_local_infile", "malformed": "local_infile"},
  {"match": "case_wrong_sequence", "malformed": "wrong_sequence"},
  {"match": "case_extra_value", "malformed": "extra_value"},
  {"match": "case_huge_lenenc", "malformed": "huge_lenenc"},
  {"match": "case_short_end", "malformed": "short_end"},
  {"match": "case_short_ok", "malformed": "short_ok"}
])";

class AgainstTestServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServerProcess(RULES); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_->port(), 0u) << "the test server did not start"; }

  // A fresh connection as root (no password in the default catalog).
  static VEXDB *connect(VEXDB *h) {
    return vexdb_real_connect(h, "127.0.0.1", "root", "", nullptr, server_->port(), nullptr, 0);
  }
  static TestServerProcess *server_;
};

TestServerProcess *AgainstTestServer::server_ = nullptr;

TEST_F(AgainstTestServer, ServerThatStopsAnsweringIsCutOffByTheReadLimit) {
  Handle h;
  unsigned timeout = 1;
  vexdb_options(h.h, VEXDB_OPT_READ_TIMEOUT, &timeout);
  ASSERT_NE(connect(h.h), nullptr) << vexdb_error(h.h);
  EXPECT_EQ(h->net.vio->read_timeout, 1000);
  // The server answers after its delay and never closes the connection
  // first: a lost connection can only be the client's own read limit.
  EXPECT_NE(vexdb_query(h.h, "SELECT 'sleepy'"), 0);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
  EXPECT_STREQ(vexdb_error(h.h), "Lost connection to VexDB server during query");
  EXPECT_EQ(h->net.vio, nullptr) << "the connection is closed";
}

TEST_F(AgainstTestServer, LostConnectionIsReopenedOnlyWhenAllowed) {
  struct {
    const char *name;
    bool reconnect;
    bool in_transaction;
  } cases[] = {{"reconnect on", true, false},
               {"reconnect off", false, false},
               {"reconnect on inside a transaction", true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h;
    ASSERT_NE(connect(h.h), nullptr) << vexdb_error(h.h);
    zq_bool on = c.reconnect;
    vexdb_options(h.h, VEXDB_OPT_RECONNECT, &on);
    const unsigned long first_thread = vexdb_thread_id(h.h);
    EXPECT_NE(vexdb_query(h.h, "SELECT 'case_drop'"), 0);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
    ASSERT_EQ(h->net.vio, nullptr);
    if (c.in_transaction) h->server_status |= STATUS_IN_TRANS;

    const bool reopened = c.reconnect && !c.in_transaction;
    EXPECT_EQ(vexdb_ping(h.h), reopened ? 0 : 1);
    if (reopened) {
      EXPECT_EQ(vexdb_errno(h.h), 0u) << vexdb_error(h.h);
      EXPECT_NE(vexdb_thread_id(h.h), first_thread) << "a new connection";
      EXPECT_TRUE(h->reconnect);
    } else {
      EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_GONE_ERROR));
      EXPECT_STREQ(vexdb_error(h.h), "VexDB server has gone away");
      EXPECT_FALSE(h->server_status & STATUS_IN_TRANS) << "the refusal clears the bit";
    }
  }
}

struct ServerCase {
  const char *name;
  unsigned stored_error;
  unsigned row_by_row_error;
};

class ServerMalformed : public AgainstTestServer,
                        public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerMalformed, EndsInAClientError) {
  const ServerCase &c = GetParam();
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "stored" : "row by row");
    Handle h;
    ASSERT_NE(connect(h.h), nullptr) << vexdb_error(h.h);
    std::string query = std::string("SELECT 'case_") + c.name + "'";
    if (vexdb_query(h.h, query.c_str()) == 0) {
      VEXDB_RES *res = buffered ? vexdb_store_result(h.h) : vexdb_use_result(h.h);
      if (res != nullptr) {
        while (vexdb_fetch_row(res) != nullptr) {
        }
        vexdb_free_result(res);
      }
    }
    EXPECT_EQ(vexdb_errno(h.h), buffered ? c.stored_error : c.row_by_row_error)
        << vexdb_error(h.h);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ServerMalformed,
    ::testing::Values(
        ServerCase{"bad_lenenc", CR_MALFORMED_PACKET, CR_UNKNOWN_ERROR},
        ServerCase{"truncated", CR_SERVER_LOST, CR_SERVER_LOST},
        ServerCase{"oversized_length", CR_SERVER_LOST, CR_SERVER_LOST},
        ServerCase{"bad_column_definition", CR_MALFORMED_PACKET, CR_MALFORMED_PACKET},
        ServerCase{"bad_ok", CR_MALFORMED_PACKET, CR_MALFORMED_PACKET},
        ServerCase{"short_error", CR_UNKNOWN_ERROR, CR_UNKNOWN_ERROR},
        // The request is declined with an empty packet, which this server
        // does not expect: it hangs up.
        ServerCase{"local_infile", CR_SERVER_LOST, CR_SERVER_LOST},
        ServerCase{"wrong_sequence", CR_SERVER_LOST, CR_SERVER_LOST},
        // Malformed, never a row cut short, a NULL or the end of a result.
        ServerCase{"extra_value", CR_MALFORMED_PACKET, CR_MALFORMED_PACKET},
        ServerCase{"huge_lenenc", CR_MALFORMED_PACKET, CR_UNKNOWN_ERROR},
        ServerCase{"short_end", CR_MALFORMED_PACKET, CR_MALFORMED_PACKET},
        ServerCase{"short_ok", CR_MALFORMED_PACKET, CR_MALFORMED_PACKET}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
