// Definition files: a character-set directory whose "Index.xml" and set
// files add working collations, the flag prefixes, a malformed file, an
// oversized file, a set of one's own whose tables every collation of it
// carries, the rule text built from rule elements, and the scanner's error
// messages.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zq_charset.h"
#include "zq_error.h"

/* A compiled record that the merge test gives a loaded comment. */
extern CHARSET_INFO zq_charset_hp8_bin;
/* A compiled collation whose number a set of one's own claims. */
extern CHARSET_INFO zq_charset_gb18030_unicode_520_ci;

namespace {

std::vector<std::string> *g_messages = nullptr;
void capture(uint, const char *str, zqf) { g_messages->push_back(str); }

template <typename T>
std::string hex_list(const T *table, size_t n) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < n; i++) {
    snprintf(buf, sizeof(buf), "%02X%c", static_cast<uint>(table[i]),
             i % 16 == 15 ? '\n' : ' ');
    s += buf;
  }
  return s;
}

// The byte tables of latin1 as definition elements; upper and lower can
// be left out to make an incomplete definition.
std::string latin1_tables(bool with_case = true) {
  const CHARSET_INFO &l = zq_charset_latin1;
  std::string s = "<ctype><map>" + hex_list(l.ctype, 257) + "</map></ctype>\n";
  if (with_case)
    s += "<lower><map>" + hex_list(l.to_lower, 256) + "</map></lower>\n"
         "<upper><map>" + hex_list(l.to_upper, 256) + "</map></upper>\n";
  return s + "<unicode><map>" + hex_list(l.tab_to_uni, 256) +
         "</map></unicode>\n";
}

std::string latin1_order() {
  return "<map>" + hex_list(zq_charset_latin1.sort_order, 256) + "</map>";
}

// A copy of latin1 under another name, with a case-insensitive and a
// binary collation.
std::string testcs_file() {
  return "<?xml version='1.0' encoding=\"utf-8\"?>\n"
         "<charsets>\n<charset name=\"testcs\">\n" + latin1_tables() +
         "<collation name=\"testcs_general_ci\">\n" + latin1_order() +
         "\n</collation>\n"
         "<collation name=\"testcs_bin\" flag=\"binary\"/>\n"
         "</charset>\n</charsets>\n";
}

// Collations racecs_0_ci ... defined completely in the index, so that only
// their initialisation is left for the first lookup.
constexpr int kRaceCollations = 12;
constexpr uint kRaceFirstNumber = 500;

std::string racecs_block() {
  std::string s = "<charset name=\"racecs\">\n" + latin1_tables();
  for (int i = 0; i < kRaceCollations; i++)
    s += "<collation name=\"racecs_" + std::to_string(i) + "_ci\" id=\"" +
         std::to_string(kRaceFirstNumber + i) + "\">" + latin1_order() +
         "</collation>\n";
  return s + "</charset>\n";
}

const char kIndex[] =
    "<?xml version='1.0' encoding=\"utf-8\"?>\n"
    "<!DOCTYPE charsets SYSTEM \"charsets.dtd\" [ <!ENTITY e \"x\"> ]>\n"
    "<!-- sets for the loader test -->\n"
    "<charsets max-id=\"400\">\n"
    "<charset name=\"testcs\">\n"
    "  <family>Test</family>\n"
    "  <description>Test set</description>\n"
    "  <collation name=\"testcs_general_ci\" id=\"300\"><flag>prim</flag>"
    "</collation>\n"
    "  <collation name=\"testcs_bin\" id=\"301\"><flag>binary</flag>"
    "</collation>\n"
    "</charset>\n"
    "<charset name=\"brokencs\"><collation name=\"brokencs_general_ci\" "
    "id=\"302\" flag=\"primary\"/></charset>\n"
    "<charset name=\"bigcs\"><collation name=\"bigcs_general_ci\" id=\"303\" "
    "flag=\"primary\"/></charset>\n"
    "<charset name=\"utf8\"><collation name=\"utf8_test_ci\" id=\"350\">"
    "<rules><reset>a</reset><p>b</p><p>c</p></rules></collation>"
    "<collation name=\"utf8_zfirst_ci\" id=\"351\">"
    "<rules><reset>z</reset><p>a</p></rules></collation></charset>\n"
    "<charset name=\"halfcs\"><collation name=\"halfcs_general_ci\" "
    "id=\"304\" flag=\"primary\"/></charset>\n"
    "<charset name=\"hugecs\"><collation name=\"hugecs_general_ci\" "
    "id=\"2048\"/><collation name=\"hugecs_bin\"/></charset>\n";

// mixcs_general_ci complete in the index; mixcs_bin only named there, so
// that its lookup reads mixcs.xml, which also redefines mixcs_general_ci
// (with a weight table that makes every byte equal, and then as utf8).
std::string mixcs_block() {
  return "<charset name=\"mixcs\">" + latin1_tables() +
         "<collation name=\"mixcs_general_ci\" id=\"310\">" +
         latin1_order() + "</collation>"
         "<collation name=\"mixcs_bin\" id=\"311\"/></charset>\n";
}

std::string mixcs_file() {
  std::string all_equal;
  for (int i = 0; i < 256; i++) all_equal += "41 ";
  return "<charsets><charset name=\"mixcs\">" + latin1_tables() +
         "<collation name=\"mixcs_bin\" id=\"311\" flag=\"binary\"/>"
         "<collation name=\"mixcs_general_ci\" id=\"310\"><map>" +
         all_equal + "</map></collation></charset>"
         "<charset name=\"utf8\"><collation name=\"mixcs_general_ci\" "
         "id=\"310\"/></charset></charsets>";
}

// A definition for the compiled hp8_bin whose weight table, were it taken,
// would make every byte equal.
std::string hp8_block() {
  std::string all_equal;
  for (int i = 0; i < 256; i++) all_equal += "41 ";
  return "<charset name=\"hp8\"><description>Loaded comment</description>"
         "<collation name=\"hp8_bin\" id=\"72\"><map>" + all_equal +
         "</map></collation></charset>\n";
}

class CharsetDirectoryTest : public ::testing::Test {
 protected:
  static constexpr const char *kFiles[] = {
      "Index.xml",  "testcs.xml", "brokencs.xml",
      "bigcs.xml",  "halfcs.xml", "mixcs.xml"};

  void SetUp() override {
    char tmpl[] = "/tmp/vexdb_charsets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    write("Index.xml", kIndex + racecs_block() + hp8_block() + mixcs_block() +
                           "</charsets>\n");
    write("mixcs.xml", mixcs_file());
    write("halfcs.xml", "<charsets><charset name='halfcs'>" +
                            latin1_tables(false) +
                            "<collation name='halfcs_general_ci'>" +
                            latin1_order() + "</collation></charset></charsets>");
    write("testcs.xml", testcs_file());
    write("brokencs.xml", "<charsets>\n<charset name='brokencs'>\n</charsets>");
    write("bigcs.xml", "<charsets><!--" + std::string(1048577, 'x') +
                           "--></charsets>");
    dir_with_slash_ = dir_ + "/";
    charsets_dir = dir_with_slash_.data();
    free_charsets();
    saved_hook_ = error_handler_hook;
    g_messages = &messages_;
    error_handler_hook = capture;
  }
  void TearDown() override {
    error_handler_hook = saved_hook_;
    g_messages = nullptr;
    charsets_dir = nullptr;
    free_charsets();
    for (const char *f : kFiles)
      unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  void write(const char *name, const std::string &text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  std::string dir_, dir_with_slash_;
  std::vector<std::string> messages_;
  zq_error_hook saved_hook_ = nullptr;
};

TEST_F(CharsetDirectoryTest, LoadedSetWorksAndPrimFlagMarksTheDefault) {
  const CHARSET_INFO *cs = get_charset_by_csname("testcs", CS_STATE_PRIMARY, 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->number, 300u);
  EXPECT_STREQ(cs->name, "testcs_general_ci");
  EXPECT_STREQ(cs->comment, "Test set");
  const uint need = CS_STATE_LOADED | CS_STATE_AVAILABLE | CS_STATE_READY |
                    CS_STATE_PRIMARY;
  EXPECT_EQ(cs->state & need, need);
  EXPECT_EQ(cs->state & CS_STATE_COMPILED, 0u);
  EXPECT_EQ(cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>("abc"), 3,
                                  reinterpret_cast<const uchar *>("ABC  "), 5,
                                  false),
            0);
  // The reverse map is built on first use.
  uchar out;
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x20AC, &out, &out + 1), 1);
  EXPECT_EQ(out, 0x80);

  const CHARSET_INFO *bin = get_charset_by_csname("testcs", CS_STATE_BINSORT, 0);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->number, 301u);
  EXPECT_NE(bin->coll->strnncollsp(bin, reinterpret_cast<const uchar *>("a"), 1,
                                   reinterpret_cast<const uchar *>("A"), 1,
                                   false),
            0);
  EXPECT_EQ(get_charset_by_name("TESTCS_BIN", 0), bin);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CharsetDirectoryTest, MalformedFilePrintsOneParseError) {
  EXPECT_EQ(get_charset_by_name("brokencs_general_ci", 0), nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Error while parsing '" + dir_ +
                              "/brokencs.xml': at line 3 pos 10: '</charsets>' "
                              "unexpected ('</charset>' wanted)\n");
}

TEST_F(CharsetDirectoryTest, OversizedFileIsIgnored) {
  EXPECT_EQ(get_charset(303, 0), nullptr);
  EXPECT_EQ(all_charsets[303]->state & CS_STATE_LOADED, 0u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CharsetDirectoryTest, RulesBecomeTheTailoringText) {
  get_charset(8, 0);
  get_charset_number("latin1", CS_STATE_PRIMARY);
  ASSERT_NE(all_charsets[350], nullptr);
  EXPECT_STREQ(all_charsets[350]->tailoring, " &a<b<c");
  // Without its collation-algorithm base the collation is not usable.
  if (get_charset(192, 0) == nullptr) {
    EXPECT_EQ(get_charset(350, 0), nullptr);
    return;
  }
  // With it, the loaded rules order the collation: a after z.
  const CHARSET_INFO *cs = get_charset_by_name("utf8_zfirst_ci", 0);
  ASSERT_NE(cs, nullptr);
  const uint need = CS_STATE_LOADED | CS_STATE_UNICODE | CS_STATE_AVAILABLE |
                    CS_STATE_READY;
  EXPECT_EQ(cs->state & need, need);
  EXPECT_STREQ(cs->csname, "utf8");
  EXPECT_EQ(cs->mbmaxlen, 3u);
  auto cmp = [](const CHARSET_INFO *c, const char *a, const char *b) {
    return c->coll->strnncollsp(c, reinterpret_cast<const uchar *>(a),
                                strlen(a), reinterpret_cast<const uchar *>(b),
                                strlen(b), false);
  };
  EXPECT_GT(cmp(cs, "a", "b"), 0);
  EXPECT_GT(cmp(cs, "a", "z"), 0);
  EXPECT_LT(cmp(get_charset(192, 0), "a", "b"), 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(CharsetDirectoryTest, MissingDirectoryIsSilent) {
  static char missing[] = "/nonexistent/vexdb/charsets/";
  charsets_dir = missing;
  free_charsets();
  EXPECT_EQ(get_charset_by_name("testcs_general_ci", 0), nullptr);
  EXPECT_EQ(get_charset_by_name("latin1_bin", 0), &zq_charset_latin1_bin);
  EXPECT_TRUE(messages_.empty());
}

// Missing and oversized files give true; only a missing one read with the
// reporting flag says so, through the file functions, naming the file.
TEST_F(CharsetDirectoryTest, ReadingFilesDirectly) {
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  const std::string missing = dir_ + "/nosuch.xml", big = dir_ + "/bigcs.xml";
  EXPECT_TRUE(zq_read_charset_file(&loader, missing.c_str(), 0));
  EXPECT_TRUE(zq_read_charset_file(&loader, big.c_str(), ZQ_REPORT_ERROR));
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(zq_read_charset_file(&loader, missing.c_str(), ZQ_REPORT_ERROR));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(missing), std::string::npos) << messages_[0];
  EXPECT_FALSE(zq_read_charset_file(&loader, (dir_ + "/testcs.xml").c_str(),
                                    ZQ_REPORT_ERROR));
}

// A definition without the case maps is registered but never handed out:
// its set cannot be prepared.
TEST_F(CharsetDirectoryTest, IncompleteDefinitionIsNotUsable) {
  EXPECT_EQ(get_collation_number("halfcs_general_ci"), 304u);
  EXPECT_EQ(get_charset(304, 0), nullptr);
  EXPECT_EQ(get_charset_by_csname("halfcs", CS_STATE_PRIMARY, 0), nullptr);
  EXPECT_EQ(all_charsets[304]->state & (CS_STATE_LOADED | CS_STATE_READY), 0u);
  EXPECT_TRUE(messages_.empty());
}

// Numbers from 2048 up, and a collation without a number whose name is not
// registered yet, are ignored; a compiled collation takes only the names,
// number and comment of a definition and keeps its own tables.
TEST_F(CharsetDirectoryTest, WhatAddCollationKeepsAndIgnores) {
  const char *saved_comment = zq_charset_hp8_bin.comment;
  EXPECT_EQ(get_collation_number("hugecs_general_ci"), 0u);
  EXPECT_EQ(get_collation_number("hugecs_bin"), 0u);
  const CHARSET_INFO *hp8 = get_charset_by_name("hp8_bin", 0);
  ASSERT_NE(hp8, nullptr);
  EXPECT_STREQ(hp8->comment, "Loaded comment");
  EXPECT_EQ(hp8->state & CS_STATE_LOADED, 0u);
  EXPECT_NE(hp8->coll->strnncollsp(hp8, reinterpret_cast<const uchar *>("a"), 1,
                                   reinterpret_cast<const uchar *>("b"), 1,
                                   false),
            0);
  zq_charset_hp8_bin.comment = saved_comment;
}

// A loaded collation in use keeps its tables and operations when a set
// file read for another collation defines its number again.
TEST_F(CharsetDirectoryTest, CollationInUseIsNotRedefined) {
  auto cmp = [](const CHARSET_INFO *c, const char *a, const char *b) {
    return c->coll->strnncollsp(c, reinterpret_cast<const uchar *>(a),
                                strlen(a), reinterpret_cast<const uchar *>(b),
                                strlen(b), false);
  };
  const CHARSET_INFO *general = get_charset(310, 0);
  ASSERT_NE(general, nullptr);
  const ZQ_CHARSET_HANDLER *cset = general->cset;
  const ZQ_COLLATION_HANDLER *coll = general->coll;
  EXPECT_LT(cmp(general, "a", "b"), 0);

  const CHARSET_INFO *bin = get_charset(311, 0);
  ASSERT_NE(bin, nullptr);
  EXPECT_NE(bin->state & CS_STATE_BINSORT, 0u);
  EXPECT_EQ(get_charset(310, 0), general);
  EXPECT_EQ(general->cset, cset);
  EXPECT_EQ(general->coll, coll);
  EXPECT_STREQ(general->csname, "mixcs");
  EXPECT_LT(cmp(general, "a", "b"), 0);
  EXPECT_EQ(cmp(general, "a", "A"), 0);
  EXPECT_TRUE(messages_.empty());
}

// Lookups racing on a fresh registry: the one-time set-up runs once, and
// each loaded collation (complete in the index, or read from its set file
// on first use) is prepared once under the lock and handed out only ready.
TEST_F(CharsetDirectoryTest, ConcurrentFirstLookupsOfLoadedCollations) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(8);
  for (size_t t = 0; t < failures.size(); t++) {
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < kRaceCollations; k++) {
        const int i = (k + static_cast<int>(t)) % kRaceCollations;
        const std::string name = "racecs_" + std::to_string(i) + "_ci";
        const CHARSET_INFO *cs = get_charset_by_name(name.c_str(), 0);
        uchar out = 0;
        if (cs == nullptr || cs->number != kRaceFirstNumber + i ||
            !(cs->state & CS_STATE_READY) ||
            cs->cset->wc_mb(cs, 0x20AC, &out, &out + 1) != 1 || out != 0x80)
          failures[t] += name + " ";
      }
      const CHARSET_INFO *test = get_charset(300, 0);
      if (test == nullptr || !(test->state & CS_STATE_READY))
        failures[t] += "testcs_general_ci";
    });
  }
  for (auto &th : threads) th.join();
  for (size_t t = 0; t < failures.size(); t++)
    EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_TRUE(messages_.empty());
}

// ---- A set of one's own ---------------------------------------------------

// Byte tables unlike any compiled set's: "-" is a lower-case letter, the
// bytes B0-B9 are digits, C0-DE and E0-FE upper- and lower-case letters of
// one another, and every byte from 80 up stands for a code point from 480.
struct OwnTables {
  uchar ctype[ZQ_CS_CTYPE_TABLE_SIZE] = {};
  uchar to_lower[256], to_upper[256], order[256];
  uint16 to_uni[256];
  OwnTables() {
    for (uint b = 0; b < 256; b++) {
      uchar c = b < 0x20 || b == 0x7F ? CT_CONTROL : CT_PUNCT;
      if (b == ' ') c = CT_SPACE | CT_BLANK;
      if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE)) c = CT_UPPER;
      if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE) || b == '-')
        c = CT_LOWER;
      if ((b >= '0' && b <= '9') || (b >= 0xB0 && b <= 0xB9)) c = CT_DIGIT;
      ctype[b + 1] = c;
      to_lower[b] = static_cast<uchar>(c == CT_UPPER ? b + 32 : b);
      to_upper[b] = static_cast<uchar>(c == CT_LOWER && b != '-' ? b - 32 : b);
      order[b] = to_upper[b];
      to_uni[b] = static_cast<uint16>(b < 0x80 ? b : 0x400 + b);
    }
  }
  std::string ctype_element() const {
    return "<ctype><map>" + hex_list(ctype, sizeof(ctype)) + "</map></ctype>\n";
  }
  std::string rest_elements() const {
    return "<lower><map>" + hex_list(to_lower, 256) + "</map></lower>\n"
           "<upper><map>" + hex_list(to_upper, 256) + "</map></upper>\n"
           "<unicode><map>" + hex_list(to_uni, 256) + "</map></unicode>\n";
  }
  std::string order_element() const {
    return "<map>" + hex_list(order, 256) + "</map>";
  }
};

// A directory of sets of one's own:
// - vexsb: its default collation under the compiled number 250, its binary
//   collation declared only in the index; the set file gives the tables
//   and the default collation's weights;
// - tailcs: its set file gives the tables after its collation;
// - splitcs: the index gives the class table, the set file the others.
class OwnSetDirectoryTest : public ::testing::Test {
 protected:
  static constexpr const char *kFiles[] = {"Index.xml", "vexsb.xml",
                                           "tailcs.xml", "splitcs.xml"};
  void SetUp() override {
    char tmpl[] = "/tmp/vexdb_own_sets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    write("Index.xml",
          "<charsets>\n"
          "<charset name='vexsb'><family>Own</family>\n"
          "  <collation name='vexsb_general_ci' id='250' flag='primary'/>\n"
          "  <collation name='vexsb_bin' id='251' flag='binary'/>\n"
          "</charset>\n"
          "<charset name='tailcs'><collation name='tailcs_general_ci' "
          "id='320' flag='primary'/></charset>\n"
          "<charset name='splitcs'>" + tables_.ctype_element() +
          "<collation name='splitcs_general_ci' id='330' flag='primary'/>"
          "</charset>\n</charsets>\n");
    write("vexsb.xml", "<charsets><charset name='vexsb'>\n" +
                           tables_.ctype_element() + tables_.rest_elements() +
                           "<collation name='vexsb_general_ci'>" +
                           tables_.order_element() +
                           "</collation>\n</charset></charsets>\n");
    write("tailcs.xml", "<charsets><charset name='tailcs'>"
                        "<collation name='tailcs_general_ci'>" +
                            tables_.order_element() + "</collation>\n" +
                            tables_.ctype_element() + tables_.rest_elements() +
                            "</charset></charsets>\n");
    write("splitcs.xml", "<charsets><charset name='splitcs'>" +
                             tables_.rest_elements() +
                             "<collation name='splitcs_general_ci'>" +
                             tables_.order_element() +
                             "</collation></charset></charsets>\n");
    charsets_dir = dir_.data();
    free_charsets();
  }
  void TearDown() override {
    charsets_dir = nullptr;
    free_charsets();
    for (const char *f : kFiles) unlink((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  void write(const char *name, const std::string &text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  // Every byte's class and both case conversions of a loaded collation
  // are those of the file's tables.
  void expect_own_tables(const CHARSET_INFO *cs) {
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(cs->name);
    EXPECT_EQ(cs->mbmaxlen, 1u);
    EXPECT_EQ(cs->state & CS_STATE_COMPILED, 0u);
    EXPECT_NE(cs->state & CS_STATE_LOADED, 0u);
    char all[256], up[256], down[256];
    for (uint b = 0; b < 256; b++) {
      const uchar c = tables_.ctype[b + 1];
      EXPECT_EQ(zq_isalpha(cs, static_cast<uchar>(b)),
                (c & (CT_UPPER | CT_LOWER)) != 0) << b;
      EXPECT_EQ(zq_isdigit(cs, static_cast<uchar>(b)), (c & CT_DIGIT) != 0)
          << b;
      all[b] = static_cast<char>(b);
    }
    memcpy(up, all, sizeof(all));
    memcpy(down, all, sizeof(all));
    ASSERT_EQ(cs->cset->caseup(cs, up, sizeof(up), up, sizeof(up)), 256u);
    ASSERT_EQ(cs->cset->casedn(cs, down, sizeof(down), down, sizeof(down)),
              256u);
    for (uint b = 0; b < 256; b++) {
      EXPECT_EQ(static_cast<uchar>(up[b]), tables_.to_upper[b]) << b;
      EXPECT_EQ(static_cast<uchar>(down[b]), tables_.to_lower[b]) << b;
    }
  }

  OwnTables tables_;
  std::string dir_;
};

// The index's collation under a compiled number of another set becomes a
// collation of the loaded set, and the compiled record keeps its names;
// both collations of the set carry the set file's tables.
TEST_F(OwnSetDirectoryTest, EveryCollationCarriesTheSetFilesTables) {
  const CHARSET_INFO *cs = get_charset_by_csname("vexsb", CS_STATE_PRIMARY, 0);
  expect_own_tables(cs);
  EXPECT_EQ(cs->number, 250u);
  EXPECT_STREQ(cs->name, "vexsb_general_ci");
  EXPECT_EQ(get_charset(250, 0), cs);
  expect_own_tables(get_charset_by_csname("vexsb", CS_STATE_BINSORT, 0));
  EXPECT_STREQ(zq_charset_gb18030_unicode_520_ci.name, "gb18030_unicode_520_ci");
  EXPECT_STREQ(zq_charset_gb18030_unicode_520_ci.csname, "gb18030");
  EXPECT_EQ(get_collation_number("gb18030_unicode_520_ci"), 0u);

  // Without the directory the compiled collation is back at its number.
  charsets_dir = nullptr;
  free_charsets();
  EXPECT_EQ(get_charset(250, 0), &zq_charset_gb18030_unicode_520_ci);
}

// Wherever the set's tables stand, in the set file after its collation or
// partly in the index, the collation carries all of them.
TEST_F(OwnSetDirectoryTest, TablesAfterTheCollationOrInTheIndex) {
  for (const char *name : {"tailcs_general_ci", "splitcs_general_ci"})
    expect_own_tables(get_charset_by_name(name, 0));
}

// The binary collation has no weights of its own in any file: it orders by
// byte value; and it gets the single-byte defaults: the reverse Unicode map
// built from the set's, the default case table, the space as pad
// character, one level.
TEST_F(OwnSetDirectoryTest, BinaryCollationWithoutWeightsGetsTheDefaults) {
  const CHARSET_INFO *bin = get_charset_by_name("vexsb_bin", 0);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->sort_order, nullptr);
  EXPECT_NE(bin->state & CS_STATE_BINSORT, 0u);
  auto cmp = [bin](const char *a, const char *b) {
    return bin->coll->strnncollsp(bin, reinterpret_cast<const uchar *>(a),
                                  strlen(a), reinterpret_cast<const uchar *>(b),
                                  strlen(b), false);
  };
  EXPECT_LT(cmp("B", "a"), 0);
  EXPECT_NE(cmp("a", "A"), 0);
  EXPECT_EQ(cmp("a", "a  "), 0);
  uchar out = 0;
  EXPECT_EQ(bin->cset->wc_mb(bin, 0x4E4, &out, &out + 1), 1);
  EXPECT_EQ(out, 0xE4);
  zq_wc_t wc = 0;
  const uchar e4 = 0xE4;
  EXPECT_EQ(bin->cset->mb_wc(bin, &wc, &e4, &e4 + 1), 1);
  EXPECT_EQ(wc, 0x4E4u);
  EXPECT_EQ(bin->caseinfo, &zq_unicase_default);
  EXPECT_EQ(bin->pad_char, ' ');
  EXPECT_EQ(bin->mbminlen, 1u);
  EXPECT_EQ(bin->levels_for_compare, 1u);
  EXPECT_EQ(bin->strxfrm_multiply, 1u);

  // The default collation's weights are the file's.
  const CHARSET_INFO *ci = get_charset(250, 0);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->coll->strnncollsp(ci, reinterpret_cast<const uchar *>("\xE4"),
                                  1, reinterpret_cast<const uchar *>("\xC4"),
                                  1, false),
            0);
}

// ---- Parsing without registering ----------------------------------------

std::vector<std::string> *g_tailorings = nullptr;
std::vector<std::string> *g_warnings = nullptr;

int keep_collation(CHARSET_INFO *cs) {
  g_tailorings->push_back(std::string(cs->name ? cs->name : "") + "=" +
                          (cs->tailoring ? cs->tailoring : ""));
  return 0;
}

void keep_warning(int, const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  g_warnings->push_back(buf);
}

class DefinitionParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zq_charset_loader_init_zqsys(&loader_);
    loader_.add_collation = keep_collation;
    loader_.reporter = keep_warning;
    g_tailorings = &collations_;
    g_warnings = &warnings_;
  }
  void TearDown() override {
    g_tailorings = nullptr;
    g_warnings = nullptr;
  }
  bool parse(const std::string &text) {
    return zq_parse_charset_xml(&loader_, text.data(), text.size());
  }
  ZQ_CHARSET_LOADER loader_;
  std::vector<std::string> collations_, warnings_;
};

TEST_F(DefinitionParseTest, RuleElementsInTailoringSyntax) {
  ASSERT_FALSE(parse(
      "<charsets><charset name='utf8'><collation name='utf8_x_ci' id='400'>"
      "<settings strength='1' caseFirst='upper'/>"
      "<rules><reset>a<before>primary</before></reset><p>b</p>"
      "<pc>c\\u00E9\xC3\xA9</pc>"
      "<x><context>e</context><s>f</s></x><x><extend>g</extend><t>h</t></x>"
      "<reset><last_variable/></reset><i>i</i><tc>jk</tc>"
      "</rules></collation></charset></charsets>"))
      << loader_.error;
  ASSERT_EQ(collations_.size(), 1u);
  EXPECT_EQ(collations_[0],
            "utf8_x_ci=[strength 1][caseFirst upper] &a[before primary]<b"
            "<c<\\u00E9<\xC3\xA9<<e|f / g<<<h &[last variable]=i<<<j<<<k");
  EXPECT_TRUE(warnings_.empty());
}

// Rule values are kept whole however long they are, and the rule text
// grows past its first allocation.
TEST_F(DefinitionParseTest, LongRuleValuesAreKeptWhole) {
  const std::string word(1000, 'w');
  std::string rules = "<reset>" + word + "</reset>";
  for (int i = 0; i < 40; i++) rules += "<p>" + word + "</p>";
  rules += "<x><context>c</context><t>" + word + "</t></x>";
  ASSERT_FALSE(parse("<charsets><charset name='utf8'><collation name='utf8_y_ci'>"
                     "<rules>" + rules + "</rules></collation></charset></charsets>"))
      << loader_.error;
  std::string want = "utf8_y_ci= &" + word;
  for (int i = 0; i < 40; i++) want += "<" + word;
  want += "<<<c|" + word;
  ASSERT_EQ(collations_.size(), 1u);
  EXPECT_EQ(collations_[0], want);
}

TEST_F(DefinitionParseTest, CommentsCdataAndUnknownTags) {
  ASSERT_FALSE(parse("<charsets><!-- <ignored> --><description>"
                     "<![CDATA[<text>]]></description><unknown a='1' b/>"
                     "</charsets>"))
      << loader_.error;
  // b is an attribute without a value.
  ASSERT_EQ(warnings_.size(), 3u);
  EXPECT_EQ(warnings_[0], "Unknown LDML tag: 'charsets/unknown'");
  EXPECT_EQ(warnings_[1], "Unknown LDML tag: 'charsets/unknown/a'");
  EXPECT_EQ(warnings_[2], "Unknown LDML tag: 'charsets/unknown/b'");
}

TEST_F(DefinitionParseTest, ScannerErrors) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"<a></b>", "at line 1 pos 6: '</b>' unexpected ('</a>' wanted)"},
      {"</a>", "at line 1 pos 3: '</a>' unexpected (END-OF-INPUT wanted)"},
      {"\n\n<a>", "at line 3 pos 3: unexpected END-OF-INPUT"},
      {"<a b 'x'></a>", "at line 1 pos 8: STRING unexpected ('>' wanted)"},
      {"<=>", "at line 1 pos 2: '=' unexpected (ident or '/' wanted)"},
      {"<a b=></a>", "at line 1 pos 6: '>' unexpected (ident or string wanted)"},
      {"<?xml version='1'>", "at line 1 pos 18: '>' unexpected ('?' wanted)"},
      {"<a></'x'>", "at line 1 pos 8: STRING unexpected (ident wanted)"},
      {"<a x='1' #>", "at line 1 pos 10: unknown token unexpected ('>' wanted)"},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(parse(c.text)) << c.text;
    EXPECT_STREQ(loader_.error, c.message) << c.text;
  }
}

}  // namespace
