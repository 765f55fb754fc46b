/*
  Statements sent ahead (dump_ahead.h) against a scripted peer: taken in
  the order sent, a statement that differs drops what is left (a result
  read to its end, an error unseen) before it goes out, another command
  does the same, and a connection lost while dropping, or before a
  statement's turn, fails that statement as it would have failed without
  the statements sent ahead.
*/
#include "dump_ahead.h"

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../protocol/protocol_client_fixture.h"

using namespace peer;

namespace {

struct Case {
  const char *name;
  std::vector<std::string> ahead;  // sent ahead
  // What the peer does after the login, for each command it reads.
  std::function<void(ScriptedPeer &)> script;
  // What the dump then runs: a query, or "<init_db>" for a database change.
  std::vector<std::string> run;
  std::vector<int> results;           // of each run
  std::vector<uint64_t> affected;     // after each successful run
  std::vector<unsigned> errors;       // vexdb_errno after each run
  std::vector<std::string> received;  // the commands the peer read, in order
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::string ONE = "1";

std::vector<Case> cases() {
  return {
      {"taken in the order sent",
       {"DO 1", "DO 2"},
       [](ScriptedPeer &p) { p.command().send(ok(1)).command().send(ok(2)); },
       {"DO 1", "DO 2"},
       {0, 0},
       {1, 2},
       {0, 0},
       {"\x03" "DO 1", "\x03" "DO 2"}},
      {"a statement that differs drops the rest first",
       {"DO 1", "SELECT 2", "DO 3"},
       [](ScriptedPeer &p) {
         p.command().send(ok(1));
         p.command().send(lenenc(1)).send(column("a")).send(row({&ONE})).send(eof_ok());
         p.command().send(err(1146, "42S02", "gone"));
         p.command().send(ok(4));
       },
       {"DO 1", "DO 4"},
       {0, 0},
       {1, 4},
       {0, 0},
       {"\x03" "DO 1", "\x03" "SELECT 2", "\x03" "DO 3", "\x03" "DO 4"}},
      {"another command drops the rest first",
       {"DO 1", "DO 2"},
       [](ScriptedPeer &p) { p.command().send(ok(1)).command().send(ok(2)).command().send(ok(0)); },
       {"<init_db>"},
       {0},
       {0},
       {0},
       {"\x03" "DO 1", "\x03" "DO 2", "\x02" "db"}},
      {"a connection lost while dropping fails the statement unsent",
       {"DO 1", "DO 2"},
       [](ScriptedPeer &p) {
         p.command().send(ok(1)).command().step([](Connection &c) { c.close(); });
       },
       {"DO 1", "DO 9"},
       {0, 1},
       {1, 0},
       {0, CR_SERVER_LOST},
       {"\x03" "DO 1", "\x03" "DO 2"}},
      {"a connection lost before its turn fails the statement as gone",
       {"DO 1", "DO 2"},
       [](ScriptedPeer &p) { p.command().step([](Connection &c) { c.close(); }); },
       {"DO 1", "DO 2"},
       {1, 1},
       {0, 0},
       {CR_SERVER_LOST, CR_SERVER_GONE_ERROR},
       {"\x03" "DO 1"}},
  };
}

class DumpAhead : public ::testing::TestWithParam<Case> {};

TEST_P(DumpAhead, RepliesAreTakenOrDropped) {
  const Case &c = GetParam();
  ScriptedPeer p;
  p.login();
  c.script(p);
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  std::vector<const char *> texts;
  for (const std::string &s : c.ahead) texts.push_back(s.c_str());
  send_ahead(h.h, texts.data(), static_cast<unsigned>(texts.size()));
  for (size_t i = 0; i < c.run.size(); i++) {
    SCOPED_TRACE(c.run[i]);
    const int result =
        c.run[i] == "<init_db>" ? dump_select_db(h.h, "db") : dump_query(h.h, c.run[i].c_str());
    EXPECT_EQ(result != 0, c.results[i] != 0) << vexdb_error(h.h);
    EXPECT_EQ(vexdb_errno(h.h), c.errors[i]) << vexdb_error(h.h);
    if (result == 0 && vexdb_field_count(h.h) == 0) {
      EXPECT_EQ(vexdb_affected_rows(h.h), c.affected[i]);
    }
  }
  EXPECT_FALSE(drop_ahead(h.h)) << "nothing is left";
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  std::vector<std::string> got = p.received();
  ASSERT_FALSE(got.empty());
  got.erase(got.begin());  // the login
  EXPECT_EQ(got, c.received);
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpAhead, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; p++)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
