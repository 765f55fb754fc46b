/*
  cp932: Japanese in one or two bytes (lead 81-9F or E0-FC, trail 40-7E or
  80-FC; the single bytes A1-DF are half-width katakana), with the
  Windows-31J code table; bytes 00-7F stay ASCII.  cp932_japanese_ci weighs single
  bytes through the ASCII-folding sort order and two-byte characters by
  their code; cp932_bin compares bytes.  A trail byte can be a backslash
  or a quote, so escaping must keep characters whole.
*/
#include "ctype-mb.h"

namespace {

constexpr zq_mb::Plane kPlane{zq_ea_cp932_to_uni, 0x81, 0xFC, 0x40, 0xFC};
constexpr zq_mb::FromUni kFromUni{zq_ea_cp932_from_uni};

using Sjis = zq_mb::TwoByte<zq_mb::sjis_lead, zq_mb::sjis_trail, kPlane, kFromUni, true>;

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Sjis, zq_mb::Bytes>();
constexpr ZQ_COLLATION_HANDLER kJapanese =
    zq_mb::collation_handler<Sjis, zq_mb::CodeWeight<Sjis>, zq_mb::ByteWeight>(zq_propagate_simple);
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Sjis>();
constexpr ZQ_MB_SET_INFO kSet{"cp932", "SJIS for Windows Japanese", 2, 1, 1, true, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_cp932_japanese_ci =
    zq_mb_record(95, CS_STATE_PRIMARY | CS_STATE_STRNXFRM, "cp932_japanese_ci", kSet, 2, 1, 0xFCFC, &kJapanese);
constinit CHARSET_INFO zq_charset_cp932_bin = zq_mb_record(96, CS_STATE_BINSORT, "cp932_bin", kSet, 1, 1, 0xFCFC, &kBin);
