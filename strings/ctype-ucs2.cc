/*
  The ucs2 character set: every character two bytes, big-endian, the Basic
  Multilingual Plane only (surrogate code points are ordinary characters
  here).  Collations: ucs2_general_ci, ucs2_general_vexdb500_ci and
  ucs2_bin, which compares the 16-bit units.
*/
#include "ctype-unicode.h"

namespace {

// Converts between two big-endian bytes and a code point; the zq_uni templates build one set table
// and two collation tables on this pair. All three records share the set table, and the two
// case-insensitive ones also share a collation table, their weights differing only through the
// case pages.
struct Ucs2 {
  static constexpr bool kAsciiBytes = false;
  static constexpr uint kMinLen = 2;
  static int decode(zq_wc_t *wc, const uchar *s, const uchar *e) {
    if (s + 2 > e) return CS_TOOSMALL2;
    *wc = (static_cast<zq_wc_t>(s[0]) << 8) | s[1];
    return 2;
  }
  static int encode(zq_wc_t wc, uchar *s, uchar *e) {
    if (s + 2 > e) return CS_TOOSMALL2;
    // Without this check 0x10410 would be stored as 04 10, another character.
    if (wc > 0xFFFF) return CS_ILSEQ;
    s[0] = static_cast<uchar>(wc >> 8);
    s[1] = static_cast<uchar>(wc);
    return 2;
  }
};

uint mbcharlen_ucs2(const CHARSET_INFO *, uint) { return 2; }

using zq_uni::Binary;
using zq_uni::General;

constexpr ZQ_CHARSET_HANDLER ucs2_cset = zq_uni::wide_handler<Ucs2>(mbcharlen_ucs2);
constexpr ZQ_COLLATION_HANDLER ucs2_general =
    zq_uni::collation_handler<Ucs2, General, 2>(zq_uni::strnxfrmlen, zq_propagate_complex);
// Two key bytes hold any code point decode() yields, so a text's weights never outgrow the text.
constexpr ZQ_COLLATION_HANDLER ucs2_bin =
    zq_uni::collation_handler<Ucs2, Binary, 2>(zq_uni::strnxfrmlen, zq_propagate_simple);

constexpr uint kWide = CS_STATE_NONASCII;
constexpr const char *kComment = "UCS-2 Unicode";

}  // namespace

constinit CHARSET_INFO zq_charset_ucs2_general_ci =
    zq_uni_record(35, kWide | CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "ucs2", "ucs2_general_ci", kComment,
                  &zq_unicase_default, 2, 2, 0xFFFF, &ucs2_cset, &ucs2_general);
// CS_STATE_BINSORT makes like_range report only the literal prefix as the minimum length: 4 bytes
// for 'ab%', not res_length.
constinit CHARSET_INFO zq_charset_ucs2_bin =
    zq_uni_record(90, kWide | CS_STATE_BINSORT, "ucs2", "ucs2_bin", kComment, &zq_unicase_default, 2, 2,
                  0xFFFF, &ucs2_cset, &ucs2_bin);
constinit CHARSET_INFO zq_charset_ucs2_general_vexdb500_ci =
    zq_uni_record(159, kWide | CS_STATE_STRNXFRM, "ucs2", "ucs2_general_vexdb500_ci", kComment,
                  &zq_unicase_vexdb500, 2, 2, 0xFFFF, &ucs2_cset, &ucs2_general);
