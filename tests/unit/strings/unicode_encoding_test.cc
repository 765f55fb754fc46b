/*
  Decoding, encoding and lengths of the Unicode character sets, and the
  wide sets' number and formatting operations on the ASCII values of their
  characters.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "unicode_records.h"

namespace {

// Calls the character set handlers directly and compares return values, bytes and end positions
// with values written out by hand. Decoding and encoding run from tables, and each successful
// encoding is decoded again to close the circle; the other tests walk through a few fixed texts
// whose offsets matter. Wide texts hold zero bytes, so they are built with an explicit length,
// since a plain literal would stop at the first zero. u() returns a pointer into the string it is
// given, which must stay alive while the pointer is used.
const uchar *u(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

struct DecodeCase {
  const CHARSET_INFO *cs;
  std::string bytes;
  int result;       // bytes used, CS_ILSEQ or CS_TOOSMALL*
  zq_wc_t wc;       // when decoded
};

TEST(UnicodeEncoding, Decode) {
  // An incomplete sequence and a wrong one give different codes. E2 82 could still become a
  // character with one more byte and gives CS_TOOSMALL3; C3 41 has its two bytes, but the second
  // cannot continue the first, so it is CS_ILSEQ. In utf16 a lone D800 is too short, while D800
  // followed by 0041 is illegal.
  const DecodeCase cases[] = {
      {&zq_charset_utf8_general_ci, "a", 1, 0x61},
      {&zq_charset_utf8_general_ci, "\xC3\xA0", 2, 0xE0},
      {&zq_charset_utf8_general_ci, "\xE2\x82\xAC", 3, 0x20AC},
      {&zq_charset_utf8_general_ci, "\xE0\x80\x80", CS_ILSEQ, 0},  // overlong
      {&zq_charset_utf8_general_ci, "\xC1\xBF", CS_ILSEQ, 0},      // overlong
      {&zq_charset_utf8_general_ci, "\xED\xA0\x80", 3, 0xD800},    // surrogates pass
      {&zq_charset_utf8_general_ci, "\x80", CS_ILSEQ, 0},
      {&zq_charset_utf8_general_ci, "\xF0\x9F\x98\x80", CS_ILSEQ, 0},  // four bytes: not utf8
      {&zq_charset_utf8_general_ci, "\xE2\x82", CS_TOOSMALL3, 0},
      {&zq_charset_utf8_general_ci, "\xC3", CS_TOOSMALL2, 0},
      {&zq_charset_utf8_general_ci, "\xC3\x41", CS_ILSEQ, 0},
      {&zq_charset_utf8_general_ci, "", CS_TOOSMALL, 0},
      {&zq_charset_utf8mb4_bin, "\xF0\x9F\x98\x80", 4, 0x1F600},
      {&zq_charset_utf8mb4_bin, "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {&zq_charset_utf8mb4_bin, "\xF4\x90\x80\x80", CS_ILSEQ, 0},  // above 10FFFF
      {&zq_charset_utf8mb4_bin, "\xF0\x8F\xBF\xBF", CS_ILSEQ, 0},  // overlong
      {&zq_charset_utf8mb4_bin, "\xF5\x80\x80\x80", CS_ILSEQ, 0},
      {&zq_charset_utf8mb4_bin, "\xF0\x9F\x98", CS_TOOSMALL4, 0},
      {&zq_charset_ucs2_general_ci, std::string("\xD8\x00", 2), 2, 0xD800},
      {&zq_charset_ucs2_general_ci, "\x01", CS_TOOSMALL2, 0},
      {&zq_charset_utf16_general_ci, std::string("\x00\x41", 2), 2, 0x41},
      {&zq_charset_utf16_general_ci, std::string("\xD8\x00\xDC\x00", 4), 4, 0x10000},
      {&zq_charset_utf16_general_ci, std::string("\xDB\xFF\xDF\xFF", 4), 4, 0x10FFFF},
      {&zq_charset_utf16_general_ci, std::string("\xDC\x00", 2), CS_ILSEQ, 0},
      {&zq_charset_utf16_general_ci, std::string("\xD8\x00\x00\x41", 4), CS_ILSEQ, 0},
      {&zq_charset_utf16_general_ci, std::string("\xD8\x00", 2), CS_TOOSMALL4, 0},
      {&zq_charset_utf16le_general_ci, std::string("\x41\x00", 2), 2, 0x41},
      {&zq_charset_utf16le_general_ci, std::string("\x00\xD8\x00\xDC", 4), 4, 0x10000},
      {&zq_charset_utf16le_bin, std::string("\x00\xDC", 2), CS_ILSEQ, 0},
      {&zq_charset_utf32_general_ci, std::string("\x00\x01\xF6\x00", 4), 4, 0x1F600},
      {&zq_charset_utf32_general_ci, std::string("\x00\x00\x00", 3), CS_TOOSMALL4, 0},
  };
  for (const DecodeCase &c : cases) {
    zq_wc_t wc = 0;
    const int r = c.cs->cset->mb_wc(c.cs, &wc, u(c.bytes), u(c.bytes) + c.bytes.size());
    // c is a reference into the array, so the pointer difference is the index of the failing case.
    EXPECT_EQ(r, c.result) << c.cs->name << " case " << (&c - cases);
    // The code point is compared only after a successful decode, when the result is the number of
    // bytes used.
    if (r > 0) {
      EXPECT_EQ(wc, c.wc) << c.cs->name << " case " << (&c - cases);
    }
  }
}

TEST(UnicodeEncoding, EncodeAndRoundTrip) {
  struct Case {
    const CHARSET_INFO *cs;
    zq_wc_t wc;
    // Bytes the encoder may write. U+20AC needs three, so a room of 2 must give CS_TOOSMALL3; a
    // code point the set cannot hold gives CS_ILSEQ even with enough room.
    size_t room;
    int result;
    // Expected output in the byte order of the set. For U+1F600 in utf16le, subtracting 10000
    // leaves F600; its upper ten bits give D83D and its lower ten DE00, stored low byte first as
    // 3D D8 00 DE.
    std::string bytes;
  } cases[] = {
      {&zq_charset_utf8_general_ci, 0xE9, 4, 2, "\xC3\xA9"},
      {&zq_charset_utf8_general_ci, 0xFFFF, 4, 3, "\xEF\xBF\xBF"},
      {&zq_charset_utf8_general_ci, 0x10000, 4, CS_ILSEQ, ""},
      {&zq_charset_utf8_general_ci, 0x20AC, 2, CS_TOOSMALL3, ""},
      {&zq_charset_utf8mb4_general_ci, 0x1F600, 4, 4, "\xF0\x9F\x98\x80"},
      {&zq_charset_utf8mb4_general_ci, 0x1F600, 3, CS_TOOSMALL4, ""},
      {&zq_charset_ucs2_general_ci, 0x1F600, 4, CS_ILSEQ, ""},
      {&zq_charset_ucs2_general_ci, 0x41, 1, CS_TOOSMALL2, ""},
      {&zq_charset_utf16_general_ci, 0x10000, 4, 4, std::string("\xD8\x00\xDC\x00", 4)},
      {&zq_charset_utf16_general_ci, 0xD800, 4, CS_ILSEQ, ""},
      {&zq_charset_utf16_general_ci, 0x110000, 4, CS_ILSEQ, ""},
      {&zq_charset_utf16le_general_ci, 0x1F600, 4, 4, std::string("\x3D\xD8\x00\xDE", 4)},
      {&zq_charset_utf32_bin, 0x41, 4, 4, std::string("\x00\x00\x00\x41", 4)},
  };
  for (const Case &c : cases) {
    uchar buf[8] = {};
    const int r = c.cs->cset->wc_mb(c.cs, c.wc, buf, buf + c.room);
    EXPECT_EQ(r, c.result) << c.cs->name << " " << std::hex << c.wc;
    if (r <= 0) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(r)), c.bytes) << c.cs->name;
    // The input ends right after the written bytes, so the decoder must use exactly r bytes and
    // may not ask for more.
    zq_wc_t back = 0;
    EXPECT_EQ(c.cs->cset->mb_wc(c.cs, &back, buf, buf + r), r) << c.cs->name;
    EXPECT_EQ(back, c.wc) << c.cs->name;
  }
}

TEST(UnicodeEncoding, Lengths) {
  const CHARSET_INFO *utf8 = &zq_charset_utf8_general_ci, *mb4 = &zq_charset_utf8mb4_general_ci;
  struct Case {
    const CHARSET_INFO *cs;
    // The length is judged from this byte alone, and 0 means that it begins no character. It does
    // not promise a valid sequence: F7 gives 4 in utf8mb4 though no code point up to 10FFFF starts
    // with it. In utf16le the first byte is the low half of a unit, so D8 says nothing about
    // surrogates and gives 2.
    uint first_byte;
    uint length;
  } lens[] = {
      {utf8, 0x41, 1}, {utf8, 0xC2, 2}, {utf8, 0xE0, 3}, {utf8, 0xF0, 0}, {utf8, 0x80, 0}, {utf8, 0xC1, 0},
      {mb4, 0xF0, 4},  {mb4, 0xF7, 4},  {mb4, 0xF8, 0},  {&zq_charset_ucs2_general_ci, 0xD8, 2},
      {&zq_charset_utf16_general_ci, 0xD8, 4}, {&zq_charset_utf16_general_ci, 0xDC, 2},
      {&zq_charset_utf16le_general_ci, 0xD8, 2}, {&zq_charset_utf32_general_ci, 0, 4},
  };
  for (const auto &c : lens) EXPECT_EQ(zq_mbcharlen(c.cs, c.first_byte), c.length) << c.cs->name << " " << c.first_byte;

  // Characters begin at offsets 0, 1, 3, 6 and 7 of 8 bytes; the checks below follow from these.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xE4x";  // a, e acute, euro, a bad lead byte, x
  const char *b = text.data(), *e = b + text.size();
  // 0 is the answer both for a single-byte character and, at offset 6, for a byte that forms no
  // valid character.
  EXPECT_EQ(zq_ismbchar(utf8, b, e), 0u);
  EXPECT_EQ(zq_ismbchar(utf8, b + 1, e), 2u);
  EXPECT_EQ(zq_ismbchar(utf8, b + 3, e), 3u);
  EXPECT_EQ(zq_ismbchar(utf8, b + 6, e), 0u);
  // The bad lead byte counts as one character, which brings the total to 5.
  EXPECT_EQ(utf8->cset->numchars(utf8, b, e), 5u);
  EXPECT_EQ(utf8->cset->charpos(utf8, b, e, 3), 6u);
  // Asking for a character past the end gives a position beyond the text, which a caller can tell
  // from a real offset.
  EXPECT_GT(utf8->cset->charpos(utf8, b, e, 9), text.size());
  int error = -1;
  // The scan stops before the bad byte at offset 6 and reports an error. With a limit of 2
  // characters it ends after 3 bytes, never reaches that byte and reports none.
  EXPECT_EQ(utf8->cset->well_formed_len(utf8, b, e, 100, &error), 6u);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(utf8->cset->well_formed_len(utf8, b, e, 2, &error), 3u);
  EXPECT_EQ(error, 0);

  // A surrogate pair and the letter A: six bytes, but two characters, the first of them four bytes
  // long.
  const std::string pair("\xD8\x3D\xDE\x00\x00\x41", 6);
  const CHARSET_INFO *utf16 = &zq_charset_utf16_general_ci;
  EXPECT_EQ(utf16->cset->numchars(utf16, pair.data(), pair.data() + 6), 2u);
  EXPECT_EQ(zq_ismbchar(utf16, pair.data(), pair.data() + 6), 4u);
  EXPECT_EQ(utf16->cset->charpos(utf16, pair.data(), pair.data() + 6, 1), 4u);

  const std::string spaced("\x00\x41\x00\x20\x00\x20", 6);
  // Trailing spaces are removed as whole two-byte characters, which leaves only the letter.
  EXPECT_EQ(utf16->cset->lengthsp(utf16, spaced.data(), 6), 2u);
  EXPECT_EQ(utf8->cset->lengthsp(utf8, "ab  ", 4), 2u);
}

TEST(UnicodeEncoding, DisplayWidth) {
  const CHARSET_INFO *utf8 = &zq_charset_utf8_general_ci;
  const std::string text = "a\xE4\xB8\xAD\xEF\xBC\xA1\x80z";  // a, CJK ideograph, fullwidth A, stray byte, z
  // The cells are 1 + 2 + 2 + 1: both wide characters take two, and the stray byte adds none.
  EXPECT_EQ(utf8->cset->numcells(utf8, text.data(), text.data() + text.size()), 6u);
}

TEST(UnicodeEncoding, CaseConversion) {
  const CHARSET_INFO *utf8 = &zq_charset_utf8_general_ci;
  char buf[64];
  std::string src = "Stra\xC3\x9F" "e \xC3\xA0\xC3\xBF";  // Strasse with sharp s, a grave, y diaeresis
  size_t n = utf8->cset->caseup(utf8, src.data(), src.size(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "STRA\xC3\x9F" "E \xC3\x80\xC5\xB8");  // sharp s has no simple upper case
  // Converts in place, with buf as both source and destination.
  n = utf8->cset->casedn(utf8, buf, n, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "stra\xC3\x9F" "e \xC3\xA0\xC3\xBF");

  char str[] = "\xC4\xB0stanbul \xC3\x89T\xC3\x89";  // I with dot, E acute
  // 15 bytes go in and 14 come out, so the returned length has to be used instead of the old one.
  EXPECT_EQ(zq_casedn_str(utf8, str), 14u);  // the dotted capital I shrinks to one byte
  EXPECT_STREQ(str, "istanbul \xC3\xA9t\xC3\xA9");
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // escape. The result ends at the illegal byte, so "cd" is lost.
  char bad[] = "ab\xFF" "cd";  // conversion stops at an illegal sequence
  EXPECT_EQ(zq_caseup_str(utf8, bad), 2u);
  EXPECT_STREQ(bad, "AB");

  const CHARSET_INFO *ucs2 = &zq_charset_ucs2_general_ci;
  std::string wide("\x00\x61\x03\xB1\x01\x31", 6);  // a, alpha, dotless i
  n = ucs2->cset->caseup(ucs2, wide.data(), wide.size(), buf, sizeof buf);
  // The dotless i becomes the plain capital I, 0131 to 0049; each character keeps its two bytes.
  EXPECT_EQ(std::string(buf, n), std::string("\x00\x41\x03\x91\x00\x49", 6));
}

TEST(UnicodeEncoding, WideNumbers) {
  const CHARSET_INFO *ucs2 = &zq_charset_ucs2_general_ci;
  const CHARSET_INFO *utf32 = &zq_charset_utf32_general_ci;
  const std::string num("\x00 \x00-\x00" "1\x00" "2\x00" "3\x00x", 12);  // " -123x"
  char *end = nullptr;
  int err = -1;
  EXPECT_EQ(ucs2->cset->strntol(ucs2, num.data(), num.size(), 10, &end, &err), -123);
  EXPECT_EQ(err, 0);
  // Parsing stops at the x: five characters of two bytes come before it, so the end is at byte 10.
  EXPECT_EQ(end, num.data() + 10);
  // Offset 4 skips the space and the minus sign, and the 6 bytes left to read are "123", taken as
  // hexadecimal.
  EXPECT_EQ(ucs2->cset->strntoull(ucs2, num.data() + 4, 6, 16, &end, &err), 0x123u);

  const std::string dbl("\x00\x00\x00" "2\x00\x00\x00.\x00\x00\x00" "5\x00\x00\x00" "e\x00\x00\x00" "1", 20);
  // The text is "2.5e1" in four-byte characters, so all 20 bytes belong to the number.
  EXPECT_DOUBLE_EQ(utf32->cset->strntod(utf32, const_cast<char *>(dbl.data()), dbl.size(), &end, &err), 25.0);
  EXPECT_EQ(end, dbl.data() + 20);

  const std::string big("\x00" "1\x00" "8\x00" "4\x00" "4\x00" "6\x00" "7", 12);
  // strtoll10() gets no length; the end of the input is handed in through this pointer, so it must
  // be set before the call.
  char *big_end = const_cast<char *>(big.data()) + big.size();
  EXPECT_EQ(ucs2->cset->strtoll10(ucs2, big.data(), &big_end, &err), 184467);
  EXPECT_EQ(err, 0);

  const std::string tail("\x00.\x00" "0\x00" "0\x00" "1", 8);
  // The tail of an integer is the point and the zeros after it: three characters, 6 bytes, up to
  // the digit 1.
  EXPECT_EQ(ucs2->cset->scan(ucs2, tail.data(), tail.data() + 8, ZQ_SEQ_INTTAIL), 6u);

  char buf[32];
  EXPECT_EQ(ucs2->cset->longlong10_to_str(ucs2, buf, sizeof buf, -10, -42), 6u);
  EXPECT_EQ(std::string(buf, 6), std::string("\x00-\x00" "4\x00" "2", 6));
  EXPECT_EQ(ucs2->cset->long10_to_str(ucs2, buf, 3, 10, 42), 2u);  // one character fits

  // Four characters take 8 bytes and the terminator the ninth, so the text just fits; the returned
  // length leaves the terminator out.
  const size_t n = ucs2->cset->snprintf(ucs2, buf, 9, "%s=%d", "ab", 7);
  EXPECT_EQ(std::string(buf, n), std::string("\x00" "a\x00" "b\x00=\x00" "7", 8));
  EXPECT_EQ(buf[8], '\0');

  // Five bytes hold two whole spaces; the odd byte left over must be zero, not half a character.
  ucs2->cset->fill(ucs2, buf, 5, ' ');
  EXPECT_EQ(std::string(buf, 5), std::string("\x00 \x00 \x00", 5));
}

}  // namespace
