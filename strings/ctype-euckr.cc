/*
  euckr: Korean in one or two bytes (lead 81-FE, trail 41-5A, 61-7A or
  81-FE), with the EUC-KR code table (forms outside it are well formed but
  decode to nothing).  euckr_korean_ci is the simple byte-weight collation,
  euckr_bin compares bytes.
*/
#include "ctype-mb.h"

namespace {

bool is_lead(uchar c) { return c >= 0x81 && c <= 0xFE; }
bool is_trail(uchar c) {
  return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
}

constexpr zq_mb::Plane kPlane{zq_ea_euckr_to_uni, 0x81, 0xFE, 0x41, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_euckr_from_uni};

using Euckr = zq_mb::TwoByte<is_lead, is_trail, kPlane, kFromUni>;

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Euckr, zq_mb::Bytes>();
constexpr ZQ_COLLATION_HANDLER kKorean = zq_mb::simple_handler<Euckr>();
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Euckr>();
constexpr ZQ_MB_SET_INFO kSet{"euckr", "EUC-KR Korean", 2, 1, 1, false, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_euckr_korean_ci =
    zq_mb_record(19, CS_STATE_PRIMARY, "euckr_korean_ci", kSet, 1, 1, 0xFEFE, &kKorean);
constinit CHARSET_INFO zq_charset_euckr_bin = zq_mb_record(85, CS_STATE_BINSORT, "euckr_bin", kSet, 1, 1, 0xFEFE, &kBin);
