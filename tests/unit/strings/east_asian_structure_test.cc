// Byte structure of the East Asian sets: the registry entries, decoding of
// illegal and truncated forms, encoding into too little room, character
// lengths, well-formedness, display widths, classes and case conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "east_asian_hex.h"
#include "zq_charset.h"

namespace {

// Looks a collation up for the table-driven tests. A gtest ASSERT cannot be used in a function
// that returns a value, so a failed lookup is only recorded, with the name, and the null goes back
// to the caller. Table rows must therefore name collations the registry knows.
const CHARSET_INFO *cs_of(const char *name) {
  const CHARSET_INFO *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

// The handlers take unsigned bytes. The pointer borrows the string's storage, so the string must
// outlive every use of it and must not be changed in between.
const uchar *u(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

/* ---- Registry ------------------------------------------------------------ */

struct Entry {
  uint number;
  const char *name;
  const char *csname;
  uint mbmaxlen;
  // True for the sets in which 5C can be a trail byte, as in the sjis character 95 5C, where a
  // byte that looks like a backslash is half of a character. Only its truth value is compared with
  // the registry's field.
  bool dangerous;
};

// Each set has a pair of rows, its default collation and its _bin one. The test tells them apart
// by the name alone, so a new row must keep that suffix.
const Entry kEntries[] = {
    {1, "big5_chinese_ci", "big5", 2, true},         {84, "big5_bin", "big5", 2, true},
    {28, "gbk_chinese_ci", "gbk", 2, true},          {87, "gbk_bin", "gbk", 2, true},
    {24, "gb2312_chinese_ci", "gb2312", 2, false},   {86, "gb2312_bin", "gb2312", 2, false},
    {248, "gb18030_chinese_ci", "gb18030", 4, true}, {249, "gb18030_bin", "gb18030", 4, true},
    {13, "sjis_japanese_ci", "sjis", 2, true},       {88, "sjis_bin", "sjis", 2, true},
    {95, "cp932_japanese_ci", "cp932", 2, true},     {96, "cp932_bin", "cp932", 2, true},
    {12, "ujis_japanese_ci", "ujis", 3, false},      {91, "ujis_bin", "ujis", 3, false},
    {97, "eucjpms_japanese_ci", "eucjpms", 3, false}, {98, "eucjpms_bin", "eucjpms", 3, false},
    {19, "euckr_korean_ci", "euckr", 2, false},      {85, "euckr_bin", "euckr", 2, false},
};

TEST(EastAsianRegistry, CollationsByNumberNameAndSet) {
  for (const Entry &e : kEntries) {
    // An ASSERT, because everything after it in the loop reads through the pointer.
    const CHARSET_INFO *cs = get_charset(e.number, 0);
    ASSERT_NE(cs, nullptr) << e.name;
    EXPECT_STREQ(cs->name, e.name);
    EXPECT_STREQ(cs->csname, e.csname) << e.name;
    // Compares addresses, not contents: lookup by number and by name must lead to the same record.
    EXPECT_EQ(get_charset_by_name(e.name, 0), cs) << e.name;
    EXPECT_EQ(cs->mbminlen, 1u) << e.name;
    EXPECT_EQ(cs->mbmaxlen, e.mbmaxlen) << e.name;
    EXPECT_EQ(cs->escape_with_backslash_is_dangerous != 0, e.dangerous) << e.name;
    EXPECT_TRUE(use_mb(cs)) << e.name;
    const bool bin = strstr(e.name, "_bin") != nullptr;
    // The masked comparison lets a record carry further flags. For gbk_bin the wanted bits are
    // compiled, available and binary sort; for gbk_chinese_ci the last is primary instead, and the
    // next check requires the opposite flag to be clear.
    const uint want = CS_STATE_COMPILED | CS_STATE_AVAILABLE | (bin ? CS_STATE_BINSORT : CS_STATE_PRIMARY);
    EXPECT_EQ(cs->state & want, want) << e.name;
    EXPECT_EQ(cs->state & (bin ? CS_STATE_PRIMARY : CS_STATE_BINSORT), 0u) << e.name;
    // Lookup by set name relies on the flag to choose between the two collations of a set, so this
    // fails if the pair's flags are swapped or another record answers first.
    EXPECT_EQ(get_charset_by_csname(e.csname, bin ? CS_STATE_BINSORT : CS_STATE_PRIMARY, 0), cs) << e.name;
  }
  const CHARSET_INFO *gb = get_charset(248, 0);
  // Two bytes may be needed to know a character's length: 81 30 starts a four-byte form, while 81
  // 40 is already a whole character.
  EXPECT_EQ(gb->mbmaxlenlen, 2u);
  EXPECT_EQ(gb->levels_for_compare, 2);
  // Callers size case conversion buffers by this factor, as a mapping may turn a two-byte
  // character into a four-byte one.
  EXPECT_EQ(gb->caseup_multiply, 2);
  EXPECT_EQ(gb->cset, &zq_charset_gb18030_handler);
}

/* ---- Decoding and encoding results ---------------------------------------- */

struct DecodeCase {
  const char *collation;
  const char *hex;
  // A positive result is the number of bytes used. CS_ILSEQ means more input cannot help, and a
  // CS_TOOSMALL code with a number names the full length wanted, not the bytes still to come: 8F
  // A2 in ujis gives CS_TOOSMALL3.
  int result;
  zq_wc_t wc;  // checked when result > 0
};

// The four-byte gb18030 rows probe the ends of the ranges. Counting bytes one and three from 81
// and the others from 30, with weights 12600, 1260, 10 and 1, 90 30 81 30 is 189000 and stands for
// U+10000. E3 32 9A 35 is 1237575, which is 1048575 further and so U+10FFFF; the next form, ending
// in 36, has no code point left.
const DecodeCase kDecodes[] = {
    {"big5_bin", "", CS_TOOSMALL, 0},
    {"big5_bin", "A4 40", 2, 0x4E00},
    {"big5_bin", "A4", CS_TOOSMALL2, 0},
    {"big5_bin", "A4 30", CS_ILSEQ, 0},
    {"big5_bin", "A4 7F", CS_ILSEQ, 0},
    {"big5_bin", "FA 40", CS_ILSEQ, 0},
    {"big5_bin", "80", CS_ILSEQ, 0},
    {"gbk_bin", "81 40", 2, 0x4E02},
    {"gbk_bin", "81", CS_TOOSMALL2, 0},
    {"gbk_bin", "81 7F", CS_ILSEQ, 0},
    {"gbk_bin", "BF 27", CS_ILSEQ, 0},
    {"gbk_bin", "FF 40", CS_ILSEQ, 0},
    {"gb2312_bin", "B0 A1", 2, 0x554A},
    {"gb2312_bin", "B0 41", CS_ILSEQ, 0},
    {"gb2312_bin", "F8 A1", CS_ILSEQ, 0},
    {"gb18030_bin", "81", CS_TOOSMALL2, 0},
    {"gb18030_bin", "81 30", CS_TOOSMALL4, 0},
    {"gb18030_bin", "81 30 81", CS_TOOSMALL4, 0},
    {"gb18030_bin", "81 30 81 30", 4, 0x80},
    {"gb18030_bin", "81 39 EE 39", 4, 0x3400},
    {"gb18030_bin", "84 31 A4 39", 4, 0xFFFF},
    {"gb18030_bin", "84 31 A5 30", CS_ILSEQ, 0},
    {"gb18030_bin", "90 30 81 30", 4, 0x10000},
    {"gb18030_bin", "E3 32 9A 35", 4, 0x10FFFF},
    {"gb18030_bin", "E3 32 9A 36", CS_ILSEQ, 0},
    {"gb18030_bin", "FE 39 FE 39", CS_ILSEQ, 0},
    {"gb18030_bin", "FE 51", 2, 0x20087},
    {"gb18030_bin", "81 30 20", CS_ILSEQ, 0},
    {"gb18030_bin", "81 30 81 20", CS_ILSEQ, 0},
    {"gb18030_bin", "81 20", CS_ILSEQ, 0},
    {"gb18030_bin", "80", CS_ILSEQ, 0},
    {"gb18030_bin", "FF", CS_ILSEQ, 0},
    {"sjis_bin", "95 5C", 2, 0x8868},
    {"sjis_bin", "95", CS_TOOSMALL2, 0},
    {"sjis_bin", "A1", 1, 0xFF61},
    {"sjis_bin", "DF", 1, 0xFF9F},
    {"sjis_bin", "5C", 1, 0x5C},
    {"sjis_bin", "81 20", CS_ILSEQ, 0},
    {"sjis_bin", "A0", CS_ILSEQ, 0},
    {"sjis_bin", "FD", CS_ILSEQ, 0},
    {"cp932_bin", "81 5F", 2, 0xFF3C},
    {"cp932_bin", "F0 40", 2, 0xE000},
    {"cp932_bin", "E0", CS_TOOSMALL2, 0},
    {"ujis_bin", "A4 A2", 2, 0x3042},
    {"ujis_bin", "8E A1", 2, 0xFF61},
    {"ujis_bin", "8E E0", CS_ILSEQ, 0},
    {"ujis_bin", "8E", CS_TOOSMALL2, 0},
    {"ujis_bin", "8F A2 AF", 3, 0x2D8},
    {"ujis_bin", "8F", CS_TOOSMALL3, 0},
    {"ujis_bin", "8F A2", CS_TOOSMALL3, 0},
    {"ujis_bin", "8F 41", CS_ILSEQ, 0},
    {"ujis_bin", "8F A2 41", CS_ILSEQ, 0},
    {"eucjpms_bin", "8F A2 AF", 3, 0x2D8},
    {"eucjpms_bin", "A1", CS_TOOSMALL2, 0},
    {"euckr_bin", "B0 A1", 2, 0xAC00},
    {"euckr_bin", "B0 41", CS_ILSEQ, 0},
    {"euckr_bin", "B0 30", CS_ILSEQ, 0},
    {"euckr_bin", "B0", CS_TOOSMALL2, 0},
};

TEST(EastAsianDecoding, IllegalTruncatedAndValidForms) {
  for (const DecodeCase &c : kDecodes) {
    const CHARSET_INFO *cs = cs_of(c.collation);
    const std::string s = bytes(c.hex);
    zq_wc_t wc = 0;
    // The end pointer is the exact end of the row's bytes, which is what makes a short row a
    // truncated character.
    const int n = cs->cset->mb_wc(cs, &wc, u(s), u(s) + s.size());
    EXPECT_EQ(n, c.result) << c.collation << " " << c.hex;
    if (c.result > 0) {
      EXPECT_EQ(wc, c.wc) << c.collation << " " << c.hex;
    }
  }
}

struct EncodeCase {
  const char *collation;
  zq_wc_t wc;
  // The bytes offered to the encoder, which may be fewer than the character needs. As in decoding,
  // the code for too little room names the whole length: U+0080 in gb18030 with room for 3 gives
  // CS_TOOSMALL4.
  size_t room;
  int result;
  const char *hex;  // the bytes, when result > 0
};

const EncodeCase kEncodes[] = {
    {"big5_bin", 0x4E00, 2, 2, "A4 40"},      {"big5_bin", 0x4E00, 1, CS_TOOSMALL2, ""},
    {"big5_bin", 0x4E00, 0, CS_TOOSMALL, ""}, {"big5_bin", 0xAC00, 2, CS_ILSEQ, ""},
    {"big5_bin", 0x41, 1, 1, "41"},           {"sjis_bin", 0xFF61, 1, 1, "A1"},
    {"sjis_bin", 0x8868, 2, 2, "95 5C"},      {"gb18030_bin", 0x80, 4, 4, "81 30 81 30"},
    {"gb18030_bin", 0x80, 3, CS_TOOSMALL4, ""}, {"gb18030_bin", 0x10000, 2, CS_TOOSMALL4, ""},
    {"gb18030_bin", 0x10FFFF, 4, 4, "E3 32 9A 35"}, {"gb18030_bin", 0x110000, 4, CS_ILSEQ, ""},
    {"gb18030_bin", 0x20087, 4, 2, "FE 51"},  {"gb18030_bin", 0xD800, 4, CS_ILSEQ, ""},
    {"gb18030_bin", 0x554A, 1, CS_TOOSMALL2, ""}, {"ujis_bin", 0x2D8, 3, 3, "8F A2 AF"},
    {"ujis_bin", 0x2D8, 2, CS_TOOSMALL3, ""}, {"ujis_bin", 0xFF61, 2, 2, "8E A1"},
    {"euckr_bin", 0xAC00, 2, 2, "B0 A1"},     {"euckr_bin", 0x4E00, 1, CS_TOOSMALL2, ""},
};

TEST(EastAsianEncoding, RoomAndUnencodableCodePoints) {
  for (const EncodeCase &c : kEncodes) {
    const CHARSET_INFO *cs = cs_of(c.collation);
    // Larger than the room in any row; the limit under test is the end pointer passed below.
    uchar out[8] = {};
    const int n = cs->cset->wc_mb(cs, c.wc, out, out + c.room);
    EXPECT_EQ(n, c.result) << c.collation << " U+" << std::hex << c.wc;
    if (c.result > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)), bytes(c.hex)) << c.collation;
    }
  }
}

/* ---- Lengths -------------------------------------------------------------- */

struct LengthCase {
  const char *collation;
  const char *hex;
  // Zero for a single byte and also for a broken or cut form, so zero alone does not mean the text
  // is valid.
  uint ismbchar;   // at the start of the text
  // Judged from the leading bytes without checking the whole form: gbk BF 27 gives 2 here although
  // ismbchar is 0. A lone 81 in gb18030 gives 0, since the second byte decides between two and
  // four.
  uint charlen;    // zq_mbcharlen_ptr at the start
  size_t wf_len;   // well_formed_len over the whole text
  // 1 when the scan stopped at a broken or cut character, 0 when it reached the end of the text.
  int wf_error;
  // Counting goes on past bad bytes, each taken as one character: gb2312 B0 A1 B0 is 2 characters
  // although only 2 bytes are well formed.
  size_t chars;    // numchars
  // Display width does not follow byte length. In ujis 8E A1 A4 A2 the half-width kana takes one
  // cell and the next character two, giving 3; the four-byte gb18030 form 81 30 81 30 takes just
  // one.
  size_t cells;    // numcells
};

const LengthCase kLengths[] = {
    {"big5_bin", "A4 40 61", 2, 2, 3, 0, 2, 3},
    {"big5_bin", "61 A4", 0, 1, 1, 1, 2, 2},
    {"big5_bin", "A4 5C", 2, 2, 2, 0, 1, 2},
    {"gbk_bin", "BF 27", 0, 2, 0, 1, 2, 2},
    {"gb2312_bin", "B0 A1 B0", 2, 2, 2, 1, 2, 3},
    {"gb18030_bin", "81 30 81 30", 4, 4, 4, 0, 1, 1},
    {"gb18030_bin", "81 30", 0, 4, 0, 1, 2, 2},
    {"gb18030_bin", "81 40 41", 2, 2, 3, 0, 2, 3},
    {"gb18030_bin", "81 27", 0, 2, 0, 1, 2, 2},
    {"gb18030_bin", "81", 0, 0, 0, 1, 1, 1},
    {"gb18030_bin", "95 32 82 36", 4, 4, 4, 0, 1, 2},
    {"gb18030_bin", "80 FF", 0, 1, 0, 1, 2, 2},
    {"sjis_bin", "95 5C", 2, 2, 2, 0, 1, 2},
    {"sjis_bin", "A1 DF 41", 0, 1, 3, 0, 3, 3},
    {"sjis_bin", "95", 0, 2, 0, 1, 1, 1},
    {"cp932_bin", "81 5C A1", 2, 2, 3, 0, 2, 3},
    {"ujis_bin", "8F A1 A1", 3, 3, 3, 0, 1, 2},
    {"ujis_bin", "8E A1 A4 A2", 2, 2, 4, 0, 2, 3},
    {"ujis_bin", "8E E0", 0, 2, 0, 1, 2, 2},
    {"eucjpms_bin", "A1 A1 8F", 2, 2, 2, 1, 2, 3},
    {"euckr_bin", "B0 41", 2, 2, 2, 0, 1, 2},
    {"euckr_bin", "B0 30", 0, 2, 0, 1, 2, 2},
};

TEST(EastAsianLengths, FormsCharactersAndCells) {
  for (const LengthCase &c : kLengths) {
    const CHARSET_INFO *cs = cs_of(c.collation);
    const std::string s = bytes(c.hex);
    const char *b = s.data(), *e = s.data() + s.size();
    EXPECT_EQ(zq_ismbchar(cs, b, e), c.ismbchar) << c.collation << " " << c.hex;
    EXPECT_EQ(zq_mbcharlen_ptr(cs, b, e), c.charlen) << c.collation << " " << c.hex;
    // Starts at a value no row expects, so a handler that fails to set it is caught.
    int error = -1;
    // The limit of 100 characters is beyond every row, so only the end of the text or a bad form
    // can stop the scan.
    EXPECT_EQ(cs->cset->well_formed_len(cs, b, e, 100, &error), c.wf_len) << c.collation << " " << c.hex;
    EXPECT_EQ(error, c.wf_error) << c.collation << " " << c.hex;
    EXPECT_EQ(cs->cset->numchars(cs, b, e), c.chars) << c.collation << " " << c.hex;
    EXPECT_EQ(cs->cset->numcells(cs, b, e), c.cells) << c.collation << " " << c.hex;
  }
}

TEST(EastAsianLengths, MbcharlenOfFirstBytes) {
  struct Case {
    const char *collation;
    // Usually a first byte, but for gb18030 it may hold the first two: 0x81 alone gives 0 for
    // undecided, 0x8130 gives 4 and 0x8140 gives 2.
    uint c;
    uint len;
  } cases[] = {
      {"big5_bin", 0xA1, 2},    {"big5_bin", 0xF9, 2},    {"big5_bin", 0xFA, 1},   {"big5_bin", 0x41, 1},
      {"gbk_bin", 0x81, 2},     {"gbk_bin", 0xFF, 1},     {"gb2312_bin", 0xF7, 2}, {"gb2312_bin", 0xF8, 1},
      {"gb18030_bin", 0x80, 1}, {"gb18030_bin", 0xFF, 1}, {"gb18030_bin", 0x81, 0}, {"gb18030_bin", 0x8130, 4},
      {"gb18030_bin", 0x8140, 2}, {"gb18030_bin", 0x30, 1}, {"sjis_bin", 0x9F, 2},  {"sjis_bin", 0xA1, 1},
      {"sjis_bin", 0xE0, 2},    {"cp932_bin", 0xFC, 2},   {"cp932_bin", 0xFD, 1},  {"ujis_bin", 0x8E, 2},
      {"ujis_bin", 0x8F, 3},    {"ujis_bin", 0xA1, 2},    {"eucjpms_bin", 0x80, 1}, {"euckr_bin", 0x81, 2},
  };
  for (const Case &c : cases) {
    const CHARSET_INFO *cs = cs_of(c.collation);
    EXPECT_EQ(zq_mbcharlen(cs, c.c), c.len) << c.collation << " " << std::hex << c.c;
  }
}

TEST(EastAsianLengths, CharposCountsWholeCharacters) {
  const CHARSET_INFO *cs = cs_of("gb18030_chinese_ci");
  // Characters of 1, 4, 2 and 1 bytes, so they start at offsets 0, 1, 5 and 7 and the text ends at
  // 8.
  const std::string s = bytes("41 81 30 81 30 B0 A1 42");
  const char *b = s.data(), *e = b + s.size();
  EXPECT_EQ(cs->cset->charpos(cs, b, e, 0), 0u);
  EXPECT_EQ(cs->cset->charpos(cs, b, e, 1), 1u);
  EXPECT_EQ(cs->cset->charpos(cs, b, e, 2), 5u);
  EXPECT_EQ(cs->cset->charpos(cs, b, e, 3), 7u);
  EXPECT_EQ(cs->cset->charpos(cs, b, e, 4), 8u);
  // Asking for more characters than the four present gives an offset past the end, which lets a
  // caller tell this from a position exactly at the end.
  EXPECT_GT(cs->cset->charpos(cs, b, e, 6), s.size());
  int error;
  // Stopping at the character limit is not an error: two characters take 1 + 4 bytes and error
  // stays 0.
  EXPECT_EQ(cs->cset->well_formed_len(cs, b, e, 2, &error), 5u);
  EXPECT_EQ(error, 0);
}

/* ---- Classes and case --------------------------------------------------- */

TEST(EastAsianCase, ClassesOfSingleAndMultiByteCharacters) {
  const CHARSET_INFO *cs = cs_of("sjis_japanese_ci");
  const std::string s = bytes("47 95 5C 95");  // G, a character, a lone lead
  int ctype = -1;
  EXPECT_EQ(cs->cset->ctype(cs, &ctype, u(s), u(s) + s.size()), 1);
  EXPECT_EQ(ctype, CT_UPPER);
  // The return value is the length to step over, as in decoding, while the class goes out through
  // the pointer; this two-byte character has no class bits.
  EXPECT_EQ(cs->cset->ctype(cs, &ctype, u(s) + 1, u(s) + s.size()), 2);
  EXPECT_EQ(ctype, 0);
  EXPECT_EQ(cs->cset->ctype(cs, &ctype, u(s) + 3, u(s) + s.size()), CS_TOOSMALL2);
}

struct CaseCase {
  const char *collation;
  // Chooses caseup when true and casedn when false, for both the buffer and the in-place form.
  bool upper;
  const char *from;
  const char *to;
};

// A trail byte that looks like an ASCII letter is never changed; the EUC-JP
// sets and gb18030 also map full-width Latin, Greek and Cyrillic letters.
const CaseCase kCases[] = {
    {"big5_chinese_ci", true, "61 A4 61 62", "41 A4 61 42"},
    {"big5_chinese_ci", false, "41 A4 41 A3 44", "61 A4 41 A3 44"},
    {"sjis_japanese_ci", true, "61 83 61 A1", "41 83 61 A1"},
    {"gbk_chinese_ci", true, "A3 E1 81 61", "A3 E1 81 61"},
    {"euckr_korean_ci", false, "B0 41 41", "B0 41 61"},
    {"ujis_japanese_ci", true, "A3 E1 A6 C1 A7 D1 61", "A3 C1 A6 A1 A7 A1 41"},
    {"ujis_japanese_ci", false, "A3 C1 A6 A1 A7 A7", "A3 E1 A6 C1 A7 D7"},
    {"ujis_japanese_ci", true, "A4 A2 8E A1", "A4 A2 8E A1"},
    {"eucjpms_japanese_ci", true, "A3 E1", "A3 C1"},
    {"gb18030_chinese_ci", true, "A3 E1 A6 C1 A7 D7 B0 A1", "A3 C1 A6 A1 A7 A7 B0 A1"},
    {"gb18030_chinese_ci", true, "81 30 CB 39", "A6 B2"},
    {"gb18030_chinese_ci", false, "A6 B2 81 41", "A6 D2 81 41"},
};

TEST(EastAsianCase, ConversionIntoBufferAndInPlace) {
  for (const CaseCase &c : kCases) {
    const CHARSET_INFO *cs = cs_of(c.collation);
    std::string src = bytes(c.from);
    char dst[64];
    const size_t n = c.upper ? cs->cset->caseup(cs, src.data(), src.size(), dst, sizeof(dst))
                             : cs->cset->casedn(cs, src.data(), src.size(), dst, sizeof(dst));
    EXPECT_EQ(std::string(dst, n), bytes(c.to)) << c.collation << " " << c.from;
    char str[64];
    // The extra byte copies the terminator, by which the in-place functions find the end; a row
    // must therefore contain no zero byte.
    memcpy(str, src.c_str(), src.size() + 1);
    const size_t m = c.upper ? zq_caseup_str(cs, str) : zq_casedn_str(cs, str);
    EXPECT_EQ(std::string(str, m), bytes(c.to)) << c.collation << " in place " << c.from;
    // The terminator has to move with the text: 81 30 CB 39 becomes A6 B2, so it must land at 2
    // instead of 4.
    EXPECT_EQ(strlen(str), m);
  }
}

// In place a shorter mapping closes up the text; into a buffer conversion
// stops before a character that does not fit.
TEST(EastAsianCase, ShrinkingAndFullBuffers) {
  const CHARSET_INFO *cs = cs_of("gb18030_chinese_ci");
  const std::string text = bytes("81 30 CB 39 A6 D3 61");  // final sigma, tau, a
  char str[16];
  memcpy(str, text.c_str(), text.size() + 1);
  // Seven bytes become five: the four-byte sigma shrinks to two, so tau and the letter move down
  // by two.
  EXPECT_EQ(zq_caseup_str(cs, str), 5u);
  EXPECT_EQ(std::string(str), bytes("A6 B2 A6 B3 41"));
  std::string src = text;
  char small[3];
  // Sigma fills two of the three bytes, and tau needs two more, so the last byte is left unused
  // instead of taking half a character.
  EXPECT_EQ(cs->cset->caseup(cs, src.data(), src.size(), small, sizeof(small)), 2u);
  EXPECT_EQ(std::string(small, 2), bytes("A6 B2"));
}

}  // namespace
