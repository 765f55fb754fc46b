/*
  The compiled collations the registry enters at initialisation, as one
  list of record names (each record is zq_charset_<name>, defined in the
  character-set sources of strings/).

  The section marked UNICODE below belongs to the Unicode-and-numbers
  engineer, who adds an X(name) line for each Unicode record once it
  exists (utf8, utf8mb4, ucs2, utf16, utf16le, utf32 general, vexdb500 and
  binary collations); the rest of this file belongs to the character-set
  engineer.  The EAST_ASIAN and UCA sections belong to the engineers of
  those families; their collations are added only when their records are
  complete.
*/
#include "charset_priv.h"
#include "zq_charset.h"

// Builds a constant table of pointers to the compiled collation records, together with its length,
// from four name lists that each take a macro as their argument. Each list is expanded twice: once
// to declare its records, once to put their addresses in the table, so one added name reaches both
// places and they cannot drift apart. Declarations have to come before the table, because its
// initialiser names the records. A name with no matching record definition compiles but fails at
// link time. Inside a list every line except the last must end in a backslash, and a line comment
// there would swallow the names after it.
#define ZQ_COMPILED_SINGLE_BYTE(X)                                          \
  X(latin1_german1_ci) X(latin1_danish_ci) X(latin1_german2_ci)             \
  X(latin1_bin) X(latin1_general_ci) X(latin1_general_cs)                   \
  X(latin1_spanish_ci)                                                      \
  X(latin2_czech_cs) X(latin2_general_ci) X(latin2_hungarian_ci)            \
  X(latin2_croatian_ci) X(latin2_bin)                                       \
  X(dec8_swedish_ci) X(dec8_bin) X(cp850_general_ci) X(cp850_bin)           \
  X(hp8_english_ci) X(hp8_bin) X(koi8r_general_ci) X(koi8r_bin)             \
  X(swe7_swedish_ci) X(swe7_bin) X(ascii_general_ci) X(ascii_bin)           \
  X(cp1251_bulgarian_ci) X(cp1251_ukrainian_ci) X(cp1251_bin)               \
  X(cp1251_general_ci) X(cp1251_general_cs)                                 \
  X(hebrew_general_ci) X(hebrew_bin) X(tis620_thai_ci) X(tis620_bin)        \
  X(latin7_estonian_cs) X(latin7_general_ci) X(latin7_general_cs)           \
  X(latin7_bin) X(koi8u_general_ci) X(koi8u_bin)                            \
  X(greek_general_ci) X(greek_bin)                                          \
  X(cp1250_general_ci) X(cp1250_czech_cs) X(cp1250_croatian_ci)             \
  X(cp1250_bin) X(cp1250_polish_ci)                                         \
  X(cp1257_lithuanian_ci) X(cp1257_bin) X(cp1257_general_ci)                \
  X(latin5_turkish_ci) X(latin5_bin) X(armscii8_general_ci) X(armscii8_bin) \
  X(cp866_general_ci) X(cp866_bin) X(keybcs2_general_ci) X(keybcs2_bin)     \
  X(macce_general_ci) X(macce_bin) X(macroman_general_ci) X(macroman_bin)   \
  X(cp852_general_ci) X(cp852_bin) X(cp1256_general_ci) X(cp1256_bin)       \
  X(geostd8_general_ci) X(geostd8_bin)

/* ---- UNICODE section (Unicode-and-numbers engineer) ---- */
#define ZQ_COMPILED_UNICODE(X)                                              \
  X(utf8_general_ci) X(utf8_bin) X(utf8_general_vexdb500_ci)                \
  X(utf8mb4_general_ci) X(utf8mb4_bin)                                      \
  X(ucs2_general_ci) X(ucs2_bin) X(ucs2_general_vexdb500_ci)                \
  X(utf16_general_ci) X(utf16_bin) X(utf16le_general_ci) X(utf16le_bin)     \
  X(utf32_general_ci) X(utf32_bin)
/* ---- end of UNICODE section ---- */

/* ---- EAST_ASIAN section (East Asian sets engineer) ---- */
#define ZQ_COMPILED_EAST_ASIAN(X)                                           \
  X(big5_chinese_ci) X(big5_bin) X(gbk_chinese_ci) X(gbk_bin)               \
  X(gb2312_chinese_ci) X(gb2312_bin) X(gb18030_chinese_ci) X(gb18030_bin)   \
  X(sjis_japanese_ci) X(sjis_bin) X(cp932_japanese_ci) X(cp932_bin)         \
  X(ujis_japanese_ci) X(ujis_bin) X(eucjpms_japanese_ci) X(eucjpms_bin)     \
  X(euckr_korean_ci) X(euckr_bin)
/* ---- end of EAST_ASIAN section ---- */

/* ---- UCA section (UCA engineer) ---- */
#define ZQ_COMPILED_UCA(X)                                                  \
  X(utf16_unicode_ci) X(utf16_icelandic_ci) X(utf16_latvian_ci)             \
  X(utf16_romanian_ci) X(utf16_slovenian_ci) X(utf16_polish_ci)             \
  X(utf16_estonian_ci) X(utf16_spanish_ci) X(utf16_swedish_ci)              \
  X(utf16_turkish_ci) X(utf16_czech_ci) X(utf16_danish_ci)                  \
  X(utf16_lithuanian_ci) X(utf16_slovak_ci) X(utf16_spanish2_ci)            \
  X(utf16_roman_ci) X(utf16_persian_ci) X(utf16_esperanto_ci)               \
  X(utf16_hungarian_ci) X(utf16_sinhala_ci) X(utf16_german2_ci)             \
  X(utf16_croatian_ci) X(utf16_unicode_520_ci) X(utf16_vietnamese_ci)       \
  X(ucs2_unicode_ci) X(ucs2_icelandic_ci) X(ucs2_latvian_ci)                \
  X(ucs2_romanian_ci) X(ucs2_slovenian_ci) X(ucs2_polish_ci)                \
  X(ucs2_estonian_ci) X(ucs2_spanish_ci) X(ucs2_swedish_ci)                 \
  X(ucs2_turkish_ci) X(ucs2_czech_ci) X(ucs2_danish_ci)                     \
  X(ucs2_lithuanian_ci) X(ucs2_slovak_ci) X(ucs2_spanish2_ci)               \
  X(ucs2_roman_ci) X(ucs2_persian_ci) X(ucs2_esperanto_ci)                  \
  X(ucs2_hungarian_ci) X(ucs2_sinhala_ci) X(ucs2_german2_ci)                \
  X(ucs2_croatian_ci) X(ucs2_unicode_520_ci) X(ucs2_vietnamese_ci)          \
  X(utf32_unicode_ci) X(utf32_icelandic_ci) X(utf32_latvian_ci)             \
  X(utf32_romanian_ci) X(utf32_slovenian_ci) X(utf32_polish_ci)             \
  X(utf32_estonian_ci) X(utf32_spanish_ci) X(utf32_swedish_ci)              \
  X(utf32_turkish_ci) X(utf32_czech_ci) X(utf32_danish_ci)                  \
  X(utf32_lithuanian_ci) X(utf32_slovak_ci) X(utf32_spanish2_ci)            \
  X(utf32_roman_ci) X(utf32_persian_ci) X(utf32_esperanto_ci)               \
  X(utf32_hungarian_ci) X(utf32_sinhala_ci) X(utf32_german2_ci)             \
  X(utf32_croatian_ci) X(utf32_unicode_520_ci) X(utf32_vietnamese_ci)       \
  X(utf8_unicode_ci) X(utf8_icelandic_ci) X(utf8_latvian_ci)                \
  X(utf8_romanian_ci) X(utf8_slovenian_ci) X(utf8_polish_ci)                \
  X(utf8_estonian_ci) X(utf8_spanish_ci) X(utf8_swedish_ci)                 \
  X(utf8_turkish_ci) X(utf8_czech_ci) X(utf8_danish_ci)                     \
  X(utf8_lithuanian_ci) X(utf8_slovak_ci) X(utf8_spanish2_ci)               \
  X(utf8_roman_ci) X(utf8_persian_ci) X(utf8_esperanto_ci)                  \
  X(utf8_hungarian_ci) X(utf8_sinhala_ci) X(utf8_german2_ci)                \
  X(utf8_croatian_ci) X(utf8_unicode_520_ci) X(utf8_vietnamese_ci)          \
  X(utf8mb4_unicode_ci) X(utf8mb4_icelandic_ci) X(utf8mb4_latvian_ci)       \
  X(utf8mb4_romanian_ci) X(utf8mb4_slovenian_ci) X(utf8mb4_polish_ci)       \
  X(utf8mb4_estonian_ci) X(utf8mb4_spanish_ci) X(utf8mb4_swedish_ci)        \
  X(utf8mb4_turkish_ci) X(utf8mb4_czech_ci) X(utf8mb4_danish_ci)            \
  X(utf8mb4_lithuanian_ci) X(utf8mb4_slovak_ci) X(utf8mb4_spanish2_ci)      \
  X(utf8mb4_roman_ci) X(utf8mb4_persian_ci) X(utf8mb4_esperanto_ci)         \
  X(utf8mb4_hungarian_ci) X(utf8mb4_sinhala_ci) X(utf8mb4_german2_ci)       \
  X(utf8mb4_croatian_ci) X(utf8mb4_unicode_520_ci)                          \
  X(utf8mb4_vietnamese_ci) X(gb18030_unicode_520_ci)
/* ---- end of UCA section ---- */

#define ZQ_DECLARE_RECORD(name) extern CHARSET_INFO zq_charset_##name;
// The ## operator joins the list's name to the prefix, so latin1_bin becomes
// &zq_charset_latin1_bin followed by a comma. The comma belongs to this macro, and the semicolon
// to the declaring one, because the lists put nothing but white space between their entries. The
// comma left after the last entry is allowed in a braced initialiser. The pointers in the table
// are const but the records they lead to are not, so code that walks the table can still change a
// record, for instance by adding state bits to it.
#define ZQ_RECORD_ADDRESS(name) &zq_charset_##name,

// These four expansions only declare; the storage for the records lies in other sources. They name
// the same lists as the table below, and a new list must be added in both places: left out here,
// its names are undeclared in the table; left out there, its records compile but never enter the
// table. The latin1 and bin records are in none of the lists, so their declarations have to come
// from the included headers. A name listed twice would pass here as a harmless repeated
// declaration, yet give the table two pointers to one record.
ZQ_COMPILED_SINGLE_BYTE(ZQ_DECLARE_RECORD)
ZQ_COMPILED_UNICODE(ZQ_DECLARE_RECORD)
ZQ_COMPILED_EAST_ASIAN(ZQ_DECLARE_RECORD)
ZQ_COMPILED_UCA(ZQ_DECLARE_RECORD)

CHARSET_INFO *const zq_compiled_charsets[] = {
    &zq_charset_latin1,
    &zq_charset_bin,
    ZQ_COMPILED_SINGLE_BYTE(ZQ_RECORD_ADDRESS)
    ZQ_COMPILED_UNICODE(ZQ_RECORD_ADDRESS)
    ZQ_COMPILED_EAST_ASIAN(ZQ_RECORD_ADDRESS)
    ZQ_COMPILED_UCA(ZQ_RECORD_ADDRESS)
};

// The length is worked out from the array itself, so it follows the lists without a number to keep
// in step. As they stand, the two entries written by hand plus 67, 14, 18 and 121 from the lists
// make 222. This division works only where the full array type is visible, which is why the count
// is defined beside the table. A const object at namespace scope is private to its source file in
// C++ unless an earlier declaration says extern, so using the table or the count elsewhere depends
// on such a declaration being seen before these definitions.
const size_t zq_compiled_charsets_count =
    sizeof(zq_compiled_charsets) / sizeof(zq_compiled_charsets[0]);
