/*
  The UTF-16 character sets: utf16 (big-endian units) and utf16le
  (little-endian units), characters above FFFF as surrogate pairs.  A lone
  or reversed surrogate is illegal, and surrogate code points cannot be
  encoded.  Collations: *_general_ci and *_bin, which compares decoded code
  points, so a supplementary character sorts after every BMP character.
*/
#include "ctype-unicode.h"

namespace {

// The two byte orders differ only in how a 16-bit unit is read and written.
template <bool kBigEndian>
struct Utf16 {
  static constexpr bool kAsciiBytes = false;
  static constexpr uint kMinLen = 2;
  static uint unit(const uchar *s) { return kBigEndian ? (s[0] << 8) | s[1] : (s[1] << 8) | s[0]; }
  static void put_unit(uchar *s, uint v) {
    s[kBigEndian ? 0 : 1] = static_cast<uchar>(v >> 8);
    s[kBigEndian ? 1 : 0] = static_cast<uchar>(v);
  }
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s + 2 > e) return CS_TOOSMALL2;
    const uint hi = unit(s);
    if (hi >= 0xDC00 && hi <= 0xDFFF) return CS_ILSEQ;
    if (hi < 0xD800 || hi > 0xDBFF) {
      *wc = hi;
      return 2;
    }
    if (s + 4 > e) return CS_TOOSMALL4;
    const uint lo = unit(s + 2);
    if (lo < 0xDC00 || lo > 0xDFFF) return CS_ILSEQ;
    *wc = 0x10000 + (((hi - 0xD800) << 10) | (lo - 0xDC00));
    return 4;
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    if (wc <= 0xFFFF) {
      if (s + 2 > e) return CS_TOOSMALL2;
      if (wc >= 0xD800 && wc <= 0xDFFF) return CS_ILSEQ;
      put_unit(s, static_cast<uint>(wc));
      return 2;
    }
    if (wc > 0x10FFFF) return CS_ILSEQ;
    if (s + 4 > e) return CS_TOOSMALL4;
    wc -= 0x10000;
    put_unit(s, static_cast<uint>(0xD800 | (wc >> 10)));
    put_unit(s + 2, static_cast<uint>(0xDC00 | (wc & 0x3FF)));
    return 4;
  }
};

using Utf16be = Utf16<true>;
using Utf16le = Utf16<false>;

// Length from the first byte: a big-endian high surrogate announces a pair.
uint mbcharlen_utf16(const CHARSET_INFO *, uint c) { return c >= 0xD8 && c <= 0xDB ? 4 : 2; }
// The first byte of a little-endian unit is its low byte, which says
// nothing about a pair: every unit starts a character of two bytes.
uint mbcharlen_utf16le(const CHARSET_INFO *, uint) { return 2; }

using zq_uni::Binary;
using zq_uni::General;

constexpr ZQ_CHARSET_HANDLER utf16_cset = zq_uni::wide_handler<Utf16be>(mbcharlen_utf16);
constexpr ZQ_CHARSET_HANDLER utf16le_cset = zq_uni::wide_handler<Utf16le>(mbcharlen_utf16le);
constexpr ZQ_COLLATION_HANDLER utf16_general =
    zq_uni::collation_handler<Utf16be, General, 2>(zq_uni::strnxfrmlen, zq_propagate_complex);
constexpr ZQ_COLLATION_HANDLER utf16_bin =
    zq_uni::collation_handler<Utf16be, Binary, 3>(zq_uni::strnxfrmlen_full_bin, zq_propagate_simple);
constexpr ZQ_COLLATION_HANDLER utf16le_general =
    zq_uni::collation_handler<Utf16le, General, 2>(zq_uni::strnxfrmlen, zq_propagate_complex);
constexpr ZQ_COLLATION_HANDLER utf16le_bin =
    zq_uni::collation_handler<Utf16le, Binary, 3>(zq_uni::strnxfrmlen_full_bin, zq_propagate_simple);

constexpr uint kWide = CS_STATE_NONASCII;

}  // namespace

constinit CHARSET_INFO zq_charset_utf16_general_ci =
    zq_uni_record(54, kWide | CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "utf16", "utf16_general_ci", "UTF-16 Unicode",
                  &zq_unicase_default, 2, 4, 0xFFFF, &utf16_cset, &utf16_general);
constinit CHARSET_INFO zq_charset_utf16_bin =
    zq_uni_record(55, kWide | CS_STATE_BINSORT, "utf16", "utf16_bin", "UTF-16 Unicode", &zq_unicase_default, 2,
                  4, 0x10FFFF, &utf16_cset, &utf16_bin);
constinit CHARSET_INFO zq_charset_utf16le_general_ci =
    zq_uni_record(56, kWide | CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "utf16le", "utf16le_general_ci",
                  "UTF-16LE Unicode", &zq_unicase_default, 2, 4, 0xFFFF, &utf16le_cset, &utf16le_general);
constinit CHARSET_INFO zq_charset_utf16le_bin =
    zq_uni_record(62, kWide | CS_STATE_BINSORT, "utf16le", "utf16le_bin", "UTF-16LE Unicode",
                  &zq_unicase_default, 2, 4, 0x10FFFF, &utf16le_cset, &utf16le_bin);
