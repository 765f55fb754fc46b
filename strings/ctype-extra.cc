/*
  The compiled single-byte sets other than latin1, with their simple and
  binary collations: one record per collation, built from the generated
  code-page and weight tables (tables/sb_*.cc).  The special collations of
  latin2, cp1250 and tis620 live in their own sources.
*/
#include "ctype-sb.h"
#include "tables/sb_tables.h"
#include "zq_ctype.h"

namespace {

// Defines the collation records of these sets as constant-initialised globals. Each page constant
// bundles the data its set's collations share, and ZQ_SIMPLE or ZQ_BIN joins a page to a number,
// state flags, a weight table and one of two shared handlers. The helper constants are private to
// this source, while the macros expand outside the namespace, so the records have external
// linkage.
constexpr const ZQ_COLLATION_HANDLER *kSimple =
    &zq_collation_8bit_simple_ci_handler;
constexpr const ZQ_COLLATION_HANDLER *kBin = &zq_collation_8bit_bin_handler;
constexpr uint kPrimary = CS_STATE_PRIMARY;
constexpr uint kBinsort = CS_STATE_BINSORT;
constexpr uint kCsSort = CS_STATE_CSSORT;

// The Czech collation source builds its own page from these same arguments, as it does for cp1250,
// so a change to either description has to be made in both places.
constexpr ZQ_SB_CODE_PAGE kLatin2 = ZQ_SB_PAGE(latin2, "ISO 8859-2 Central European");
constexpr ZQ_SB_CODE_PAGE kDec8 = ZQ_SB_PAGE(dec8, "DEC West European");
constexpr ZQ_SB_CODE_PAGE kCp850 = ZQ_SB_PAGE(cp850, "DOS West European");
constexpr ZQ_SB_CODE_PAGE kHp8 = ZQ_SB_PAGE(hp8, "HP West European");
constexpr ZQ_SB_CODE_PAGE kKoi8r = ZQ_SB_PAGE(koi8r, "KOI8-R Relcom Russian");
constexpr ZQ_SB_CODE_PAGE kSwe7 = ZQ_SB_PAGE(swe7, "7bit Swedish");
// Spelled out field by field because its last member names zq_charset_ascii_handler explicitly.
constexpr ZQ_SB_CODE_PAGE kAscii = {
    "ascii",        "US ASCII",     zq_ctype_ascii,
    zq_to_lower_ascii, zq_to_upper_ascii, zq_to_uni_ascii,
    zq_from_uni_ascii, &zq_charset_ascii_handler};
constexpr ZQ_SB_CODE_PAGE kCp1251 = ZQ_SB_PAGE(cp1251, "Windows Cyrillic");
constexpr ZQ_SB_CODE_PAGE kHebrew = ZQ_SB_PAGE(hebrew, "ISO 8859-8 Hebrew");
constexpr ZQ_SB_CODE_PAGE kLatin7 = ZQ_SB_PAGE(latin7, "ISO 8859-13 Baltic");
constexpr ZQ_SB_CODE_PAGE kKoi8u = ZQ_SB_PAGE(koi8u, "KOI8-U Ukrainian");
constexpr ZQ_SB_CODE_PAGE kGreek = ZQ_SB_PAGE(greek, "ISO 8859-7 Greek");
constexpr ZQ_SB_CODE_PAGE kCp1250 = ZQ_SB_PAGE(cp1250, "Windows Central European");
constexpr ZQ_SB_CODE_PAGE kCp1257 = ZQ_SB_PAGE(cp1257, "Windows Baltic");
constexpr ZQ_SB_CODE_PAGE kLatin5 = ZQ_SB_PAGE(latin5, "ISO 8859-9 Turkish");
constexpr ZQ_SB_CODE_PAGE kArmscii8 = ZQ_SB_PAGE(armscii8, "ARMSCII-8 Armenian");
constexpr ZQ_SB_CODE_PAGE kCp866 = ZQ_SB_PAGE(cp866, "DOS Russian");
constexpr ZQ_SB_CODE_PAGE kKeybcs2 = ZQ_SB_PAGE(keybcs2, "DOS Kamenicky Czech-Slovak");
constexpr ZQ_SB_CODE_PAGE kMacce = ZQ_SB_PAGE(macce, "Mac Central European");
constexpr ZQ_SB_CODE_PAGE kMacroman = ZQ_SB_PAGE(macroman, "Mac West European");
constexpr ZQ_SB_CODE_PAGE kCp852 = ZQ_SB_PAGE(cp852, "DOS Central European");
constexpr ZQ_SB_CODE_PAGE kCp1256 = ZQ_SB_PAGE(cp1256, "Windows Arabic");
constexpr ZQ_SB_CODE_PAGE kGeostd8 = ZQ_SB_PAGE(geostd8, "GEOSTD8 Georgian");
constexpr ZQ_SB_CODE_PAGE kTis620 = ZQ_SB_PAGE(tis620, "TIS620 Thai");

}  // namespace

/* A simple collation named set_suffix with the weight table of the same
   name, and the binary collation of a set. */
#define ZQ_SIMPLE(num, set, page, suffix, state)                 \
  constinit CHARSET_INFO zq_charset_##set##_##suffix = zq_sb_record(        \
      num, state, #set "_" #suffix, page, zq_sort_##set##_##suffix, kSimple)
// Adds kBinsort itself, so callers pass only extra flags: 82 with CS_STATE_NONASCII yields
// kBinsort | CS_STATE_NONASCII. ZQ_SIMPLE passes its state through unchanged, so kPrimary or
// kCsSort must be given there. Weights come from zq_identity_map, so no table per set is needed.
#define ZQ_BIN(num, set, page, state)                             \
  constinit CHARSET_INFO zq_charset_##set##_bin = zq_sb_record(              \
      num, kBinsort | (state), #set "_bin", page, zq_identity_map, kBin)

// Expands to zq_charset_latin2_general_ci, number 9, named "latin2_general_ci", with weights from
// zq_sort_latin2_general_ci. The set and suffix arguments therefore have to match an existing
// table name exactly.
ZQ_SIMPLE(9, latin2, kLatin2, general_ci, kPrimary);
// State 0 marks a collation that is neither primary, binary nor case-sensitive; the set's kPrimary
// flag stays on general_ci alone.
ZQ_SIMPLE(21, latin2, kLatin2, hungarian_ci, 0);
ZQ_SIMPLE(27, latin2, kLatin2, croatian_ci, 0);
ZQ_BIN(77, latin2, kLatin2, 0);

// The primary collation need not be general_ci: here it is swedish_ci, and for latin5 it is
// turkish_ci.
ZQ_SIMPLE(3, dec8, kDec8, swedish_ci, kPrimary);
ZQ_BIN(69, dec8, kDec8, 0);

ZQ_SIMPLE(4, cp850, kCp850, general_ci, kPrimary);
ZQ_BIN(80, cp850, kCp850, 0);

ZQ_SIMPLE(6, hp8, kHp8, english_ci, kPrimary);
ZQ_BIN(72, hp8, kHp8, 0);

ZQ_SIMPLE(7, koi8r, kKoi8r, general_ci, kPrimary);
ZQ_BIN(74, koi8r, kKoi8r, 0);

// The 7-bit Swedish set puts letters at some ASCII punctuation positions, so bytes below 0x80 are
// not all ASCII. Both records carry the flag because the state belongs to a collation, not to the
// page.
ZQ_SIMPLE(10, swe7, kSwe7, swedish_ci, kPrimary | CS_STATE_NONASCII);
ZQ_BIN(82, swe7, kSwe7, CS_STATE_NONASCII);

ZQ_SIMPLE(11, ascii, kAscii, general_ci, kPrimary | CS_STATE_PUREASCII);
ZQ_BIN(65, ascii, kAscii, CS_STATE_PUREASCII);

ZQ_SIMPLE(14, cp1251, kCp1251, bulgarian_ci, 0);
ZQ_SIMPLE(23, cp1251, kCp1251, ukrainian_ci, 0);
ZQ_BIN(50, cp1251, kCp1251, 0);
// Position does not decide the primary collation; the flag does, and the lines of a set run in
// order of number.
ZQ_SIMPLE(51, cp1251, kCp1251, general_ci, kPrimary);
// Uses the same kSimple handler as the _ci collations, so case sensitivity has to come from the
// weight table; kCsSort only declares it.
ZQ_SIMPLE(52, cp1251, kCp1251, general_cs, kCsSort);

ZQ_SIMPLE(16, hebrew, kHebrew, general_ci, kPrimary);
ZQ_BIN(71, hebrew, kHebrew, 0);

// Only the binary collation is defined here, so no record for this set in this group carries
// kPrimary.
ZQ_BIN(89, tis620, kTis620, 0);

ZQ_SIMPLE(20, latin7, kLatin7, estonian_cs, kCsSort);
ZQ_SIMPLE(41, latin7, kLatin7, general_ci, kPrimary);
ZQ_SIMPLE(42, latin7, kLatin7, general_cs, kCsSort);
ZQ_BIN(79, latin7, kLatin7, 0);

ZQ_SIMPLE(22, koi8u, kKoi8u, general_ci, kPrimary);
ZQ_BIN(75, koi8u, kKoi8u, 0);

ZQ_SIMPLE(25, greek, kGreek, general_ci, kPrimary);
ZQ_BIN(70, greek, kGreek, 0);

ZQ_SIMPLE(26, cp1250, kCp1250, general_ci, kPrimary);
ZQ_SIMPLE(44, cp1250, kCp1250, croatian_ci, 0);
ZQ_BIN(66, cp1250, kCp1250, 0);
// Numbers are not contiguous within a set, and 34 already belongs to cp1250_czech_cs, so check a
// new number against the records of every source.
ZQ_SIMPLE(99, cp1250, kCp1250, polish_ci, 0);

ZQ_SIMPLE(29, cp1257, kCp1257, lithuanian_ci, 0);
ZQ_BIN(58, cp1257, kCp1257, 0);
ZQ_SIMPLE(59, cp1257, kCp1257, general_ci, kPrimary);

ZQ_SIMPLE(30, latin5, kLatin5, turkish_ci, kPrimary);
ZQ_BIN(78, latin5, kLatin5, 0);

ZQ_SIMPLE(32, armscii8, kArmscii8, general_ci, kPrimary);
ZQ_BIN(64, armscii8, kArmscii8, 0);

ZQ_SIMPLE(36, cp866, kCp866, general_ci, kPrimary);
ZQ_BIN(68, cp866, kCp866, 0);

ZQ_SIMPLE(37, keybcs2, kKeybcs2, general_ci, kPrimary);
ZQ_BIN(73, keybcs2, kKeybcs2, 0);

ZQ_SIMPLE(38, macce, kMacce, general_ci, kPrimary);
ZQ_BIN(43, macce, kMacce, 0);

ZQ_SIMPLE(39, macroman, kMacroman, general_ci, kPrimary);
ZQ_BIN(53, macroman, kMacroman, 0);

ZQ_SIMPLE(40, cp852, kCp852, general_ci, kPrimary);
ZQ_BIN(81, cp852, kCp852, 0);

ZQ_SIMPLE(57, cp1256, kCp1256, general_ci, kPrimary);
ZQ_BIN(67, cp1256, kCp1256, 0);

ZQ_SIMPLE(92, geostd8, kGeostd8, general_ci, kPrimary);
ZQ_BIN(93, geostd8, kGeostd8, 0);
