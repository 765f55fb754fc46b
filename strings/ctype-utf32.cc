/*
  The utf32 character set: every character four bytes, big-endian, taken as
  the code point.  Collations: utf32_general_ci and utf32_bin (code point
  order).
*/
#include "ctype-unicode.h"

namespace {

struct Utf32 {
  // An ASCII character such as A is stored as 00 00 00 41, so its bytes cannot be read as ASCII
  // text one at a time.
  static constexpr bool kAsciiBytes = false;
  static constexpr uint kMinLen = 4;
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    // An empty range and a tail of one to three bytes both end here, so all four bytes exist
    // before they are read. 00 01 F6 00 then gives 0x1F600.
    if (s + 4 > e) return CS_TOOSMALL4;
    *wc = (static_cast<zq_wc_t>(s[0]) << 24) | (static_cast<zq_wc_t>(s[1]) << 16) |
          (static_cast<zq_wc_t>(s[2]) << 8) | s[3];
    return 4;
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    if (s + 4 > e) return CS_TOOSMALL4;
    s[0] = static_cast<uchar>(wc >> 24);
    s[1] = static_cast<uchar>(wc >> 16);
    s[2] = static_cast<uchar>(wc >> 8);
    s[3] = static_cast<uchar>(wc);
    return 4;
  }
};

// The width is fixed, so the first byte is ignored.
uint mbcharlen_utf32(const CHARSET_INFO *, uint) { return 4; }

using zq_uni::Binary;
using zq_uni::General;

constexpr ZQ_CHARSET_HANDLER utf32_cset = zq_uni::wide_handler<Utf32>(mbcharlen_utf32);
constexpr ZQ_COLLATION_HANDLER utf32_general =
    zq_uni::collation_handler<Utf32, General, 2>(zq_uni::strnxfrmlen, zq_propagate_complex);
// Three key bytes hold every code point up to 0x10FFFF, which needs 21 bits.
constexpr ZQ_COLLATION_HANDLER utf32_bin =
    zq_uni::collation_handler<Utf32, Binary, 3>(zq_uni::strnxfrmlen_full_bin, zq_propagate_simple);

// Both records share these flags; each adds its own sorting flags below.
constexpr uint kState = CS_STATE_NONASCII | CS_STATE_SUPPLEMENT;

}  // namespace

constinit CHARSET_INFO zq_charset_utf32_general_ci =
    zq_uni_record(60, kState | CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "utf32", "utf32_general_ci", "UTF-32 Unicode",
                  &zq_unicase_default, 4, 4, 0xFFFF, &utf32_cset, &utf32_general);
constinit CHARSET_INFO zq_charset_utf32_bin =
    zq_uni_record(61, kState | CS_STATE_BINSORT, "utf32", "utf32_bin", "UTF-32 Unicode", &zq_unicase_default,
                  4, 4, 0x10FFFF, &utf32_cset, &utf32_bin);
