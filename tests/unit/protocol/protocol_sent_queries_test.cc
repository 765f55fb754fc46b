/*
  Queries sent ahead of the replies of those before them
  (vexdb_send_query, then vexdb_read_query_result once per query): the
  replies come in order, a failing query in the middle leaves the ones
  behind it answered, a lost connection fails every reply still unread,
  and all of it the same for queries sent one by one and together
  (vexdb_send_queries), over plain, compressed, TLS and compressed TLS
  connections (against the project's test server, which insists that
  every command is its own compressed packet sequence).  Against a
  scripted peer: the commands refused while replies are unread never
  reach the wire, a query of two packets is answered from its own count,
  the limit of unread replies, and a local-file request with queries
  behind it.
*/
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../../../sql-common/client_priv.h"
#include "protocol_client_fixture.h"
#include "test_server_process.h"

using namespace peer;

namespace {

// The first column of every row of a stored or row-by-row result.
std::vector<std::string> first_column(VEXDB_RES *res) {
  std::vector<std::string> values;
  while (VEXDB_ROW row = vexdb_fetch_row(res))
    values.push_back(row[0] ? std::string(row[0], vexdb_fetch_lengths(res)[0]) : "<null>");
  return values;
}

// Sends the queries one by one, or all in one call of vexdb_send_queries;
// returns how many were sent.
size_t send_queries(VEXDB *h, const std::vector<std::string> &queries, bool together = false) {
  if (together) {
    std::vector<const char *> texts;
    std::vector<unsigned long> lengths;
    for (const std::string &q : queries) {
      texts.push_back(q.data());
      lengths.push_back(q.size());
    }
    return static_cast<size_t>(vexdb_send_queries(h, texts.data(), lengths.data(),
                                                  static_cast<unsigned>(queries.size())));
  }
  size_t sent = 0;
  while (sent < queries.size() &&
         vexdb_send_query(h, queries[sent].data(), queries[sent].size()) == 0)
    sent++;
  return sent;
}

void send_all(VEXDB *h, const std::vector<std::string> &queries, bool together = false) {
  ASSERT_EQ(send_queries(h, queries, together), queries.size()) << vexdb_error(h);
}

/* ---- Against the test server, over each kind of connection ---- */

const char *const RULES = R"([
  {"match": "pipe_fails", "error": {"code": 1146, "sqlstate": "42S02",
                                     "message": "Table 'db.pipe_fails' doesn't exist"}},
  {"match": "pipe_drops", "disconnect_after_packets": 0}
])";

struct Transport {
  const char *name;
  bool compress;
  bool tls;
};
void PrintTo(const Transport &t, std::ostream *os) { *os << t.name; }

// What one query's reply must be: rows of a result set (stored, or read
// row by row), an OK, or an error.
struct Reply {
  const char *query;
  enum { ROWS, OK, ERROR } kind;
  std::vector<std::string> rows;  // ROWS: the first column of each row
  bool row_by_row;
  unsigned error;  // ERROR: the error number
};

struct Scenario {
  const char *name;
  std::vector<Reply> replies;
  bool usable_after;  // the connection still runs a query afterwards
  // The server may end the connection before the last queries are
  // written: those are not sent (their write fails), and are not read.
  bool sends_may_fail;
};

const Scenario SCENARIOS[] = {
    {"several outstanding, results in order",
     {{"SELECT 1", Reply::ROWS, {"1"}, false, 0},
      {"SET @a = 2", Reply::OK, {}, false, 0},
      {"SELECT 'three'", Reply::ROWS, {"three"}, true, 0},
      {"DO 4", Reply::OK, {}, false, 0},
      {"SELECT 5", Reply::ROWS, {"5"}, true, 0}},
     true, false},
    {"an error in the middle, and the replies after it",
     {{"SELECT 1", Reply::ROWS, {"1"}, true, 0},
      {"SELECT * FROM pipe_fails", Reply::ERROR, {}, false, 1146},
      {"SELECT 3", Reply::ROWS, {"3"}, false, 0},
      {"DO 4", Reply::OK, {}, false, 0}},
     true, false},
    {"an error first",
     {{"SELECT * FROM pipe_fails", Reply::ERROR, {}, false, 1146},
      {"SELECT 2", Reply::ROWS, {"2"}, false, 0}},
     true, false},
    // The server drops the connection with the queries behind it unread,
    // which may reset it: a reply not yet read could be lost with it, so
    // the drop answers the first query here.
    {"a lost connection with queries outstanding",
     {{"SELECT 'pipe_drops'", Reply::ERROR, {}, false, CR_SERVER_LOST},
      {"SELECT 2", Reply::ERROR, {}, false, CR_SERVER_LOST},
      {"DO 3", Reply::ERROR, {}, false, CR_SERVER_LOST}},
     false, true},
    {"a lost connection after a reply",
     {{"SELECT 1", Reply::ROWS, {"1"}, false, 0},
      {"SELECT 'pipe_drops'", Reply::ERROR, {}, false, CR_SERVER_LOST}},
     false, false},
};

class SentQueries : public ::testing::TestWithParam<Transport> {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new std::string(std::filesystem::temp_directory_path() /
                                    ("vexdb_sent_queries_" + std::to_string(getpid())));
    std::filesystem::create_directories(*certificates_);
    const std::string make = "cd '" + *certificates_ +
                             "' && openssl req -x509 -newkey ec -pkeyopt "
                             "ec_paramgen_curve:P-256 -nodes -keyout server.key -out "
                             "server.pem -subj /CN=localhost -days 2 2>/dev/null";
    if (std::system(make.c_str()) != 0) return;
    server_ = new TestServerProcess(RULES, {"--tls-cert", *certificates_ + "/server.pem",
                                            "--tls-key", *certificates_ + "/server.key"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(*certificates_);
    delete certificates_;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "no certificate could be made";
    ASSERT_NE(server_->port(), 0u) << "the test server did not start";
  }

  static VEXDB *connect(VEXDB *h, const Transport &t) {
    unsigned mode = t.tls ? SSL_MODE_REQUIRED : SSL_MODE_DISABLED;
    vexdb_options(h, VEXDB_OPT_SSL_MODE, &mode);
    if (t.compress) vexdb_options(h, VEXDB_OPT_COMPRESS, nullptr);
    return vexdb_real_connect(h, "127.0.0.1", "root", "", nullptr, server_->port(), nullptr, 0);
  }

  static std::string *certificates_;
  static TestServerProcess *server_;
};

std::string *SentQueries::certificates_ = nullptr;
TestServerProcess *SentQueries::server_ = nullptr;

TEST_P(SentQueries, RepliesComeInTheOrderTheQueriesWereSent) {
  const Transport &t = GetParam();
  for (bool together : {false, true}) {
    for (const Scenario &s : SCENARIOS) {
      SCOPED_TRACE(s.name);
      SCOPED_TRACE(together ? "sent together" : "sent one by one");
      Handle h;
      ASSERT_NE(connect(h.h, t), nullptr) << vexdb_error(h.h);
      EXPECT_EQ(vexdb_get_ssl_cipher(h.h) != nullptr, t.tls);
      EXPECT_EQ(h->net.compress != 0, t.compress);
      std::vector<std::string> queries;
      for (const Reply &r : s.replies) queries.push_back(r.query);
      const size_t sent = send_queries(h.h, queries, together);
      if (!s.sends_may_fail) {
        ASSERT_EQ(sent, queries.size()) << vexdb_error(h.h);
      }
      ASSERT_GE(sent, 1u) << vexdb_error(h.h);
      EXPECT_EQ(sent_queries_unread(h.h), sent);

      for (size_t i = 0; i < sent; i++) {
        const Reply &r = s.replies[i];
        SCOPED_TRACE(r.query);
        const zq_bool failed = vexdb_read_query_result(h.h);
        if (r.kind == Reply::ERROR) {
          EXPECT_TRUE(failed);
          EXPECT_EQ(vexdb_errno(h.h), r.error) << vexdb_error(h.h);
          continue;
        }
        ASSERT_FALSE(failed) << vexdb_error(h.h);
        EXPECT_EQ(vexdb_errno(h.h), 0u) << "an earlier failure is not this reply's";
        if (r.kind == Reply::OK) {
          EXPECT_EQ(vexdb_field_count(h.h), 0u);
          continue;
        }
        VEXDB_RES *res = r.row_by_row ? vexdb_use_result(h.h) : vexdb_store_result(h.h);
        ASSERT_NE(res, nullptr) << vexdb_error(h.h);
        EXPECT_EQ(first_column(res), r.rows);
        vexdb_free_result(res);
      }
      EXPECT_EQ(sent_queries_unread(h.h), 0u);
      if (s.usable_after) {
        EXPECT_EQ(vexdb_query(h.h, "SELECT 'after'"), 0) << vexdb_error(h.h);
        VEXDB_RES *res = vexdb_store_result(h.h);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(first_column(res), std::vector<std::string>{"after"});
        vexdb_free_result(res);
      } else {
        EXPECT_EQ(h->net.vio, nullptr) << "the connection is closed";
        EXPECT_NE(vexdb_query(h.h, "SELECT 'after'"), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SentQueries,
                         ::testing::Values(Transport{"plain", false, false},
                                           Transport{"compressed", true, false},
                                           Transport{"tls", false, true},
                                           Transport{"compressed_tls", true, true}),
                         [](const ::testing::TestParamInfo<Transport> &info) {
                           return std::string(info.param.name);
                         });

/* ---- Against a scripted peer ---- */

TEST(SentQueriesScripted, CommandsThatWouldTakeAnUnreadReplyAreRefusedUnsent) {
  const std::string one = "1", two = "2";
  ScriptedPeer p;
  p.login().command().send(lenenc(1)).send(column("a")).send(row({&one})).send(eof_ok());
  p.command().send(lenenc(1)).send(column("b")).send(row({&two})).send(eof_ok());
  p.command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  send_all(h.h, {"SELECT 1", "SELECT 2"});

  struct {
    const char *name;
    std::function<int()> command;
  } refused[] = {
      {"a query that reads its own reply", [&] { return vexdb_query(h.h, "DO 0"); }},
      {"ping", [&] { return vexdb_ping(h.h); }},
      {"change of database", [&] { return vexdb_select_db(h.h, "db"); }},
      {"field listing", [&] { return vexdb_list_fields(h.h, "t", nullptr) == nullptr ? 1 : 0; }},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.command(), 0);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  }

  ASSERT_FALSE(vexdb_read_query_result(h.h)) << vexdb_error(h.h);
  EXPECT_TRUE(vexdb_read_query_result(h.h)) << "the first result is still pending";
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  VEXDB_RES *res = vexdb_use_result(h.h);
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(vexdb_read_query_result(h.h)) << "its rows are still on the wire";
  EXPECT_EQ(first_column(res), std::vector<std::string>{"1"});
  vexdb_free_result(res);
  ASSERT_FALSE(vexdb_read_query_result(h.h)) << vexdb_error(h.h);
  res = vexdb_store_result(h.h);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(first_column(res), std::vector<std::string>{"2"});
  vexdb_free_result(res);
  EXPECT_EQ(vexdb_query(h.h, "DO 3"), 0) << "every reply read: the connection is free";
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  const std::vector<std::string> got = p.received();
  ASSERT_EQ(got.size(), 4u) << "only the three queries reached the peer";
  EXPECT_EQ(got[1], "\x03" "SELECT 1");
  EXPECT_EQ(got[2], "\x03" "SELECT 2");
  EXPECT_EQ(got[3], "\x03" "DO 3");
}

TEST(SentQueriesScripted, QueryOfTwoPacketsIsAnsweredFromItsOwnCount) {
  // 0xFFFFFF bytes with the command byte: a full packet and an empty one,
  // so its reply starts at 2 while the short query's starts at 1.
  const std::string big = "DO '" + std::string(0xFFFFFF - 6, 'x') + "'";
  ScriptedPeer p;
  p.login().command().send(ok(1)).command().send(ok(2)).command().send(ok(3));
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  send_all(h.h, {"DO 1", big, "DO 3"}, true);
  for (uint64_t affected : {1u, 2u, 3u}) {
    ASSERT_FALSE(vexdb_read_query_result(h.h)) << affected << ": " << vexdb_error(h.h);
    EXPECT_EQ(vexdb_affected_rows(h.h), affected);
  }
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  ASSERT_EQ(p.received().size(), 4u);
  EXPECT_EQ(p.received()[2].size(), 0xFFFFFFu);
}

TEST(SentQueriesScripted, UnreadRepliesAreLimited) {
  ScriptedPeer p;
  p.login();
  for (unsigned i = 0; i < VEXDB_MAX_SENT_QUERIES; i++) p.command().send(ok(i));
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  for (unsigned i = 0; i + 2 < VEXDB_MAX_SENT_QUERIES; i++)
    ASSERT_EQ(vexdb_send_query(h.h, "DO 1", 4), 0) << i << ": " << vexdb_error(h.h);
  const char *three[] = {"DO 1", "DO 1", "DO 1"};
  const unsigned long lengths[] = {4, 4, 4};
  EXPECT_EQ(vexdb_send_queries(h.h, three, lengths, 3), 2) << "the third is one too many";
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  EXPECT_EQ(sent_queries_unread(h.h), VEXDB_MAX_SENT_QUERIES) << "the two that fit were sent";
  EXPECT_NE(vexdb_send_query(h.h, "DO 1", 4), 0) << "one more than the limit";
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  for (unsigned i = 0; i < VEXDB_MAX_SENT_QUERIES; i++) {
    ASSERT_FALSE(vexdb_read_query_result(h.h)) << i << ": " << vexdb_error(h.h);
    EXPECT_EQ(vexdb_affected_rows(h.h), i);
  }
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  EXPECT_EQ(p.received().size(), 1u + VEXDB_MAX_SENT_QUERIES) << "the refused query stayed unsent";
}

TEST(SentQueriesScripted, LocalFileRequestWithQueriesBehindEndsTheConnection) {
  ScriptedPeer p;
  p.login().command().send("\xFB/etc/hostname").command();
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  send_all(h.h, {"LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t", "DO 2"});
  EXPECT_TRUE(vexdb_read_query_result(h.h));
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_MALFORMED_PACKET));
  EXPECT_EQ(h->net.vio, nullptr) << "the query behind it is where the file was asked for";
  EXPECT_TRUE(vexdb_read_query_result(h.h));
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
}

}  // namespace
