/*
  big5: traditional Chinese in one or two bytes (lead A1-F9, trail 40-7E or
  A1-FE), with the Big5 code table.  big5_chinese_ci weighs single bytes
  through the ASCII-folding sort order and two-byte characters by their
  code; big5_bin compares bytes.  A trail byte can be a backslash or a
  quote, so escaping must keep characters whole.
*/
#include "ctype-mb.h"

namespace {

bool is_lead(uchar c) { return c >= 0xA1 && c <= 0xF9; }
bool is_trail(uchar c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE); }

constexpr zq_mb::Plane kPlane{zq_ea_big5_to_uni, 0xA1, 0xF9, 0x40, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_big5_from_uni};

using Big5 = zq_mb::TwoByte<is_lead, is_trail, kPlane, kFromUni>;

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Big5, zq_mb::Bytes>();
constexpr ZQ_COLLATION_HANDLER kChinese =
    zq_mb::collation_handler<Big5, zq_mb::CodeWeight<Big5>, zq_mb::ByteWeight>(zq_propagate_simple);
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Big5>();
constexpr ZQ_MB_SET_INFO kSet{"big5", "Big5 Traditional Chinese", 2, 1, 1, true, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_big5_chinese_ci =
    zq_mb_record(1, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "big5_chinese_ci", kSet, 2, 1, 0xF9FE, &kChinese);
constinit CHARSET_INFO zq_charset_big5_bin = zq_mb_record(84, CS_STATE_BINSORT, "big5_bin", kSet, 1, 1, 0xF9FE, &kBin);
