/*
  The compiled Unicode collation records the Unicode tests call directly
  (zq_charset.h declares only the utf8 and utf8mb4 ones; the registry finds
  the rest by number).
*/
#ifndef UNICODE_RECORDS_INCLUDED
#define UNICODE_RECORDS_INCLUDED

#include "zq_charset.h"

extern CHARSET_INFO zq_charset_utf8_general_vexdb500_ci;
extern CHARSET_INFO zq_charset_ucs2_general_ci;
extern CHARSET_INFO zq_charset_ucs2_bin;
extern CHARSET_INFO zq_charset_ucs2_general_vexdb500_ci;
extern CHARSET_INFO zq_charset_utf16_general_ci;
extern CHARSET_INFO zq_charset_utf16_bin;
extern CHARSET_INFO zq_charset_utf16le_general_ci;
extern CHARSET_INFO zq_charset_utf16le_bin;
extern CHARSET_INFO zq_charset_utf32_general_ci;
extern CHARSET_INFO zq_charset_utf32_bin;

#endif  // UNICODE_RECORDS_INCLUDED
