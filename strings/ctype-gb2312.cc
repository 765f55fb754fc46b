/*
  gb2312: simplified Chinese in one or two bytes (EUC-CN: lead A1-F7, trail
  A1-FE), with the GB2312 code table.  Neither byte of a character can be
  ASCII, so gb2312_chinese_ci is the simple byte-weight collation and
  gb2312_bin compares bytes.
*/
#include "ctype-mb.h"

namespace {

bool is_lead(uchar c) { return c >= 0xA1 && c <= 0xF7; }
bool is_trail(uchar c) { return c >= 0xA1 && c <= 0xFE; }

constexpr zq_mb::Plane kPlane{zq_ea_gb2312_to_uni, 0xA1, 0xF7, 0xA1, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_gb2312_from_uni};

using Gb2312 = zq_mb::TwoByte<is_lead, is_trail, kPlane, kFromUni>;

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Gb2312, zq_mb::Bytes>();
constexpr ZQ_COLLATION_HANDLER kChinese = zq_mb::simple_handler<Gb2312>();
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Gb2312>();
constexpr ZQ_MB_SET_INFO kSet{"gb2312", "GB2312 Simplified Chinese", 2, 1, 1, false, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_gb2312_chinese_ci =
    zq_mb_record(24, CS_STATE_PRIMARY, "gb2312_chinese_ci", kSet, 1, 1, 0xF7FE, &kChinese);
constinit CHARSET_INFO zq_charset_gb2312_bin = zq_mb_record(86, CS_STATE_BINSORT, "gb2312_bin", kSet, 1, 1, 0xF7FE, &kBin);
