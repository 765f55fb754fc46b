/*
  Tests of the row path on helper threads: for random rows of every value
  class, in each output form, with batches and net buffer lengths small
  enough that batches and statements end everywhere, the pipeline writes
  the bytes of the serial row path; a row that does not decode stops the
  rows there; and XML's writer of unclean text matches the stream writer.
*/
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dump_row_pipeline.h"
#include "dump_row_text.h"
#include "dump_row_xml.h"
#include "dump_test_support.h"
#include "dump_xml.h"
#include "vexdb_errmsg.h"

namespace {

// A row as the server sends it, and the same row decoded.
struct WireRow {
  std::string packet;
  std::vector<std::string> values;  // the values, "" for NULL
  std::vector<bool> nulls;
};

// Writes a length as the protocol puts it before a string: one byte up to 250, otherwise 0xFC and
// two bytes, low byte first, so 300 (0x012C) becomes FC 2C 01. Lengths must fit two bytes;
// random_rows goes up to 599.
void put_length(std::string *packet, size_t length) {
  if (length < 251) {
    packet->push_back(static_cast<char>(length));
  } else {
    packet->push_back(static_cast<char>(0xFC));
    packet->push_back(static_cast<char>(length & 0xFF));
    packet->push_back(static_cast<char>(length >> 8));
  }
}

// Random values: numbers, text with the bytes escaping looks at, binary,
// empty and NULL values, some longer than a one-byte length.
std::vector<WireRow> random_rows(std::mt19937 *rng, size_t count,
                                 const std::vector<dump_value_class> &classes) {
  // The explicit count of 10 keeps the leading NUL, which would otherwise end the literal at once.
  // Bytes are drawn from this string one at a time, so the multi-byte characters at its end are
  // mostly taken apart and the text is often not valid UTF-8.
  const std::string specials = std::string("\0\n\r\\'\"\x1a&<>", 10) + "\xc3\xa9\xe2\x80\x94\xff";
  std::vector<WireRow> rows(count);
  for (WireRow &row : rows) {
    for (dump_value_class value_class : classes) {
      std::string value;
      const bool null = (*rng)() % 9 == 0;
      if (!null) {
        // About one value in seven has 200 to 599 bytes, on both sides of 251, where the length
        // prefix changes form; the others have 0 to 29, so number columns get empty values too.
        size_t length = (*rng)() % 7 == 0 ? 200 + (*rng)() % 400 : (*rng)() % 30;
        for (size_t i = 0; i < length; i++) {
          if (value_class == VALUE_NUMBER || value_class == VALUE_OLD_DECIMAL)
            value.push_back(static_cast<char>('0' + (*rng)() % 10));
          else if ((*rng)() % 4 == 0)
            value.push_back(specials[(*rng)() % specials.size()]);
          else
            value.push_back(static_cast<char>('a' + (*rng)() % 26));
        }
      }
      row.values.push_back(value);
      row.nulls.push_back(null);
      // The byte 0xFB alone stands for NULL, which is why one-byte lengths end at 250. The entry
      // in values is "" for NULL and for an empty value alike, so only nulls tells them apart.
      if (null) {
        row.packet.push_back(static_cast<char>(0xFB));
      } else {
        put_length(&row.packet, value.size());
        row.packet += value;
      }
    }
  }
  return rows;
}

// Both paths work from one table description kept here. layout_ points into classes_, fields_ into
// names_, and tags_ is built from fields_, so these vectors must not be resized once SetUp has
// run.
class RowPipelineTest : public ConnectedDumpTest {
 protected:
  void SetUp() override {
    ConnectedDumpTest::SetUp();
    vexdb_connection.charset = &zq_charset_utf8mb4_general_ci;
    init_dynamic_string(&prefix_, "INSERT INTO `t` VALUES ", 64, 64);
    layout_ = {classes_.data(), static_cast<unsigned>(classes_.size()), {}, false};
    zq_escaper_init(&layout_.escaper, &zq_charset_utf8mb4_general_ci, 0);
    fields_.resize(classes_.size());
    // All names exist before the loop takes their data(): growing the vector afterwards could move
    // short strings, whose bytes may lie inside the string object, and leave the field names
    // dangling.
    names_.resize(classes_.size());
    for (size_t i = 0; i < classes_.size(); i++) {
      names_[i] = "c" + std::to_string(i);
      fields_[i].name = names_[i].data();
    }
    tags_.emplace(fields_.data(), static_cast<unsigned>(fields_.size()));
  }
  void TearDown() override {
    dynstr_free(&prefix_);
    ConnectedDumpTest::TearDown();
  }

  // Needs SetUp to have filled tags_. The result points into the fixture and must not outlive it.
  ROW_FORMAT format(ROW_FORMAT::form kind) {
    return {kind, &layout_, &prefix_, &*tags_, true};
  }

  // The rows as the serial row path writes them.
  std::string serial(ROW_FORMAT::form kind, const std::vector<WireRow> &rows, size_t limit) {
    CapturedStream out;
    ROW_OUTPUT output;
    row_output_open(&output, out.file());
    INSERT_BATCH batch;
    start_insert_batch(&batch, limit, prefix_.length);
    for (const WireRow &wire : rows) {
      std::vector<char *> values;
      std::vector<unsigned long> lengths;
      for (size_t i = 0; i < wire.values.size(); i++) {
        values.push_back(wire.nulls[i] ? nullptr : const_cast<char *>(wire.values[i].c_str()));
        lengths.push_back(wire.values[i].size());
      }
      if (kind == ROW_FORMAT::EXTENDED_INSERT) {
        add_row_to_batch(&batch, &output, &prefix_, &layout_, values.data(), lengths.data());
      } else if (kind == ROW_FORMAT::ONE_INSERT_PER_ROW) {
        add_row_statement(&output, &prefix_, &layout_, values.data(), lengths.data());
      } else {
        // The room is reserved from the value lengths before the row is rendered; commit then gets
        // the end pointer that put_xml_row returns, so only the bytes really written count.
        char *to = row_output_reserve(&output, xml_row_room(&layout_, *tags_, lengths.data()));
        row_output_commit(&output,
                          put_xml_row(to, &layout_, *tags_, true, values.data(), lengths.data()));
      }
    }
    // Runs for every form, although only EXTENDED_INSERT has put rows into the batch. It has to
    // come before the close because it still writes to the output.
    end_insert_batch(&batch, &output);
    row_output_close(&output);
    return out.text();
  }

  // The same rows through the pipeline; *rows_written and *row_error as
  // finish gives them, *helpers as the pipeline counts them.
  std::string pipelined(ROW_FORMAT::form kind, const std::vector<std::string> &packets,
                        size_t limit, unsigned threads, size_t batch_bytes, size_t batch_rows,
                        unsigned long *rows_written = nullptr, unsigned *row_error = nullptr,
                        unsigned *helpers = nullptr) {
    CapturedStream out;
    ROW_OUTPUT output;
    row_output_open(&output, out.file());
    INSERT_BATCH batch;
    start_insert_batch(&batch, limit, prefix_.length);
    unsigned error;
    unsigned long rows;
    {
      // The inner block destroys the pipeline before the batch is ended and the output closed,
      // since the pipeline was given pointers to both. The helper count has to be read inside it.
      RowPipeline pipeline(format(kind), &output, &batch, threads, batch_bytes, batch_rows);
      for (const std::string &packet : packets)
        pipeline.add(reinterpret_cast<const unsigned char *>(packet.data()), packet.size());
      rows = pipeline.finish(&error);
      if (helpers) *helpers = pipeline.helpers();
    }
    end_insert_batch(&batch, &output);
    row_output_close(&output);
    if (rows_written) *rows_written = rows;
    if (row_error) *row_error = error;
    return out.text();
  }

  // The skipped column still has a value in each packet, so the pipeline must step over it without
  // writing it.
  std::vector<dump_value_class> classes_ = {VALUE_NUMBER, VALUE_TEXT,        VALUE_SKIPPED,
                                            VALUE_BINARY, VALUE_OLD_DECIMAL, VALUE_TEXT};
  ROW_LAYOUT layout_;
  DYNAMIC_STRING prefix_;
  std::vector<VEXDB_FIELD> fields_;
  std::vector<std::string> names_;
  std::optional<XmlFieldTags> tags_;
};

std::vector<std::string> packets_of(const std::vector<WireRow> &rows) {
  std::vector<std::string> packets;
  for (const WireRow &row : rows) packets.push_back(row.packet);
  return packets;
}

TEST_F(RowPipelineTest, WritesTheSerialBytesInEveryForm) {
  std::mt19937 rng(14);
  const std::vector<WireRow> rows = random_rows(&rng, 3000, classes_);
  const std::vector<std::string> packets = packets_of(rows);
  struct {
    unsigned threads;
    size_t batch_bytes, batch_rows, limit;
  } settings[] = {
      {0, ROW_BATCH_BYTES, ROW_BATCH_ROWS, 1024 * 1024},  // one batch, rendered by the caller
      {0, 700, 5, 300},                                   // the caller renders every batch
      {1, 4096, 64, 2000},
      {3, 300, 3, 250},  // rows longer than a batch, statements of one row
      {4, 65536, 1000, 16384},
  };
  for (ROW_FORMAT::form kind :
       {ROW_FORMAT::EXTENDED_INSERT, ROW_FORMAT::ONE_INSERT_PER_ROW, ROW_FORMAT::XML}) {
    for (const auto &s : settings) {
      // The expected text depends on the limit, which decides where an extended INSERT ends, but
      // not on the threads or batch sizes.
      const std::string expected = serial(kind, rows, s.limit);
      unsigned long written;
      unsigned error, helpers;
      EXPECT_EQ(pipelined(kind, packets, s.limit, s.threads, s.batch_bytes, s.batch_rows,
                          &written, &error, &helpers),
                expected)
          << "form " << kind << ", " << s.threads << " threads, batches of " << s.batch_bytes
          << " bytes";
      EXPECT_EQ(written, rows.size());
      EXPECT_EQ(error, 0U);
      // No more than asked for, also after a pipeline that asked for more
      // (the helpers made for it keep running).
      EXPECT_LE(helpers, s.threads) << "form " << kind;
    }
  }
  // No rows: nothing at all.
  EXPECT_EQ(pipelined(ROW_FORMAT::EXTENDED_INSERT, {}, 1000, 2, 100, 2), "");
}

TEST_F(RowPipelineTest, ARowThatDoesNotDecodeEndsTheRowsThere) {
  std::mt19937 rng(15);
  const std::vector<WireRow> rows = random_rows(&rng, 400, classes_);
  // The first literal is split because \x05ab would be read as one hex escape. That packet
  // announces 5 bytes and holds 2, the second adds a seventh value to a good row of six, and the
  // third ends after one value.
  struct {
    const char *name;
    std::string packet;
    unsigned error;
  } bad[] = {
      {"a length past the packet", std::string("\x05" "ab", 3), CR_UNKNOWN_ERROR},
      {"a value too many", rows[0].packet + std::string("\x01" "x", 2), CR_MALFORMED_PACKET},
      {"a value short", std::string("\x01" "1", 2), CR_UNKNOWN_ERROR},
  };
  for (const auto &b : bad) {
    for (size_t at : {size_t{0}, size_t{137}, size_t{399}}) {
      std::vector<std::string> packets = packets_of(rows);
      packets.insert(packets.begin() + static_cast<long>(at), b.packet);
      // Good rows follow the bad packet at all three positions, one of them even at 399, so
      // comparing with only the rows before it shows that the later ones are dropped.
      const std::vector<WireRow> before(rows.begin(), rows.begin() + static_cast<long>(at));
      for (unsigned threads : {0U, 2U}) {
        unsigned long written;
        unsigned error;
        EXPECT_EQ(pipelined(ROW_FORMAT::EXTENDED_INSERT, packets, 500, threads, 1000, 16,
                            &written, &error),
                  serial(ROW_FORMAT::EXTENDED_INSERT, before, 500))
            << b.name << " at row " << at;
        // The bad row itself is not counted: with the bad packet at index 137, rows 0 to 136 are
        // written.
        EXPECT_EQ(written, at) << b.name;
        EXPECT_EQ(error, b.error) << b.name;
      }
    }
  }
}

TEST(XmlReplacedTextTest, MatchesTheStreamWriter) {
  reset_dump_settings();
  default_charset = const_cast<char *>("utf8mb4");
  std::mt19937 rng(16);
  // The NUL is built by count because the literal "\0" would give an empty string. Joined at
  // random, the lone lead byte \xc3 and the other pieces also form broken sequences that no single
  // piece contains.
  const std::string pieces[] = {"&", "<", ">", "\"", "'", "\r", "\n", "\t", " ", std::string(1, '\0'),
                                "\x01", "\x7f", "\xc3\xa9", "\xed\xa0\x80", "\xef\xbf\xbe",
                                "\xf0\x9f\x98\x80", "\xc3", "\xff", "plain"};
  for (int round = 0; round < 500; round++) {
    std::string text;
    for (int i = rng() % 12; i > 0; i--) text += pieces[rng() % std::size(pieces)];
    CapturedStream out;
    print_quoted_xml(out.file(), text.data(), text.size(), false);
    // The buffer has the largest size the text may need; the end pointer tells how much was used,
    // and the '#' filling behind it is cut off before comparing.
    std::string room(xml_value_room(text.size()), '#');
    char *end = put_xml_replaced(room.data(), text.data(), text.size(), true);
    EXPECT_EQ(room.substr(0, static_cast<size_t>(end - room.data())), out.text()) << round;
  }
}

}  // namespace
