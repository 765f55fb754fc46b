/*
  Character sets and collations (strings/): the CHARSET_INFO record, its two
  tables of operations, the compiled records, and the escaping and hex
  routines of the client library.  Pure functions over bytes and constant
  tables; finding a collation by number or name is the registry's work
  (zq_charset.h, zqsys/).

  Every piece of text is interpreted through a CHARSET_INFO: one record per
  collation, naming its character set, carrying the byte and Unicode tables
  the set and the collation need, and pointing to a ZQ_CHARSET_HANDLER
  (decoding, encoding, case conversion, number parsing) and a
  ZQ_COLLATION_HANDLER (comparison, sort keys, hashing, pattern matching).
  Code never branches on a set's name; it calls through these tables.

  Compiled records are static data named zq_charset_<collation name> (with
  the two short names zq_charset_latin1 for latin1_swedish_ci and
  zq_charset_bin for binary); they are never freed.  A record's init
  operations run once, on the registry's first lookup of it, with a
  ZQ_CHARSET_LOADER that supplies memory and reporting.
*/
#ifndef ZQ_CTYPE_INCLUDED
#define ZQ_CTYPE_INCLUDED

#include <cstddef>

#include "zq_global.h"

/* A Unicode code point (or, for a failed decoding, whatever was read). */
typedef ulong zq_wc_t;

/* ---------------------------------------------------------------------
   Constants
   --------------------------------------------------------------------- */

/* Collation numbers are below this bound; all_charsets has this many slots. */
constexpr uint ZQ_ALL_CHARSETS_SIZE = 2048;

/* Longest set or collation name kept by the loader (without the NUL). */
constexpr uint ZQ_CS_NAME_SIZE = 32;
/* Longest comment kept by the loader (without the NUL). */
constexpr uint ZQ_CS_COMMENT_SIZE = 64;
/* Size of the loader's message buffer. */
constexpr uint ZQ_CHARSET_ERROR_SIZE = 128;
/* A definition file larger than this is not read. */
constexpr size_t ZQ_MAX_CHARSET_FILE_SIZE = 1024 * 1024;

/* Sizes of the byte tables of a record. */
constexpr uint ZQ_CS_CTYPE_TABLE_SIZE = 257;
constexpr uint ZQ_CS_TO_LOWER_TABLE_SIZE = 256;
constexpr uint ZQ_CS_TO_UPPER_TABLE_SIZE = 256;
constexpr uint ZQ_CS_SORT_ORDER_TABLE_SIZE = 256;
constexpr uint ZQ_CS_TO_UNI_TABLE_SIZE = 256;

/* State bits (CHARSET_INFO::state). */
constexpr uint CS_STATE_COMPILED = 1;      /* built in, or declared compiled */
constexpr uint CS_STATE_LOADED = 8;        /* complete definition from a file */
constexpr uint CS_STATE_BINSORT = 16;      /* binary collation of its set */
constexpr uint CS_STATE_PRIMARY = 32;      /* default collation of its set */
constexpr uint CS_STATE_STRNXFRM = 64;     /* sorting needs the sort key */
constexpr uint CS_STATE_UNICODE = 128;     /* a Unicode character set */
constexpr uint CS_STATE_READY = 256;       /* init operations have run */
constexpr uint CS_STATE_AVAILABLE = 512;   /* registered and usable */
constexpr uint CS_STATE_CSSORT = 1024;     /* case-sensitive sort order */
constexpr uint CS_STATE_PUREASCII = 4096;  /* every byte maps below 128 */
constexpr uint CS_STATE_NONASCII = 8192;   /* not ASCII-compatible */
constexpr uint CS_STATE_SUPPLEMENT = 16384;/* utf8mb4 and utf32 collations */
constexpr uint CS_STATE_LOWER_SORT = 32768;/* general weights from tolower */

/* Character classes (bits of CHARSET_INFO::ctype, indexed by byte + 1). */
constexpr uchar CT_UPPER = 1;
constexpr uchar CT_LOWER = 2;
constexpr uchar CT_DIGIT = 4;
constexpr uchar CT_SPACE = 8;
constexpr uchar CT_PUNCT = 16;
constexpr uchar CT_CONTROL = 32;
constexpr uchar CT_BLANK = 64;
constexpr uchar CT_HEX = 128;

/* Results of mb_wc and wc_mb besides the (positive) byte count. */
constexpr int CS_ILSEQ = 0;         /* illegal sequence / not encodable */
constexpr int CS_TOOSMALL = -101;   /* no input (or room) left */
constexpr int CS_TOOSMALL2 = -102;  /* at least 2 bytes are needed */
constexpr int CS_TOOSMALL3 = -103;  /* at least 3 bytes are needed */
constexpr int CS_TOOSMALL4 = -104;  /* at least 4 bytes are needed */

/* The sq argument of the scan operation. */
constexpr int ZQ_SEQ_INTTAIL = 1;  /* a "." followed by zeros */
constexpr int ZQ_SEQ_SPACES = 2;   /* a run of white space */

/* Flag word of strnxfrm: levels (bits 0-5), padding, and per-level
   descending (bits 8-13) and reverse (bits 16-21) orders. */
constexpr uint ZQ_STRXFRM_LEVEL1 = 0x00000001;
constexpr uint ZQ_STRXFRM_LEVEL_ALL = 0x0000003F;
constexpr uint ZQ_STRXFRM_PAD_WITH_SPACE = 0x00000040;
constexpr uint ZQ_STRXFRM_PAD_TO_MAXLEN = 0x00000080;
constexpr uint ZQ_STRXFRM_DESC_LEVEL1 = 0x00000100;
constexpr uint ZQ_STRXFRM_DESC_SHIFT = 8;
constexpr uint ZQ_STRXFRM_REVERSE_LEVEL1 = 0x00010000;
constexpr uint ZQ_STRXFRM_REVERSE_SHIFT = 16;

/* Repertoires (zq_charset_repertoire, zq_string_repertoire). */
constexpr uint ZQ_REPERTOIRE_ASCII = 1;
constexpr uint ZQ_REPERTOIRE_EXTENDED = 2;
constexpr uint ZQ_REPERTOIRE_UNICODE30 = 3;

/* Wildcards and escape of LIKE as the client passes them. */
constexpr char zq_wild_one = '_';
constexpr char zq_wild_many = '%';
constexpr char zq_wild_escape = '\\';

/* ---------------------------------------------------------------------
   Tables carried by a record
   --------------------------------------------------------------------- */

/* One range of the reverse map of a single-byte set: code points
   from..to map to tab[code point - from] (0 = no byte). */
struct ZQ_UNI_IDX {
  uint16 from;
  uint16 to;
  const uchar *tab;
};

/* Case and sort data of one code point. */
struct ZQ_UNICASE_CHARACTER {
  uint32 toupper;
  uint32 tolower;
  uint32 sort;
};

/* Unicode case and weight pages: page[cp >> 8][cp & 0xFF]; a null page maps
   every code point of it to itself. */
struct ZQ_UNICASE_INFO {
  zq_wc_t maxchar;
  const ZQ_UNICASE_CHARACTER *const *page;
};

/* The four case and weight tables of the Unicode sets (strings/ctype-unidata). */
extern const ZQ_UNICASE_INFO zq_unicase_default;
extern const ZQ_UNICASE_INFO zq_unicase_vexdb500;
extern const ZQ_UNICASE_INFO zq_unicase_turkish;
extern const ZQ_UNICASE_INFO zq_unicase_unicode520;

/* Contractions of a collation-algorithm weight table. */
constexpr uint ZQ_UCA_MAX_CONTRACTION = 6;
constexpr uint ZQ_UCA_MAX_WEIGHT_SIZE = 8;

struct ZQ_CONTRACTION {
  zq_wc_t ch[ZQ_UCA_MAX_CONTRACTION];     /* code points, 0-terminated */
  uint16 weight[ZQ_UCA_MAX_WEIGHT_SIZE];  /* weights, 0-terminated */
  zq_bool with_context;                   /* a previous-context pair */
};

struct ZQ_CONTRACTIONS {
  size_t nitems;
  ZQ_CONTRACTION *item;
  char *flags; /* 4096 bytes indexed by the low 12 bits of a code point */
};

/* One weight level of a collation-algorithm table. */
struct ZQ_UCA_WEIGHT_LEVEL {
  zq_wc_t maxchar;
  const uchar *lengths;  /* weights per code point, per page */
  uint16 **weights;      /* per page: 256 * lengths[page] weights, or null */
  ZQ_CONTRACTIONS contractions;
};

/* A collation-algorithm base or tailored table with its logical positions. */
struct ZQ_UCA_INFO {
  ZQ_UCA_WEIGHT_LEVEL level[1];
  zq_wc_t first_non_ignorable;
  zq_wc_t last_non_ignorable;
  zq_wc_t first_primary_ignorable;
  zq_wc_t last_primary_ignorable;
  zq_wc_t first_secondary_ignorable;
  zq_wc_t last_secondary_ignorable;
  zq_wc_t first_tertiary_ignorable;
  zq_wc_t last_tertiary_ignorable;
  zq_wc_t first_trailing;
  zq_wc_t last_trailing;
  zq_wc_t first_variable;
  zq_wc_t last_variable;
};

/* One match of the instr operation: byte offsets and character length. */
struct ZQ_MATCH {
  uint beg;
  uint end;
  uint mb_len;
};

struct CHARSET_INFO;

/* ---------------------------------------------------------------------
   Loader: allocation and reporting callbacks for initialisation and for
   reading definition files
   --------------------------------------------------------------------- */

struct ZQ_CHARSET_LOADER {
  char error[ZQ_CHARSET_ERROR_SIZE];        /* last message */
  void *(*once_alloc)(size_t);              /* process-lifetime memory */
  void *(*mem_malloc)(size_t);              /* heap */
  void *(*mem_realloc)(void *, size_t);
  void (*mem_free)(void *);
  /* Warnings of the definition parser; level as the error layer's
     loglevel (0 error, 1 warning, 2 information). */
  void (*reporter)(int level, const char *format, ...)
      __attribute__((format(printf, 2, 3)));
  /* Registers a collation read from a file; 0 on success.  When a set
     element with byte tables closes, it is called once more with a record
     that names the set and carries its tables but no collation. */
  int (*add_collation)(CHARSET_INFO *cs);
};

/* ---------------------------------------------------------------------
   Operations of a character set (slot order is fixed)
   --------------------------------------------------------------------- */

struct ZQ_CHARSET_HANDLER {
  /* Prepares set tables; false on success. */
  zq_bool (*init)(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader);
  /* Length (2..4) of the valid multi-byte character at p, else 0. */
  uint (*ismbchar)(const CHARSET_INFO *cs, const char *p, const char *e);
  /* Length of a character from its first byte (gb18030: two-byte value);
     0 for a byte that cannot start one. */
  uint (*mbcharlen)(const CHARSET_INFO *cs, uint c);
  /* Number of characters in [b, e). */
  size_t (*numchars)(const CHARSET_INFO *cs, const char *b, const char *e);
  /* Byte offset of character number pos; past e when there are fewer. */
  size_t (*charpos)(const CHARSET_INFO *cs, const char *b, const char *e,
                    size_t pos);
  /* Bytes of the longest well-formed prefix of at most nchars characters;
     *error = 1 when it stopped at an ill-formed sequence, else 0. */
  size_t (*well_formed_len)(const CHARSET_INFO *cs, const char *b,
                            const char *e, size_t nchars, int *error);
  /* Length without trailing pad characters. */
  size_t (*lengthsp)(const CHARSET_INFO *cs, const char *ptr, size_t length);
  /* Display width in terminal cells. */
  size_t (*numcells)(const CHARSET_INFO *cs, const char *b, const char *e);
  /* Decodes one character: bytes used, CS_ILSEQ or CS_TOOSMALL*. */
  int (*mb_wc)(const CHARSET_INFO *cs, zq_wc_t *pwc, const uchar *s,
               const uchar *e);
  /* Encodes one code point into [s, e): bytes written, CS_ILSEQ or
     CS_TOOSMALL*. */
  int (*wc_mb)(const CHARSET_INFO *cs, zq_wc_t wc, uchar *s, uchar *e);
  /* Class bits of the next character; returns its length as mb_wc. */
  int (*ctype)(const CHARSET_INFO *cs, int *ctype, const uchar *s,
               const uchar *e);
  /* In-place case conversion of a NUL-terminated string; new length. */
  size_t (*caseup_str)(const CHARSET_INFO *cs, char *str);
  size_t (*casedn_str)(const CHARSET_INFO *cs, char *str);
  /* Case conversion into dst (may equal src when the multiplier is 1);
     returns the bytes written. */
  size_t (*caseup)(const CHARSET_INFO *cs, char *src, size_t srclen,
                   char *dst, size_t dstlen);
  size_t (*casedn)(const CHARSET_INFO *cs, char *src, size_t srclen,
                   char *dst, size_t dstlen);
  /* Formatted output in the set's encoding; bytes written. */
  size_t (*snprintf)(const CHARSET_INFO *cs, char *to, size_t n,
                     const char *fmt, ...)
      __attribute__((format(printf, 4, 5)));
  /* Decimal text of a value (radix < 0: signed); bytes written. */
  size_t (*long10_to_str)(const CHARSET_INFO *cs, char *to, size_t n,
                          int radix, long val);
  size_t (*longlong10_to_str)(const CHARSET_INFO *cs, char *to, size_t n,
                              int radix, longlong val);
  /* Fills len bytes with the character fill. */
  void (*fill)(const CHARSET_INFO *cs, char *to, size_t len, int fill);
  /* Integer parsing of at most l bytes; *end behind the number, *err 0 or
     an errno value (EDOM: no digits, ERANGE: out of range). */
  long (*strntol)(const CHARSET_INFO *cs, const char *s, size_t l, int base,
                  char **end, int *err);
  ulong (*strntoul)(const CHARSET_INFO *cs, const char *s, size_t l,
                    int base, char **end, int *err);
  longlong (*strntoll)(const CHARSET_INFO *cs, const char *s, size_t l,
                       int base, char **end, int *err);
  ulonglong (*strntoull)(const CHARSET_INFO *cs, const char *s, size_t l,
                         int base, char **end, int *err);
  /* Floating-point parsing of at most l bytes. */
  double (*strntod)(const CHARSET_INFO *cs, char *s, size_t l, char **end,
                    int *err);
  /* Fast decimal parsing (rules of zq_strtoll10). */
  longlong (*strtoll10)(const CHARSET_INFO *cs, const char *nptr,
                        char **endptr, int *error);
  /* Decimal parsing with rounding of a fraction or exponent. */
  ulonglong (*strntoull10rnd)(const CHARSET_INFO *cs, const char *str,
                              size_t length, int unsigned_flag,
                              char **endptr, int *error);
  /* Length of a run at b: white space (ZQ_SEQ_SPACES) or "." and zeros
     (ZQ_SEQ_INTTAIL); 0 when there is none. */
  size_t (*scan)(const CHARSET_INFO *cs, const char *b, const char *e,
                 int sq);
};

/* ---------------------------------------------------------------------
   Operations of a collation (slot order is fixed)
   --------------------------------------------------------------------- */

struct ZQ_COLLATION_HANDLER {
  /* Prepares collation tables; false on success. */
  zq_bool (*init)(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader);
  /* Three-way comparison; with b_is_prefix, a only over b's length. */
  int (*strnncoll)(const CHARSET_INFO *cs, const uchar *a, size_t alen,
                   const uchar *b, size_t blen, zq_bool b_is_prefix);
  /* Comparison in which trailing spaces do not count. */
  int (*strnncollsp)(const CHARSET_INFO *cs, const uchar *a, size_t alen,
                     const uchar *b, size_t blen,
                     zq_bool diff_if_only_endspace_difference);
  /* Sort key whose byte order is the collation order; its length. */
  size_t (*strnxfrm)(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                     uint nweights, const uchar *src, size_t srclen,
                     uint flags);
  /* Largest sort key for len source bytes. */
  size_t (*strnxfrmlen)(const CHARSET_INFO *cs, size_t len);
  /* Smallest and largest strings matched by a LIKE prefix; false. */
  zq_bool (*like_range)(const CHARSET_INFO *cs, const char *ptr, size_t len,
                        char escape, char w_one, char w_many,
                        size_t res_length, char *min_str, char *max_str,
                        size_t *min_length, size_t *max_length);
  /* LIKE matching: 0 on a match, 1 otherwise, -1 when the string ran out
     while a w_many was being matched. */
  int (*wildcmp)(const CHARSET_INFO *cs, const char *str, const char *str_end,
                 const char *wildstr, const char *wildend, int escape,
                 int w_one, int w_many);
  /* Case-insensitive comparison of NUL-terminated strings. */
  int (*strcasecmp)(const CHARSET_INFO *cs, const char *s, const char *t);
  /* Substring search: 0 when not found, else non-zero; with nmatch > 0,
     match[0] = {0, offset of the match, its offset in characters} and with
     nmatch > 1, match[1] = {offset, end offset, length in characters}. */
  uint (*instr)(const CHARSET_INFO *cs, const char *b, size_t b_length,
                const char *s, size_t s_length, ZQ_MATCH *match, uint nmatch);
  /* Folds the key's weights into the accumulators; equal strings hash
     equally. */
  void (*hash_sort)(const CHARSET_INFO *cs, const uchar *key, size_t len,
                    ulong *nr1, ulong *nr2);
  /* Whether equality may be propagated. */
  zq_bool (*propagate)(const CHARSET_INFO *cs, const uchar *str, size_t len);
};

/* ---------------------------------------------------------------------
   The record
   --------------------------------------------------------------------- */

struct CHARSET_INFO {
  uint number;          /* collation number, unique, below 2048 */
  uint primary_number;  /* loaded definition: the set's default collation */
  uint binary_number;   /* loaded definition: the set's binary collation */
  uint state;           /* CS_STATE_* bits */
  const char *csname;   /* character-set name */
  const char *name;     /* collation name */
  const char *comment;
  const char *tailoring;  /* rule text of a tailored collation, else null */
  const uchar *ctype;     /* 257 class bytes: class of byte b at b + 1 */
  const uchar *to_lower;  /* 256 */
  const uchar *to_upper;  /* 256 */
  const uchar *sort_order;/* 256 weights of simple collations */
  ZQ_UCA_INFO *uca;
  const uint16 *tab_to_uni;         /* 256 code points */
  const ZQ_UNI_IDX *tab_from_uni;   /* ranges, ended by a zero range */
  const ZQ_UNICASE_INFO *caseinfo;
  const uchar *state_maps;  /* lexer maps of loaded definitions */
  const uchar *ident_map;
  uint strxfrm_multiply;    /* sort-key bytes per source byte */
  uchar caseup_multiply;    /* growth of case conversion */
  uchar casedn_multiply;
  uint mbminlen;
  uint mbmaxlen;
  uint mbmaxlenlen;         /* bytes needed to know a character's length */
  zq_wc_t min_sort_char;
  zq_wc_t max_sort_char;
  uchar pad_char;
  zq_bool escape_with_backslash_is_dangerous;
  uchar levels_for_compare;
  uchar levels_for_order;
  const ZQ_CHARSET_HANDLER *cset;
  const ZQ_COLLATION_HANDLER *coll;
};

/* ---------------------------------------------------------------------
   Compiled records
   --------------------------------------------------------------------- */

/* latin1_swedish_ci (8): the default and the set of every case-insensitive
   name comparison in the system. */
extern CHARSET_INFO zq_charset_latin1;
/* binary (63). */
extern CHARSET_INFO zq_charset_bin;
extern CHARSET_INFO zq_charset_latin1_bin;
/* Unicode records (strings/ctype-utf8.cc and its neighbours). */
extern CHARSET_INFO zq_charset_utf8_general_ci;
extern CHARSET_INFO zq_charset_utf8_bin;
extern CHARSET_INFO zq_charset_utf8mb4_general_ci;
extern CHARSET_INFO zq_charset_utf8mb4_bin;

/* ---------------------------------------------------------------------
   Operations shared between families
   --------------------------------------------------------------------- */

/* Set and collation tables of the single-byte families; a definition file
   of a single-byte set gets these. */
extern const ZQ_CHARSET_HANDLER zq_charset_8bit_handler;
extern const ZQ_COLLATION_HANDLER zq_collation_8bit_simple_ci_handler;
extern const ZQ_COLLATION_HANDLER zq_collation_8bit_bin_handler;
/* Set operations of gb18030 (strings/ctype-gb18030.cc), shared by all of
   its collations, including the UCA one. */
extern const ZQ_CHARSET_HANDLER zq_charset_gb18030_handler;

/* Single-byte number and formatting operations; the ASCII-compatible
   multi-byte sets use them too. */
size_t zq_snprintf_8bit(const CHARSET_INFO *cs, char *to, size_t n,
                        const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t zq_long10_to_str_8bit(const CHARSET_INFO *cs, char *to, size_t n,
                             int radix, long val);
size_t zq_longlong10_to_str_8bit(const CHARSET_INFO *cs, char *to, size_t n,
                                 int radix, longlong val);
void zq_fill_8bit(const CHARSET_INFO *cs, char *to, size_t len, int fill);
long zq_strntol_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                     int base, char **end, int *err);
ulong zq_strntoul_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                       int base, char **end, int *err);
longlong zq_strntoll_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                          int base, char **end, int *err);
ulonglong zq_strntoull_8bit(const CHARSET_INFO *cs, const char *s, size_t l,
                            int base, char **end, int *err);
double zq_strntod_8bit(const CHARSET_INFO *cs, char *s, size_t l, char **end,
                       int *err);
longlong zq_strtoll10_8bit(const CHARSET_INFO *cs, const char *nptr,
                           char **endptr, int *error);
ulonglong zq_strntoull10rnd_8bit(const CHARSET_INFO *cs, const char *str,
                                 size_t length, int unsigned_flag,
                                 char **endptr, int *error);
size_t zq_scan_8bit(const CHARSET_INFO *cs, const char *b, const char *e,
                    int sq);
/* Length without trailing spaces (0x20); also right for ASCII-based sets. */
size_t zq_lengthsp_8bit(const CHARSET_INFO *cs, const char *ptr,
                        size_t length);
/* An init slot that has nothing to prepare. */
zq_bool zq_init_nothing(CHARSET_INFO *cs, ZQ_CHARSET_LOADER *loader);
/* propagate slots: true (simple) and false (Unicode general). */
zq_bool zq_propagate_simple(const CHARSET_INFO *cs, const uchar *str,
                            size_t len);
zq_bool zq_propagate_complex(const CHARSET_INFO *cs, const uchar *str,
                             size_t len);

/* Finishes a sort key: applies descending/reverse flags of level 1 to
   [str, frmend) and, with ZQ_STRXFRM_PAD_TO_MAXLEN, fills up to strend with
   the pad character's weight; returns the key's length from str. */
size_t zq_strxfrm_pad_desc_and_reverse(const CHARSET_INFO *cs, uchar *str,
                                       uchar *frmend, uchar *strend,
                                       uint nweights, uint flags, uint level);

/* ---------------------------------------------------------------------
   Repertoire tests (strings/ctype.cc)
   --------------------------------------------------------------------- */

/* ZQ_REPERTOIRE_ASCII for a pure-ASCII set, else ZQ_REPERTOIRE_UNICODE30. */
uint zq_charset_repertoire(const CHARSET_INFO *cs);
/* ZQ_REPERTOIRE_ASCII when every character of the string is below 128. */
uint zq_string_repertoire(const CHARSET_INFO *cs, const char *str,
                          size_t length);
/* Bytes 0..127 are ASCII (single-byte sets by tab_to_uni; others by
   their state). */
bool zq_charset_is_ascii_based(const CHARSET_INFO *cs);
/* Every byte of a single-byte set maps below 128. */
bool zq_charset_is_8bit_pure_ascii(const CHARSET_INFO *cs);
/* Bytes 0..127 map to the same code points. */
bool zq_charset_is_ascii_compatible(const CHARSET_INFO *cs);

/* ---------------------------------------------------------------------
   Escaping (strings/escape.cc)
   --------------------------------------------------------------------- */

/* Backslash-escapes NUL, line feed, carriage return, backslash, both
   quotes and control-Z; valid multi-byte characters pass unchanged and a
   lone lead byte of a multi-byte set gets a backslash.  The output limit is
   to_length - 1 bytes, or 2 * length when to_length is 0.  Returns the bytes
   written (the NUL, always written, not counted) or (size_t) -1 when the
   output did not fit. */
size_t escape_string_for_vexdb(const CHARSET_INFO *charset_info, char *to,
                               size_t to_length, const char *from,
                               size_t length);
/* Doubles every byte equal to quote; same limits and result. */
size_t escape_quotes_for_vexdb(const CHARSET_INFO *charset_info, char *to,
                               size_t to_length, const char *from,
                               size_t length, char quote);

/* An escaping routine chosen once for a set and a mode, for a caller that
   escapes many values alike (the dump's row path): quote 0 escapes with
   backslashes as escape_string_for_vexdb, any other quote is doubled as
   escape_quotes_for_vexdb does; to_length as there. */
typedef size_t (*zq_escape_fn)(const CHARSET_INFO *charset_info, char quote,
                               char *to, size_t to_length, const char *from,
                               size_t length);
struct ZQ_ESCAPER {
  zq_escape_fn run;  /* output room for the worst case, 2 * length + 1 */
  const CHARSET_INFO *charset_info;
  char quote;
};
void zq_escaper_init(ZQ_ESCAPER *escaper, const CHARSET_INFO *charset_info,
                     char quote);
/* Escapes as the routine chosen says.  REQUIRES: to holds 2 * length + 1
   bytes (bytes past the NUL may be overwritten).  Returns the bytes written,
   the NUL not counted. */
inline size_t zq_escape(const ZQ_ESCAPER *escaper, char *to, const char *from,
                        size_t length) {
  return escaper->run(escaper->charset_info, escaper->quote, to, 0, from,
                      length);
}

/* Writes each byte as two upper-case hexadecimal digits and a NUL after
   them.  REQUIRES: to holds 2 * length + 1 bytes.  Returns 2 * length. */
size_t zq_hex_upper(char *to, const char *from, size_t length);

/* ---------------------------------------------------------------------
   Dispatch shorthands
   --------------------------------------------------------------------- */

inline bool use_mb(const CHARSET_INFO *cs) {
  return cs->cset->ismbchar != nullptr;
}
inline uint zq_ismbchar(const CHARSET_INFO *cs, const char *p, const char *e) {
  return cs->cset->ismbchar(cs, p, e);
}
inline uint zq_mbcharlen(const CHARSET_INFO *cs, uint c) {
  return cs->cset->mbcharlen(cs, c);
}
/* Character length from the bytes at s: asks with the first byte and, for a
   set that needs two bytes to tell (mbmaxlenlen 2), again with both. */
inline uint zq_mbcharlen_ptr(const CHARSET_INFO *cs, const char *s,
                             const char *e) {
  uint len = zq_mbcharlen(cs, static_cast<uchar>(*s));
  if (len == 0 && cs->mbmaxlenlen == 2 && s + 1 < e)
    len = zq_mbcharlen(cs, static_cast<uchar>(s[0]) * 256u +
                               static_cast<uchar>(s[1]));
  return len;
}
inline int zq_strcasecmp(const CHARSET_INFO *cs, const char *a,
                         const char *b) {
  return cs->coll->strcasecmp(cs, a, b);
}
inline size_t zq_casedn_str(const CHARSET_INFO *cs, char *s) {
  return cs->cset->casedn_str(cs, s);
}
inline size_t zq_caseup_str(const CHARSET_INFO *cs, char *s) {
  return cs->cset->caseup_str(cs, s);
}
inline int zq_strnncoll(const CHARSET_INFO *cs, const uchar *a, size_t alen,
                        const uchar *b, size_t blen) {
  return cs->coll->strnncoll(cs, a, alen, b, blen, 0);
}
inline int zq_wildcmp(const CHARSET_INFO *cs, const char *str,
                      const char *str_end, const char *wild,
                      const char *wild_end, int escape, int w_one,
                      int w_many) {
  return cs->coll->wildcmp(cs, str, str_end, wild, wild_end, escape, w_one,
                           w_many);
}
inline bool zq_binary_compare(const CHARSET_INFO *cs) {
  return (cs->state & CS_STATE_BINSORT) != 0;
}

/* Byte classes through the record's ctype table. */
inline uchar zq_ctype_of(const CHARSET_INFO *cs, uchar c) {
  return cs->ctype[c + 1];
}
inline bool zq_isupper(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_UPPER;
}
inline bool zq_islower(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_LOWER;
}
inline bool zq_isalpha(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & (CT_UPPER | CT_LOWER);
}
inline bool zq_isdigit(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_DIGIT;
}
inline bool zq_isxdigit(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_HEX;
}
inline bool zq_isalnum(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & (CT_UPPER | CT_LOWER | CT_DIGIT);
}
inline bool zq_isspace(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_SPACE;
}
inline bool zq_ispunct(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_PUNCT;
}
inline bool zq_iscntrl(const CHARSET_INFO *cs, uchar c) {
  return zq_ctype_of(cs, c) & CT_CONTROL;
}
inline uchar zq_toupper(const CHARSET_INFO *cs, uchar c) {
  return cs->to_upper[c];
}
inline uchar zq_tolower(const CHARSET_INFO *cs, uchar c) {
  return cs->to_lower[c];
}

#endif  // ZQ_CTYPE_INCLUDED
