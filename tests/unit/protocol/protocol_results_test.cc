/*
  Statements and their results against a scripted peer: stored and
  row-by-row results with NULLs, NUL bytes and rows longer than one
  physical packet, the packet limit, multiple results, the state machine
  that refuses commands out of order, error packets, session state,
  escaping, the small commands with the bytes they send, and every kind of
  malformed or lost reply (each must end in a client error, never in a
  read past the packet).
*/
#include <cstring>
#include <string>
#include <vector>

#include "../../../sql-common/client_priv.h"
#include "protocol_client_fixture.h"

using namespace peer;

namespace {

// The packets of a text result set with one text column per name.
std::vector<std::string> result_set(const std::vector<std::string> &names,
                                    const std::vector<std::string> &rows,
                                    uint32_t caps = MODERN_CAPS,
                                    uint16_t end_status = 0x0002) {
  // Packet 0 is the column count and the definitions start at index 1, so a caller can replace one
  // by position: packets[3] is the third column.
  std::vector<std::string> packets{lenenc(names.size())};
  for (const std::string &name : names) packets.push_back(column(name));
  // The five-byte end marker: 0xFE, two bytes of warnings, two bytes of status. The one after the
  // definitions has a fixed status; end_status goes into the closing packet alone, where a flag
  // such as "more results" takes effect.
  std::string eof = "\xFE" + le(0, 2) + le(0x0002, 2);
  if (!(caps & CAPS_DEPRECATE_EOF)) packets.push_back(eof);
  for (const std::string &r : rows) packets.push_back(r);
  packets.push_back((caps & CAPS_DEPRECATE_EOF)
                        ? eof_ok(end_status)
                        : "\xFE" + le(0, 2) + le(end_status, 2));
  return packets;
}

void send_all(ScriptedPeer &p, const std::vector<std::string> &packets) {
  for (const std::string &packet : packets) p.send(packet);
}

// NULL is recognised by the pointer, since an empty value has length 0 as well. Building the
// string from the length keeps NUL bytes that a C string would lose.
std::string value_of(VEXDB_ROW row, unsigned long *lengths, unsigned i) {
  return row[i] == nullptr ? "<null>" : std::string(row[i], lengths[i]);
}

// Reads every row of a result, stored or row by row, as text.
std::vector<std::vector<std::string>> all_rows(VEXDB_RES *res) {
  std::vector<std::vector<std::string>> rows;
  // A null row ends the loop both at the end of the rows and on an error, so a caller that cares
  // must look at vexdb_errno(). The lengths describe the current row and are fetched again for
  // each one.
  while (VEXDB_ROW row = vexdb_fetch_row(res)) {
    unsigned long *lengths = vexdb_fetch_lengths(res);
    std::vector<std::string> values;
    for (unsigned i = 0; i < vexdb_num_fields(res); i++)
      values.push_back(value_of(row, lengths, i));
    rows.push_back(values);
  }
  return rows;
}

// Storing reads the rows to the end at once; using leaves them on the connection, to be read by
// each fetch. Errors in the rows therefore surface here in the first mode and in vexdb_fetch_row()
// in the second.
VEXDB_RES *take_result(VEXDB *h, bool buffered) {
  return buffered ? vexdb_store_result(h) : vexdb_use_result(h);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ModeCase {
  const char *name;
  bool buffered;
  uint32_t caps;
};

class ResultModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ResultModes, NullsEmptyValuesAndNulBytesKeepTheirLengths) {
  const ModeCase &c = GetParam();
  // The explicit length 3 is needed because a plain literal would end at its NUL. A null pointer
  // handed to row() stands for NULL, while a pointer to the empty string stands for an empty
  // value.
  const std::string x = "x", empty, nul(std::string("a\0b", 3)), yy = "yy",
                    number = "42";
  ScriptedPeer p;
  p.login(c.caps).command();
  std::vector<std::string> packets =
      result_set({"a", "b", "c"}, {row({&x, nullptr, &nul}), row({&empty, &yy, &number})},
                 c.caps);
  packets[3] = column("c", 3);  // an integer column
  send_all(p, packets);
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_query(h.h, "SELECT a, b, c FROM t"), 0) << vexdb_error(h.h);
  EXPECT_EQ(vexdb_field_count(h.h), 3u);
  VEXDB_RES *res = take_result(h.h, c.buffered);
  ASSERT_NE(res, nullptr) << vexdb_error(h.h);

  VEXDB_FIELD *fields = vexdb_fetch_fields(res);
  EXPECT_STREQ(fields[0].name, "a");
  EXPECT_STREQ(fields[0].org_table, "t");
  EXPECT_STREQ(fields[0].db, "db");
  EXPECT_STREQ(fields[0].catalog, "def");
  EXPECT_EQ(fields[0].charsetnr, 33u);
  EXPECT_EQ(fields[0].length, 255u);
  EXPECT_EQ(fields[0].type, VEXDB_TYPE_VAR_STRING);
  EXPECT_EQ(fields[0].flags & FIELD_IS_NUMERIC, 0u);
  // Type 3, put into the third definition above, arrives as VEXDB_TYPE_LONG, and the numeric flag
  // is set for this column but not for the text column.
  EXPECT_EQ(fields[2].type, VEXDB_TYPE_LONG);
  EXPECT_TRUE(fields[2].flags & FIELD_IS_NUMERIC);
  EXPECT_EQ(fields[0].def, nullptr);

  VEXDB_ROW first = vexdb_fetch_row(res);
  ASSERT_NE(first, nullptr) << vexdb_error(h.h);
  unsigned long *lengths = vexdb_fetch_lengths(res);
  EXPECT_EQ(value_of(first, lengths, 0), "x");
  // NULL and the empty value of the second row both report length 0; the pointer alone tells them
  // apart.
  EXPECT_EQ(first[1], nullptr);
  EXPECT_EQ(lengths[1], 0u);
  EXPECT_EQ(lengths[2], 3u) << "a NUL byte inside a value keeps its length";
  EXPECT_EQ(value_of(first, lengths, 2), nul);
  EXPECT_EQ(first[2][3], '\0') << "every value is followed by a terminator";

  VEXDB_ROW second = vexdb_fetch_row(res);
  ASSERT_NE(second, nullptr);
  lengths = vexdb_fetch_lengths(res);
  EXPECT_NE(second[0], nullptr) << "an empty value is not NULL";
  EXPECT_EQ(lengths[0], 0u);
  EXPECT_EQ(value_of(second, lengths, 1), "yy");
  EXPECT_EQ(value_of(second, lengths, 2), "42");

  EXPECT_EQ(vexdb_fetch_row(res), nullptr);
  // The null row above could also mean a failure, so the error number is what confirms a normal
  // end.
  EXPECT_EQ(vexdb_errno(h.h), 0u);
  // The count is checked after the last fetch because a row-by-row result learns it by reading; a
  // stored result would know it from the start.
  EXPECT_EQ(vexdb_num_rows(res), 2u);
  EXPECT_TRUE(vexdb_eof(res));
  if (c.buffered) {
    EXPECT_EQ(vexdb_fetch_lengths(res), nullptr) << "no current row at the end";
    // The longest value of each column over both rows: NULL and "yy" give 2, the three bytes
    // around a NUL and "42" give 3. Without storing, the client has not seen the rows in advance
    // and leaves 0.
    EXPECT_EQ(fields[1].max_length, 2u);
    EXPECT_EQ(fields[2].max_length, 3u);
    // Row offsets count from 0, so 1 is the second row and 2, equal to the number of rows, is
    // already past the end.
    vexdb_data_seek(res, 1);
    VEXDB_ROW again = vexdb_fetch_row(res);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(value_of(again, vexdb_fetch_lengths(res), 1), "yy");
    vexdb_data_seek(res, 2);
    EXPECT_EQ(vexdb_fetch_row(res), nullptr) << "a seek past the last row";
  } else {
    EXPECT_EQ(fields[1].max_length, 0u);
  }
  vexdb_free_result(res);
  // Freeing the result must leave the handle ready for the next command in both modes.
  EXPECT_EQ(h->status, VEXDB_STATUS_READY);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultModes,
    ::testing::Values(ModeCase{"stored", true, MODERN_CAPS},
                      ModeCase{"row_by_row", false, MODERN_CAPS},
                      ModeCase{"stored_with_eof_packets", true,
                               MODERN_CAPS & ~CAPS_DEPRECATE_EOF},
                      ModeCase{"row_by_row_with_eof_packets", false,
                               MODERN_CAPS & ~CAPS_DEPRECATE_EOF}),
    [](const auto &info) { return std::string(info.param.name); });

// A value long enough that its row needs two physical packets and starts
// with 0xFE (the 8-byte length form): still a row, not the end of rows.
TEST(ProtocolResults, RowLongerThanOnePhysicalPacket) {
  // A physical packet holds at most 0xFFFFFF = 16777215 bytes. The row takes 9 bytes of length
  // prefix, 16777316 bytes of value and 4 bytes for "end", 16777329 in all, so 114 bytes spill
  // into a second packet.
  const size_t value_length = (16u << 20) + 100;
  std::string value(value_length, '\0');
  // The pattern repeats every 23 bytes, which does not divide power-of-two buffer sizes, so pieces
  // joined at a wrong offset would fail the comparison.
  for (size_t i = 0; i < value_length; i++) value[i] = static_cast<char>('a' + i % 23);
  const std::string tail = "end";
  const std::string big_row = row({&value, &tail});
  // These two checks guard the test itself: a shorter value would fit in one packet and would not
  // start with the ambiguous 0xFE.
  ASSERT_GT(big_row.size(), 0xFFFFFFu);
  ASSERT_EQ(static_cast<unsigned char>(big_row[0]), 0xFE);
  const std::string small = "s";
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "stored" : "row by row");
    ScriptedPeer p;
    p.login().command();
    send_all(p, result_set({"v", "w"}, {big_row, row({&small, &small})}));
    p.start();
    Handle h;
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    ASSERT_EQ(vexdb_query(h.h, "SELECT v, w FROM big"), 0) << vexdb_error(h.h);
    VEXDB_RES *res = take_result(h.h, buffered);
    ASSERT_NE(res, nullptr) << vexdb_error(h.h);
    VEXDB_ROW r = vexdb_fetch_row(res);
    ASSERT_NE(r, nullptr) << vexdb_error(h.h);
    unsigned long *lengths = vexdb_fetch_lengths(res);
    // Must stop the test on a mismatch, because the memcmp below reads value_length bytes from the
    // row.
    ASSERT_EQ(lengths[0], value_length);
    EXPECT_EQ(memcmp(r[0], value.data(), value_length), 0);
    EXPECT_EQ(value_of(r, lengths, 1), "end");
    if (buffered) {
      EXPECT_EQ(vexdb_fetch_fields(res)[0].max_length, value_length);
    }
    // Reading the short row correctly shows that the reader consumed both pieces of the long one
    // and stopped at the packet boundary.
    r = vexdb_fetch_row(res);
    ASSERT_NE(r, nullptr) << vexdb_error(h.h);
    EXPECT_EQ(value_of(r, vexdb_fetch_lengths(res), 0), "s");
    EXPECT_EQ(vexdb_fetch_row(res), nullptr);
    EXPECT_EQ(vexdb_errno(h.h), 0u) << vexdb_error(h.h);
    vexdb_free_result(res);
  }
}

TEST(ProtocolResults, ManyColumnsAndAColumnCountWithoutDefinitions) {
  constexpr unsigned COLUMNS = 200;
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (unsigned i = 0; i < COLUMNS; i++) {
    names.push_back("c" + std::to_string(i));
    values.push_back(std::to_string(i * 7));
  }
  std::vector<const std::string *> value_ptrs;
  // The pointers refer to elements of values, so they are collected once that vector has stopped
  // growing; a later push_back could move the strings.
  for (const std::string &v : values) value_ptrs.push_back(&v);
  ScriptedPeer p;
  p.login().command();
  send_all(p, result_set(names, {row(value_ptrs)}));
  // A column count of 16 million announced, and then the server is gone:
  // nothing may be reserved for columns that never arrive.
  p.command().send(lenenc(0xFFFFFF)).step([](Connection &c) { c.close(); });
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_query(h.h, "SELECT wide"), 0) << vexdb_error(h.h);
  VEXDB_RES *res = vexdb_store_result(h.h);
  ASSERT_NE(res, nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_num_fields(res), COLUMNS);
  VEXDB_ROW r = vexdb_fetch_row(res);
  ASSERT_NE(r, nullptr);
  unsigned long *lengths = vexdb_fetch_lengths(res);
  for (unsigned i = 0; i < COLUMNS; i++) {
    EXPECT_EQ(vexdb_fetch_field_direct(res, i)->name, names[i]) << i;
    EXPECT_EQ(value_of(r, lengths, i), values[i]) << i;
  }
  vexdb_free_result(res);
  // The definitions are read inside vexdb_query(), so the lost connection is reported here and
  // there is no result to ask for.
  EXPECT_NE(vexdb_query(h.h, "SELECT huge"), 0);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
}

TEST(ProtocolResults, PacketAboveTheLimitIsRefused) {
  const std::string value(5000, 'v');
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "stored" : "row by row");
    ScriptedPeer p;
    p.login().command();
    send_all(p, result_set({"v"}, {row({&value})}));
    p.start();
    Handle h;
    unsigned long limit = 4096;
    // Set before connecting, as the limit is expected in the connection's own state straight after
    // the login. The value of 5000 bytes then exceeds 4096, while the login and the column packets
    // stay below it.
    vexdb_options(h.h, VEXDB_OPT_MAX_ALLOWED_PACKET, &limit);
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    EXPECT_EQ(h->net.max_packet_size, 4096u);
    ASSERT_EQ(vexdb_query(h.h, "SELECT v FROM t"), 0) << vexdb_error(h.h);
    VEXDB_RES *res = take_result(h.h, buffered);
    // The two modes meet the oversized row at different points: storing reads it while building
    // the result, row by row reads it at the first fetch. Either way the error must still be there
    // after the result is freed.
    if (res != nullptr) {
      EXPECT_EQ(vexdb_fetch_row(res), nullptr);
      vexdb_free_result(res);
    }
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_NET_PACKET_TOO_LARGE));
    EXPECT_STREQ(vexdb_error(h.h), "Got packet bigger than 'max_allowed_packet' bytes");
    EXPECT_EQ(h->net.vio, nullptr) << "the connection is closed";
    // The handle does not reconnect by itself, so the next statement reports a different error
    // from the one that closed the connection.
    EXPECT_NE(vexdb_query(h.h, "SELECT 1"), 0);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_GONE_ERROR));
  }
}

TEST(ProtocolResults, NoResultSetLeavesNoErrorAndCountsAffectedRows) {
  ScriptedPeer p;
  // The arguments are affected rows 3, insert id 9, status and one warning, each read back below.
  // The info text is appended as a string with its own length.
  std::string with_info = ok(3, 9, 0x0002, 1) + lenstr("Rows matched: 3");
  p.login().command().send(with_info);
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_query(h.h, "UPDATE t SET a = 1"), 0) << vexdb_error(h.h);
  // A null result has two meanings. A field count of 0 and no error number show that the statement
  // simply had no rows to return.
  EXPECT_EQ(vexdb_store_result(h.h), nullptr);
  EXPECT_EQ(vexdb_field_count(h.h), 0u);
  EXPECT_EQ(vexdb_errno(h.h), 0u);
  EXPECT_EQ(vexdb_affected_rows(h.h), 3u);
  EXPECT_EQ(vexdb_insert_id(h.h), 9u);
  EXPECT_EQ(vexdb_warning_count(h.h), 1u);
  EXPECT_STREQ(vexdb_info(h.h), "Rows matched: 3");
}

TEST(ProtocolResults, OpenRowByRowResultBlocksTheConnectionUntilFreed) {
  const std::string a = "1", b = "2", c = "3";
  ScriptedPeer p;
  p.login().command();
  send_all(p, result_set({"n"}, {row({&a}), row({&b}), row({&c})}));
  // This reply belongs to "DO 1". The refused "SELECT 2" must not reach the peer, or it would use
  // up this step of the script.
  p.command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_query(h.h, "SELECT n FROM t"), 0);
  VEXDB_RES *res = vexdb_use_result(h.h);
  ASSERT_NE(res, nullptr);
  ASSERT_NE(vexdb_fetch_row(res), nullptr);
  EXPECT_NE(vexdb_query(h.h, "SELECT 2"), 0);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  EXPECT_EQ(vexdb_store_result(h.h), nullptr) << "no second result from the same metadata";
  vexdb_free_result(res);  // drains rows 2 and 3
  EXPECT_EQ(vexdb_query(h.h, "DO 1"), 0) << vexdb_error(h.h);
  // The client hangs up and the peer is joined before its record is read, so the record is
  // complete. Clearing h.h marks the handle as already closed. Other tests below end the same way.
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  // Entry 0 is the login reply, entry 1 the SELECT and entry 2 the DO.
  ASSERT_EQ(p.received().size(), 3u) << "the refused query was never sent";
  // The literal is split because a hex escape takes as many hex digits as follow: "\x03DO" would
  // read D as part of the number.
  EXPECT_EQ(p.received()[2], "\x03" "DO 1");
}

TEST(ProtocolResults, MultipleResultsAndAnErrorThatEndsThem) {
  const std::string one = "1", two = "2";
  // 0x0002 | 0x0008. Each reply that carries the second flag announces one more; the last result
  // of the first statement omits it, which ends the series.
  constexpr uint16_t more = 0x000A;  // autocommit and more results
  ScriptedPeer p;
  p.login().command();
  send_all(p, result_set({"a"}, {row({&one})}, MODERN_CAPS, more));
  p.send(ok(5, 0, more));
  send_all(p, result_set({"b"}, {row({&two})}));
  p.command();
  send_all(p, result_set({"a"}, {row({&one})}, MODERN_CAPS, more));
  p.send(err(1146, "42S02", "Table 'db.gone' doesn't exist"));
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);

  ASSERT_EQ(vexdb_query(h.h, "SELECT 1; UPDATE u; SELECT 2"), 0);
  VEXDB_RES *res = vexdb_store_result(h.h);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(all_rows(res), (std::vector<std::vector<std::string>>{{"1"}}));
  vexdb_free_result(res);
  EXPECT_TRUE(vexdb_more_results(h.h));
  EXPECT_NE(vexdb_query(h.h, "SELECT 3"), 0) << "results are still pending";
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
  // Returns 0 when another result is ready, -1 when there is none and a positive value on an
  // error; the three outcomes all occur in this test.
  EXPECT_EQ(vexdb_next_result(h.h), 0);
  EXPECT_EQ(vexdb_field_count(h.h), 0u);
  EXPECT_EQ(vexdb_affected_rows(h.h), 5u);
  EXPECT_EQ(vexdb_next_result(h.h), 0);
  res = vexdb_use_result(h.h);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(all_rows(res), (std::vector<std::vector<std::string>>{{"2"}}));
  vexdb_free_result(res);
  // The flag is taken from the packet that closes the rows, so the answer is settled once the
  // row-by-row result has been read to its end.
  EXPECT_FALSE(vexdb_more_results(h.h));
  EXPECT_EQ(vexdb_next_result(h.h), -1);

  ASSERT_EQ(vexdb_query(h.h, "SELECT 1; SELECT * FROM gone"), 0);
  vexdb_free_result(vexdb_store_result(h.h));
  // The query itself succeeded, as its first result was good. The error of the second statement is
  // the answer to this call.
  EXPECT_GT(vexdb_next_result(h.h), 0);
  EXPECT_EQ(vexdb_errno(h.h), 1146u);
  EXPECT_FALSE(vexdb_more_results(h.h)) << "an error ends the series";
  EXPECT_EQ(vexdb_next_result(h.h), -1);
}

TEST(ProtocolResults, ErrorPackets) {
  // An error packet is 0xFF, a two-byte code, then "#" with five characters of state, then the
  // text. The three-byte packet carries code 0x0410 = 1040 but nothing after it and is reported as
  // an unknown error. "#42" has two of the five state characters. Without the 4.1 protocol the
  // marker is ordinary text, and a message of 600 characters is kept to 511.
  struct {
    const char *name;
    uint32_t caps;
    std::string packet;
    unsigned error;
    const char *sqlstate;
    std::string message;
  } cases[] = {
      {"server error", MODERN_CAPS, err(1146, "42S02", "no table"), 1146, "42S02", "no table"},
      {"three bytes", MODERN_CAPS, std::string("\xFF\x10\x04", 3), CR_UNKNOWN_ERROR, "HY000",
       "Unknown VexDB error"},
      {"long message is cut", MODERN_CAPS, err(1064, "42000", std::string(600, 'm')), 1064,
       "42000", std::string(511, 'm')},
      {"marker without its state", MODERN_CAPS, "\xFF" + le(1064, 2) + "#42", CR_MALFORMED_PACKET,
       "HY000", "Malformed packet"},
      {"old protocol keeps the marker", MODERN_CAPS & ~CAPS_PROTOCOL_41,
       "\xFF" + le(1064, 2) + "#42000oops", 1064, "HY000", "#42000oops"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p;
    p.login(c.caps).command().send(c.packet);
    p.start();
    Handle h;
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    EXPECT_NE(vexdb_query(h.h, "SELECT 1"), 0);
    EXPECT_EQ(vexdb_errno(h.h), c.error);
    EXPECT_STREQ(vexdb_sqlstate(h.h), c.sqlstate);
    EXPECT_EQ(vexdb_error(h.h), c.message);
    EXPECT_NE(h->net.vio, nullptr) << "an error packet keeps the connection";
  }
}

// OK packet with a session-state block.
std::string ok_with_state(const std::string &entries) {
  // Status 0x4002 is autocommit plus 0x4000, which announces the state block. The empty info
  // string has to be written all the same, because the block comes after it.
  return std::string(1, '\0') + lenenc(0) + lenenc(0) + le(0x4002, 2) + le(0, 2) +
         lenstr("") + lenstr(entries);
}

TEST(ProtocolResults, SessionStateOfTheLastOkPacket) {
  const uint32_t caps = MODERN_CAPS | CAPS_SESSION_TRACK;
  // An entry is a type, then a length, then data with lengths of its own: the schema entry is the
  // bytes 01 02 01 'x'. A system variable, type 0, packs its name and its value into one such
  // entry.
  const std::string schema = lenenc(1) + lenstr(lenstr("x"));
  const std::string charset =
      lenenc(0) + lenstr(lenstr("character_set_client") + lenstr("utf8"));
  // A type the client does not know must be skipped by means of its outer length, without failing
  // the packet.
  const std::string unknown = lenenc(9) + lenstr("ignored");
  ScriptedPeer p;
  p.login(caps).command().send(ok_with_state(schema + charset + unknown));
  p.command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_query(h.h, "USE x"), 0) << vexdb_error(h.h);
  // The entries do more than fill lists: they update the handle's current database and its
  // character set, without another command being sent.
  EXPECT_STREQ(h->db, "x");
  EXPECT_STREQ(vexdb_character_set_name(h.h), "utf8");
  const char *data = nullptr;
  size_t length = 0;
  ASSERT_EQ(vexdb_session_track_get_first(h.h, SESSION_TRACK_SCHEMA, &data, &length), 0);
  EXPECT_EQ(std::string(data, length), "x");
  EXPECT_EQ(vexdb_session_track_get_next(h.h, SESSION_TRACK_SCHEMA, &data, &length), 1);
  ASSERT_EQ(vexdb_session_track_get_first(h.h, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length),
            0);
  EXPECT_EQ(std::string(data, length), "character_set_client");
  // System variables come back as a flat sequence in which each name is followed by its value, so
  // a caller takes two items per variable.
  ASSERT_EQ(vexdb_session_track_get_next(h.h, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length),
            0);
  EXPECT_EQ(std::string(data, length), "utf8");
  // Type 6 is outside the known range. The outputs still hold the previous item, so the null and 0
  // checked next prove that a failed call clears them.
  EXPECT_EQ(vexdb_session_track_get_first(h.h, static_cast<enum_session_state_type>(6), &data,
                                          &length),
            1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);

  ASSERT_EQ(vexdb_query(h.h, "DO 1"), 0);
  EXPECT_EQ(vexdb_session_track_get_first(h.h, SESSION_TRACK_SCHEMA, &data, &length), 1)
      << "the lists describe the last OK packet only";
}

TEST(ProtocolResults, EscapingFollowsTheServersBackslashMode) {
  ScriptedPeer p;
  // 0x0202 is autocommit plus 0x0200, the flag for NO_BACKSLASH_ESCAPES. The client learns the
  // mode from this status and does not parse the SQL text it sends.
  p.login().command().send(ok(0, 0, 0x0202)).command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  const std::string text = "it's a \\ path";
  // Escaping can double every byte and adds a terminator: 13 characters need up to 27 bytes, well
  // within 64.
  char out[64];
  unsigned long n = vexdb_real_escape_string(h.h, out, text.data(), text.size());
  EXPECT_EQ(std::string(out, n), "it\\'s a \\\\ path");
  n = vexdb_real_escape_string_quote(h.h, out, text.data(), text.size(), '`');
  EXPECT_EQ(std::string(out, n), "it's a \\ path") << "backticks only double backticks";

  ASSERT_EQ(vexdb_query(h.h, "SET sql_mode='NO_BACKSLASH_ESCAPES'"), 0);
  // Without backslash escapes the chosen quote is doubled and the backslash passes through
  // unchanged.
  n = vexdb_real_escape_string_quote(h.h, out, text.data(), text.size(), '\'');
  EXPECT_EQ(std::string(out, n), "it''s a \\ path");
  // This call is not told which quote surrounds the value, so it cannot escape correctly in this
  // mode and refuses. The failure value is the largest unsigned long and must be checked before it
  // is used as a length.
  EXPECT_EQ(vexdb_real_escape_string(h.h, out, text.data(), text.size()), ~0UL);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_INSECURE_API_ERR));
  EXPECT_STREQ(vexdb_error(h.h),
               "Insecure API function call: 'vexdb_real_escape_string' Use instead: "
               "'vexdb_real_escape_string_quote'");

  // Two digits per byte and a terminator, so the output needs 2 * 3 + 1 = 7 bytes. The length is
  // passed because the input starts with a NUL.
  n = vexdb_hex_string(out, "\x00\xAB\x7F", 3);
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(out, "00AB7F");
  // This variant takes no handle, so it uses backslashes even though the connection above is now
  // in the other mode.
  n = vexdb_escape_string(out, "a'\n", 3);
  EXPECT_EQ(std::string(out, n), "a\\'\\n");
}

TEST(ProtocolResults, ListingPatternsAreQuotedAndCut) {
  // The statement is cut at 250 bytes, of which "show tables like '" uses 18. That leaves 232 for
  // the pattern, and "%'" is then added to a pattern that was cut. In the last case 18 + 231 = 249
  // leaves one byte, too little for a two-byte character, so that character is dropped whole.
  struct {
    const char *name;
    std::string pattern;
    std::string sent;
    const char *charset;
  } cases[] = {
      {"no pattern", "", "show tables", nullptr},
      {"quote and backslash", "a'b\\c", "show tables like 'a\\'b\\\\c'", nullptr},
      {"too long", std::string(300, 'x'),
       "show tables like '" + std::string(250 - 18, 'x') + "%'", nullptr},
      // A character whose trail byte is a backslash is copied whole; a lead
      // byte without its character is escaped so that it cannot take the
      // backslash before the quote as its own trail byte.
      {"sjis character ending in a backslash", "\x95\\'",
       "show tables like '\x95\\\\''", "sjis"},
      {"sjis lone lead byte before a quote", "\x95'",
       "show tables like '\\\x95\\''", "sjis"},
      {"a character is never cut at the limit", std::string(231, 'x') + "\x95\\",
       "show tables like '" + std::string(231, 'x') + "%'", "sjis"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p;
    p.login().command();
    send_all(p, result_set({"Tables_in_db"}, {}));
    p.start();
    Handle h;
    if (c.charset != nullptr) {
      // Set before connecting, because the client escapes by the connection's character set and
      // has to know which bytes belong together.
      ASSERT_EQ(vexdb_options(h.h, VEXDB_SET_CHARSET_NAME, c.charset), 0);
    }
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    VEXDB_RES *res = vexdb_list_tables(h.h, c.pattern.c_str());
    ASSERT_NE(res, nullptr) << vexdb_error(h.h);
    EXPECT_EQ(vexdb_num_rows(res), 0u);
    vexdb_free_result(res);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    EXPECT_EQ(p.received().at(1), "\x03" + c.sent);
  }
}

TEST(ProtocolResults, SmallCommandsSendTheirBytes) {
  // The first byte is the command number and the rest its arguments. Refresh sends one byte, so
  // 0x102 becomes 0x02; kill sends the id with the low byte first, 04 03 02 01. Commands without a
  // number of their own here go out as SQL text after 0x03. The server option needs an explicit
  // length because it ends in a NUL.
  struct {
    const char *name;
    int (*call)(VEXDB *);
    std::string sent;
  } cases[] = {
      {"select_db", [](VEXDB *h) { return vexdb_select_db(h, "shop"); }, "\x02shop"},
      {"refresh", [](VEXDB *h) { return vexdb_refresh(h, 0x102); }, "\x07\x02"},
      {"ping", [](VEXDB *h) { return vexdb_ping(h); }, "\x0E"},
      {"kill", [](VEXDB *h) { return vexdb_kill(h, 0x01020304); }, "\x0C\x04\x03\x02\x01"},
      {"server option",
       [](VEXDB *h) { return vexdb_set_server_option(h, VEXDB_OPTION_MULTI_STATEMENTS_OFF); },
       std::string("\x1B\x01\x00", 3)},
      {"debug", [](VEXDB *h) { return vexdb_dump_debug_info(h); }, "\x0D"},
      {"autocommit", [](VEXDB *h) { return static_cast<int>(vexdb_autocommit(h, 0)); },
       "\x03set autocommit=0"},
      {"commit", [](VEXDB *h) { return static_cast<int>(vexdb_commit(h)); }, "\x03" "commit"},
      {"rollback", [](VEXDB *h) { return static_cast<int>(vexdb_rollback(h)); },
       "\x03rollback"},
      {"shutdown of a newer server", [](VEXDB *h) { return vexdb_shutdown(h, 0); },
       "\x03shutdown"},
      {"reset", [](VEXDB *h) { return vexdb_reset_connection(h); }, "\x1F"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer p;
    p.login().command().send(ok());
    p.start();
    Handle h;
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    EXPECT_EQ(c.call(h.h), 0) << vexdb_error(h.h);
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    // Entry 0 is the login reply, so entry 1 is the command under test.
    EXPECT_EQ(p.received().at(1), c.sent);
  }
}

TEST(ProtocolResults, FieldListCarriesDefaultValues) {
  ScriptedPeer p;
  // A field list has no leading column count: definitions follow one another until the end packet.
  // The first has a default value appended, the second ends without one.
  p.login().command().send(column("id", 3) + lenstr("0")).send(column("note")).send(eof_ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  VEXDB_RES *res = vexdb_list_fields(h.h, "t", "n%");
  ASSERT_NE(res, nullptr) << vexdb_error(h.h);
  ASSERT_EQ(vexdb_num_fields(res), 2u);
  EXPECT_EQ(vexdb_fetch_row(res), nullptr) << "columns and no rows";
  VEXDB_FIELD *id = vexdb_fetch_field(res);
  EXPECT_STREQ(id->name, "id");
  EXPECT_STREQ(id->def, "0");
  EXPECT_EQ(id->def_length, 1u);
  EXPECT_TRUE(id->flags & FIELD_IS_NUMERIC);
  VEXDB_FIELD *note = vexdb_fetch_field(res);
  // The fetch call advances through the columns, so the second call gives the second definition
  // and the third, below, gives null.
  EXPECT_STREQ(note->name, "note");
  EXPECT_EQ(note->def, nullptr) << "a definition without the optional default";
  EXPECT_EQ(vexdb_fetch_field(res), nullptr);
  vexdb_free_result(res);
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  // The command byte 0x04, the table name with its terminator, then the pattern without one. The
  // explicit length 5 keeps the embedded NUL in the expected string.
  EXPECT_EQ(p.received().at(1), std::string("\x04t\0n%", 5));
}

TEST(ProtocolResults, CharacterSetChangeSendsSetNames) {
  ScriptedPeer p;
  p.login().command().send(ok());
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_EQ(vexdb_set_character_set(h.h, "utf8"), 0) << vexdb_error(h.h);
  EXPECT_STREQ(vexdb_character_set_name(h.h), "utf8");
  // The peer is scripted to answer a single command, so this refusal has to come from the client
  // itself.
  EXPECT_EQ(vexdb_set_character_set(h.h, "nosuch"), CR_CANT_READ_CHARSET);
  // A search restricted to position 0 works as a prefix test. The directory that follows in the
  // message depends on the installation and is left out.
  EXPECT_EQ(std::string(vexdb_error(h.h)).rfind("Can't initialize character set nosuch (path: ", 0),
            0u)
      << vexdb_error(h.h);
  EXPECT_STREQ(vexdb_character_set_name(h.h), "utf8") << "an unknown name changes nothing";
  vexdb_close(h.h);
  h.h = nullptr;
  p.join();
  EXPECT_EQ(p.received().at(1), "\x03SET NAMES utf8");
}

TEST(ProtocolResults, StatisticsKillRangeAndServerVersion) {
  ScriptedPeer p;
  // Three replies for three vexdb_stat() calls: a text, an OK packet and an empty packet. The kill
  // call has no step here because it must be refused first.
  p.login().command().send("Uptime: 5").command().send(ok()).command().send("");
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  // The command carries the id in four bytes, so 2^32 = 4294967296 does not fit. The expression
  // needs an unsigned long of 64 bits. The code comes back as the return value while the handle's
  // error number stays 0.
  EXPECT_EQ(vexdb_kill(h.h, 1UL << 32), CR_INVALID_CONN_HANDLE);
  EXPECT_EQ(vexdb_errno(h.h), 0u) << "refused without contacting the server";
  EXPECT_STREQ(vexdb_stat(h.h), "Uptime: 5");
  // vexdb_stat() returns the error text in place of the status, so a caller has to check
  // vexdb_errno() to tell the two apart.
  EXPECT_STREQ(vexdb_stat(h.h), "Wrong host info") << "a reply without text";
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_WRONG_HOST_INFO));
  // An empty packet is a lost connection for the reader.
  EXPECT_STREQ(vexdb_stat(h.h), "Lost connection to VexDB server during query");

  // The number is major * 10000 + minor * 100 + patch: 5.7.32 gives 50000 + 700 + 32 = 50732. A
  // suffix is ignored and missing parts count as 0.
  struct {
    const char *version;
    unsigned long number;
  } versions[] = {{"5.7.32-log", 50732}, {"8.0.4", 80004}, {"10", 100000}};
  for (const auto &v : versions) {
    // Borrows a literal that the handle does not own; the pointer is set to null after the loop,
    // before the handle is closed.
    h->server_version = const_cast<char *>(v.version);
    EXPECT_EQ(vexdb_get_server_version(h.h), v.number) << v.version;
  }
  h->server_version = nullptr;
  EXPECT_EQ(vexdb_get_server_version(h.h), 0u);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_COMMANDS_OUT_OF_SYNC));
}

// A reply that breaks the protocol.  Each must end the statement with a
// client error; the sanitizer build checks that nothing is read past the
// packet on the way.
struct MalformedCase {
  // Used as part of the test's name and also by malformed_params() to pick out the two cases whose
  // error depends on the reading mode.
  const char *name;
  std::vector<std::string> reply;  // after the query; empty: close at once
  unsigned error;
  bool close_after = false;
};

// The second element of the pair selects the reading mode: true stores the result, false reads it
// row by row.
class Malformed : public ::testing::TestWithParam<std::tuple<MalformedCase, bool>> {};

TEST_P(Malformed, EndsInAClientError) {
  const auto &[c, buffered] = GetParam();
  ScriptedPeer p;
  p.login().command();
  send_all(p, c.reply);
  // Without this step the peer leaves the connection open, so the client must find the fault in
  // the bytes themselves and not through a hang-up.
  if (c.close_after) p.step([](Connection &conn) { conn.close(); });
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  // The fault may show in the query, when the result is taken or while rows are read, so the test
  // goes as far as it can and checks the error once at the end. Freeing the result must not erase
  // it.
  bool failed = vexdb_query(h.h, "SELECT a FROM t") != 0;
  if (!failed) {
    VEXDB_RES *res = take_result(h.h, buffered);
    if (res != nullptr) {
      all_rows(res);
      vexdb_free_result(res);
    }
  }
  EXPECT_EQ(vexdb_errno(h.h), c.error) << vexdb_error(h.h);
  EXPECT_STREQ(vexdb_sqlstate(h.h), "HY000");
}

// A correct length followed by that many zero bytes. The fixed part of a column definition is 12
// bytes, so a block of 11 is consistent in itself but one byte short.
std::string block_of(size_t n) { return lenenc(n) + std::string(n, '\0'); }

// The faults are promises the packet does not keep. In the first, 0xFC announces a two-byte length
// of 0xFFFF = 65535 with two bytes of data behind it. In the second, 0xFD needs three length bytes
// and has one. A count of 2 followed by a single definition makes the reader find the end packet
// where a column is due.
const MalformedCase malformed_cases[] = {
    {"value_past_the_packet",
     {lenenc(1), column("a"), std::string("\xFC\xFF\xFF\x41\x41", 5), eof_ok()},
     0,  // the row reader and the storing reader differ; see below
     false},
    {"length_prefix_cut", {lenenc(1), column("a"), std::string("\xFD\x01", 2), eof_ok()}, 0},
    {"eleven_byte_column_block",
     {lenenc(1),
      lenstr("def") + lenstr("db") + lenstr("t") + lenstr("t") + lenstr("a") + lenstr("a") +
          block_of(11),
      eof_ok()},
     CR_MALFORMED_PACKET},
    {"too_few_column_definitions", {lenenc(2), column("a"), eof_ok()}, CR_MALFORMED_PACKET},
    {"column_count_cut", {std::string("\xFC\x01", 2)}, CR_MALFORMED_PACKET},
    {"ok_info_past_the_packet",
     {std::string(1, '\0') + lenenc(0) + lenenc(0) + le(2, 2) + le(0, 2) + "\xFC\xFF\x00" "ab"},
     CR_MALFORMED_PACKET},
    {"ok_without_insert_id", {std::string("\x00\x05", 2)}, CR_MALFORMED_PACKET},
    {"end_of_rows_cut", {lenenc(1), column("a"), std::string("\xFE\xFC\x01", 3)},
     CR_MALFORMED_PACKET},
    {"closed_before_the_reply", {}, CR_SERVER_LOST, true},
    {"closed_after_column_count", {lenenc(3)}, CR_SERVER_LOST, true},
    {"closed_in_the_rows", {lenenc(1), column("a")}, CR_SERVER_LOST, true},
    {"empty_packet", {""}, CR_SERVER_LOST},
};

std::vector<std::tuple<MalformedCase, bool>> malformed_params() {
  std::vector<std::tuple<MalformedCase, bool>> params;
  for (MalformedCase c : malformed_cases) {
    for (bool buffered : {true, false}) {
      MalformedCase m = c;
      // A bad row is reported as a malformed packet when it is stored but as an unknown error when
      // it is fetched singly. The match is by name: after a rename the table's 0 would stay as the
      // expected error and the test would fail.
      if (std::string(m.name) == "value_past_the_packet" ||
          std::string(m.name) == "length_prefix_cut")
        m.error = buffered ? CR_MALFORMED_PACKET : CR_UNKNOWN_ERROR;
      params.emplace_back(m, buffered);
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, Malformed, ::testing::ValuesIn(malformed_params()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_stored" : "_row_by_row");
                         });

TEST(ProtocolResults, HeaderAnnouncingMoreThanArrives) {
  ScriptedPeer p;
  p.login().command().step([](Connection &c) {
    // The header promises 0xFFFFFE = 16777214 bytes with sequence number 1, and 16 arrive before
    // the close. The length is below 0xFFFFFF, so no continuation packet is involved and the
    // client is left waiting for the rest.
    c.send_raw(le(0xFFFFFE, 3) + std::string(1, '\x01') + std::string(16, '\0'));
    c.close();
  });
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_NE(vexdb_query(h.h, "SELECT 1"), 0);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
  EXPECT_EQ(h->net.vio, nullptr);
}

TEST(ProtocolResults, WrongSequenceNumberIsALostConnection) {
  ScriptedPeer p;
  p.login().command().step([](Connection &c) { c.send_raw(le(1, 3) + "\x07" + "\x00"); });
  p.start();
  Handle h;
  ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
  EXPECT_NE(vexdb_query(h.h, "SELECT 1"), 0);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
}

TEST(ProtocolResults, LocalFileRequestsAreDeclinedOrRefused) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "local files allowed" : "local files off");
    ScriptedPeer p;
    // A reply starting with 0xFB asks the client to send the named file. The server chooses that
    // name: here it is not the 'x' of the statement.
    p.login().command().send("\xFB/etc/passwd");
    // When the option is on, the client answers with one empty packet. The peer has to read it
    // before sending the error, which then ends the statement.
    if (allowed) p.read().send(err(1148, "42000", "no data"));
    p.start();
    Handle h;
    unsigned on = allowed ? 1 : 0;
    vexdb_options(h.h, VEXDB_OPT_LOCAL_INFILE, &on);
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    EXPECT_NE(vexdb_query(h.h, "LOAD DATA LOCAL INFILE 'x' INTO TABLE t"), 0);
    // With the option on, the server's own error is passed through. With it off, the request
    // counts as a malformed packet and nothing is sent back.
    EXPECT_EQ(vexdb_errno(h.h), allowed ? 1148u : static_cast<unsigned>(CR_MALFORMED_PACKET));
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    // The client never sends a file: only an empty packet.
    if (allowed) {
      EXPECT_EQ(p.received().at(2), "");
    }
  }
}

TEST(ProtocolResults, ServerThatStopsAnsweringTimesOut) {
  for (bool in_rows : {false, true}) {
    SCOPED_TRACE(in_rows ? "in the rows" : "before the reply");
    ScriptedPeer p;
    p.login().command();
    // One column and its definition are enough for the query to succeed, so the silence is met by
    // the first fetch instead.
    if (in_rows) p.send(lenenc(1)).send(column("a"));
    // The peer says nothing more and keeps the connection open until the
    // client hangs up: without the read limit the client would wait for
    // the peer's own 10-second limit to close it.
    p.start();
    Handle h;
    unsigned timeout = 1;
    vexdb_options(h.h, VEXDB_OPT_READ_TIMEOUT, &timeout);
    ASSERT_NE(connect_to(h.h, p), nullptr) << vexdb_error(h.h);
    // The option is given in seconds and kept in milliseconds, so 1 becomes 1000.
    EXPECT_EQ(h->net.vio->read_timeout, 1000);
    bool failed = vexdb_query(h.h, "SELECT a FROM t") != 0;
    if (!failed) {
      // Read row by row on purpose: storing would wait for the missing rows inside that call and
      // return no result to fetch from.
      VEXDB_RES *res = vexdb_use_result(h.h);
      ASSERT_NE(res, nullptr);
      EXPECT_EQ(vexdb_fetch_row(res), nullptr);
      vexdb_free_result(res);
    }
    EXPECT_EQ(failed, !in_rows);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_SERVER_LOST));
    EXPECT_STREQ(vexdb_error(h.h), "Lost connection to VexDB server during query");
    vexdb_close(h.h);
    h.h = nullptr;
    p.join();
    EXPECT_TRUE(p.client_hung_up()) << "the read limit ended the wait, not the peer";
  }
}

#ifndef NDEBUG
// The test build keeps the invariant checks: a caller asking for a row of no
// columns is stopped before the reader writes behind a value that is not
// there.
TEST(ProtocolResultsDeathTest, RowReaderRefusesZeroColumns) {
  // A zeroed handle without a connection is enough, because the check stops the call before it
  // needs either the handle or the arrays.
  VEXDB handle{};
  char *row[1];
  unsigned long lengths[1];
  // The call runs in a child process, so the abort does not end the test run, and the text is
  // matched against what the child writes to standard error.
  EXPECT_DEATH(read_one_row(&handle, 0, row, lengths), "assertion failed: columns > 0");
}
#endif

}  // namespace
