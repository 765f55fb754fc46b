/*
  ujis: Japanese in one to three bytes (EUC-JP structure: A1-FE + A1-FE,
  8E + half-width katakana, 8F + two bytes of JIS X 0212), with the
  EUC-JP code table.  ujis_japanese_ci is the simple
  byte-weight collation and ujis_bin compares bytes; case conversion also
  maps the full-width Latin, the Greek and the Cyrillic letters.
*/
#include "ctype-mb.h"

namespace {

constexpr zq_mb::Plane kPlane{zq_ea_ujis_to_uni, 0xA1, 0xFE, 0xA1, 0xFE};
constexpr zq_mb::FromUni kFromUni{zq_ea_ujis_from_uni};
constexpr zq_mb::Plane kPlane3{zq_ea_ujis_to_uni3, 0xA1, 0xFE, 0xA1, 0xFE};
constexpr zq_mb::FromUni kFromUni3{zq_ea_ujis_from_uni3};

using Euc = zq_mb::EucJp<kPlane, kFromUni, kPlane3, kFromUni3>;

constexpr ZQ_CHARSET_HANDLER kCset = zq_mb::cset_handler<Euc, zq_mb::Letters<true>>();
constexpr ZQ_COLLATION_HANDLER kJapanese = zq_mb::simple_handler<Euc>();
constexpr ZQ_COLLATION_HANDLER kBin = zq_mb::bin_handler<Euc>();
constexpr ZQ_MB_SET_INFO kSet{"ujis", "EUC-JP Japanese", 3, 1, 1, false, &kCset};

}  // namespace

constinit CHARSET_INFO zq_charset_ujis_japanese_ci =
    zq_mb_record(12, CS_STATE_PRIMARY, "ujis_japanese_ci", kSet, 1, 1, 0xFEFE, &kJapanese);
constinit CHARSET_INFO zq_charset_ujis_bin = zq_mb_record(91, CS_STATE_BINSORT, "ujis_bin", kSet, 1, 1, 0xFEFE, &kBin);
