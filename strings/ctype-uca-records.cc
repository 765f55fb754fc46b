/*
  The compiled records of the collation-algorithm collations: 24 for each of
  utf16 (numbers from 101), ucs2 (128), utf32 (160), utf8 (192) and utf8mb4
  (224), named set_suffix_ci after the language table of
  strings/uca_languages.cc; and gb18030_unicode_520_ci (250), the 5.2.0
  base table over the gb18030 encoding.

  Each record takes the character-set operations and the comment of its
  set's general collation, and collation operations made of the scanner's
  with the set's own case-insensitive name comparison.  Its
  weight table is the base one until its init applies the rules.
*/
#include "ctype-uca.h"
#include "ctype-unicode.h"

extern CHARSET_INFO zq_charset_ucs2_general_ci;
extern CHARSET_INFO zq_charset_utf16_general_ci;
extern CHARSET_INFO zq_charset_utf32_general_ci;
extern CHARSET_INFO zq_charset_gb18030_chinese_ci;

namespace {

struct UcaSet {
  const CHARSET_INFO *general;
  const ZQ_COLLATION_HANDLER *coll;
  uint first_number;
  uint state;
  zq_wc_t max_sort_char;
};

const ZQ_COLLATION_HANDLER utf8_coll = zq_uca_collation_handler(zq_charset_utf8_general_ci.coll);
const ZQ_COLLATION_HANDLER utf8mb4_coll = zq_uca_collation_handler(zq_charset_utf8mb4_general_ci.coll);
const ZQ_COLLATION_HANDLER ucs2_coll = zq_uca_collation_handler(zq_charset_ucs2_general_ci.coll);
const ZQ_COLLATION_HANDLER utf16_coll = zq_uca_collation_handler(zq_charset_utf16_general_ci.coll);
const ZQ_COLLATION_HANDLER utf32_coll = zq_uca_collation_handler(zq_charset_utf32_general_ci.coll);

const UcaSet kSet_utf16{&zq_charset_utf16_general_ci, &utf16_coll, 101, CS_STATE_NONASCII, 0x10FFFF};
const UcaSet kSet_ucs2{&zq_charset_ucs2_general_ci, &ucs2_coll, 128, CS_STATE_NONASCII, 0xFFFF};
const UcaSet kSet_utf32{&zq_charset_utf32_general_ci, &utf32_coll, 160, CS_STATE_NONASCII | CS_STATE_SUPPLEMENT,
                        0x10FFFF};
const UcaSet kSet_utf8{&zq_charset_utf8_general_ci, &utf8_coll, 192, 0, 0xFFFF};
const UcaSet kSet_utf8mb4{&zq_charset_utf8mb4_general_ci, &utf8mb4_coll, 224, CS_STATE_SUPPLEMENT, 0x10FFFF};

// Sort keys of these collations take up to eight bytes per source byte.
constexpr uint kStrxfrmMultiply = 8;
// The smallest character in collation order (tab, the first non-ignorable).
constexpr zq_wc_t kMinSortChar = 0x09;

CHARSET_INFO uca_record(const UcaSet &set, uint index, const char *name) {
  const ZQ_UCA_LANGUAGE &lang = zq_uca_languages[index];
  const CHARSET_INFO &general = *set.general;
  const ZQ_UNICASE_INFO *caseinfo =
      lang.unicode520 ? &zq_unicase_unicode520 : lang.turkish ? &zq_unicase_turkish : &zq_unicase_default;
  CHARSET_INFO cs = zq_uni_record(set.first_number + index, set.state | CS_STATE_STRNXFRM, general.csname, name,
                                  general.comment, caseinfo, general.mbminlen, general.mbmaxlen, set.max_sort_char,
                                  general.cset, set.coll);
  cs.tailoring = lang.rules;
  cs.uca = lang.unicode520 ? &zq_uca_v520 : &zq_uca_v400;
  cs.strxfrm_multiply = kStrxfrmMultiply;
  cs.min_sort_char = kMinSortChar;
  // Upper-casing small i gives capital I with dot, one byte longer in UTF-8.
  if (lang.turkish && general.mbminlen == 1) cs.caseup_multiply = cs.casedn_multiply = 2;
  return cs;
}

const ZQ_COLLATION_HANDLER gb18030_coll = zq_uca_collation_handler(zq_charset_gb18030_chinese_ci.coll);

// gb18030_unicode_520_ci: the set's tables and operations from its default
// collation, with the 5.2.0 weights.  A backslash byte can never be part of
// a character here, so escaping with backslashes is safe.
CHARSET_INFO gb18030_record() {
  CHARSET_INFO cs = zq_charset_gb18030_chinese_ci;
  cs.number = 250;
  cs.state = (cs.state & ~CS_STATE_PRIMARY) | CS_STATE_STRNXFRM;
  cs.name = "gb18030_unicode_520_ci";
  cs.tailoring = nullptr;
  cs.uca = &zq_uca_v520;
  cs.caseinfo = &zq_unicase_unicode520;
  cs.strxfrm_multiply = kStrxfrmMultiply;
  cs.min_sort_char = kMinSortChar;
  cs.max_sort_char = 0x10FFFF;
  cs.escape_with_backslash_is_dangerous = false;
  cs.levels_for_compare = cs.levels_for_order = 1;
  cs.coll = &gb18030_coll;
  return cs;
}

}  // namespace

CHARSET_INFO zq_charset_gb18030_unicode_520_ci = gb18030_record();

// The 24 collations of a set, in the order of zq_uca_languages.
#define ZQ_UCA_COLLATIONS_OF(X, set)                                                                   \
  X(set, unicode, 0) X(set, icelandic, 1) X(set, latvian, 2) X(set, romanian, 3) X(set, slovenian, 4) \
  X(set, polish, 5) X(set, estonian, 6) X(set, spanish, 7) X(set, swedish, 8) X(set, turkish, 9)      \
  X(set, czech, 10) X(set, danish, 11) X(set, lithuanian, 12) X(set, slovak, 13)                     \
  X(set, spanish2, 14) X(set, roman, 15) X(set, persian, 16) X(set, esperanto, 17)                    \
  X(set, hungarian, 18) X(set, sinhala, 19) X(set, german2, 20) X(set, croatian, 21)                  \
  X(set, unicode_520, 22) X(set, vietnamese, 23)

#define ZQ_UCA_DEFINE_RECORD(set, lang, index) \
  CHARSET_INFO zq_charset_##set##_##lang##_ci = uca_record(kSet_##set, index, #set "_" #lang "_ci");

ZQ_UCA_COLLATIONS_OF(ZQ_UCA_DEFINE_RECORD, utf16)
ZQ_UCA_COLLATIONS_OF(ZQ_UCA_DEFINE_RECORD, ucs2)
ZQ_UCA_COLLATIONS_OF(ZQ_UCA_DEFINE_RECORD, utf32)
ZQ_UCA_COLLATIONS_OF(ZQ_UCA_DEFINE_RECORD, utf8)
ZQ_UCA_COLLATIONS_OF(ZQ_UCA_DEFINE_RECORD, utf8mb4)
