/*
  gbk: simplified Chinese in one or two bytes (lead 81-FE, trail 40-7E or
  80-FE), with the GBK code table.  gbk_chinese_ci weighs single bytes
  through the ASCII-folding sort order and two-byte forms through a table
  in which the Chinese characters follow their pinyin order; gbk_bin
  compares bytes.  A trail byte can be a backslash or a quote.
*/
#include "ctype-mb.h"

namespace {

bool is_lead(uchar c) { return c >= 0x81 && c <= 0xFE; }
bool is_trail(uchar c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

constexpr zq_mb::Plane kPlane{zq_ea_gbk_to_uni, 0x81, 0xFE, 0x40, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_gbk_from_uni};

using Gbk = zq_mb::TwoByte<is_lead, is_trail, kPlane, kFromUni>;

// A two-byte form weighs its entry of the weight table (indexed without
// the unused trail 7F), anything else its byte through sort_order.
struct GbkWeight {
  static constexpr uint kKeyBytes = 2;
  static uint next(const CHARSET_INFO *cs, const uchar *s, const uchar *e, uint32 *w) {
    if (Gbk::form(s, e) == 2) {
      const uint trail = s[1];
      *w = zq_ea_gbk_weight[(s[0] - 0x81u) * 190 + (trail - 0x40) - (trail >= 0x80 ? 1 : 0)];
      return 2;
    }
    *w = cs->sort_order[*s];
    return 1;
  }
};

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Gbk, zq_mb::Bytes>();
constexpr ZQ_COLLATION_HANDLER kChinese =
    zq_mb::collation_handler<Gbk, GbkWeight, zq_mb::ByteWeight>(zq_propagate_simple);
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Gbk>();
constexpr ZQ_MB_SET_INFO kSet{"gbk", "GBK Simplified Chinese", 2, 1, 1, true, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_gbk_chinese_ci =
    zq_mb_record(28, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "gbk_chinese_ci", kSet, 2, 1, 0xFEFE, &kChinese);
constinit CHARSET_INFO zq_charset_gbk_bin = zq_mb_record(87, CS_STATE_BINSORT, "gbk_bin", kSet, 1, 1, 0xFEFE, &kBin);
