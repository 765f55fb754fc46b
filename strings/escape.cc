/*
  The two escaping routines behind the client library's escaping calls:
  backslash escaping for SQL string literals and quote doubling.  Both run
  on every value of a dump, so they hand the work to a kernel chosen for
  the character set (escape_kernel.cc): runs of bytes that need nothing
  are found a vector at a time and copied whole, and the bytes of 128 and
  above of a multi-byte set are checked against the set's own table
  (escape_sets.h), not through its handler, wherever the set has one.
*/
#include "escape_kernel.h"

// The East Asian records whose operations the tables describe.
extern CHARSET_INFO zq_charset_big5_chinese_ci;
extern CHARSET_INFO zq_charset_gbk_chinese_ci;
extern CHARSET_INFO zq_charset_gb2312_chinese_ci;
extern CHARSET_INFO zq_charset_euckr_korean_ci;
extern CHARSET_INFO zq_charset_sjis_japanese_ci;
extern CHARSET_INFO zq_charset_cp932_japanese_ci;
extern CHARSET_INFO zq_charset_ujis_japanese_ci;
extern CHARSET_INFO zq_charset_eucjpms_japanese_ci;
extern CHARSET_INFO zq_charset_gb18030_chinese_ci;

namespace zq_esc {

set_kind escape_set_of(const CHARSET_INFO *cs) {
  if (!use_mb(cs)) return SET_SINGLE;
  static const struct {
    const CHARSET_INFO *record;
    set_kind kind;
  } TABLED[] = {
      {&zq_charset_utf8_general_ci, SET_UTF8MB3},   {&zq_charset_utf8mb4_general_ci, SET_UTF8MB4},
      {&zq_charset_big5_chinese_ci, SET_BIG5},      {&zq_charset_gbk_chinese_ci, SET_GBK},
      {&zq_charset_gb2312_chinese_ci, SET_GB2312},  {&zq_charset_euckr_korean_ci, SET_EUCKR},
      {&zq_charset_sjis_japanese_ci, SET_SJIS},     {&zq_charset_cp932_japanese_ci, SET_SJIS},
      {&zq_charset_ujis_japanese_ci, SET_EUCJP},    {&zq_charset_eucjpms_japanese_ci, SET_EUCJP},
      {&zq_charset_gb18030_chinese_ci, SET_GB18030},
  };
  for (const auto &t : TABLED) {
    const CHARSET_INFO *r = t.record;
    if (cs->cset->ismbchar == r->cset->ismbchar && cs->cset->mbcharlen == r->cset->mbcharlen &&
        cs->mbminlen == 1 && cs->mbmaxlenlen == r->mbmaxlenlen)
      return t.kind;
  }
  return SET_HANDLER;
}

namespace {

// The policy of the set last asked about on this thread: a dump escapes
// value after value in one set.
set_kind cached_set_of(const CHARSET_INFO *cs) {
  thread_local const CHARSET_INFO *last = nullptr;
  thread_local set_kind last_kind = SET_HANDLER;
  if (cs != last) {
    last_kind = escape_set_of(cs);
    last = cs;
  }
  return last_kind;
}

// Whether the output limit may cut the text short.
bool bounded(size_t to_length, size_t length) {
  return to_length != 0 && to_length - 1 < 2 * length;
}

}  // namespace
}  // namespace zq_esc

using namespace zq_esc;

size_t escape_string_for_vexdb(const CHARSET_INFO *cs, char *to, size_t to_length,
                               const char *from, size_t length) {
  return escape_kernel(cached_set_of(cs), true, bounded(to_length, length))(cs, 0, to, to_length,
                                                                            from, length);
}

size_t escape_quotes_for_vexdb(const CHARSET_INFO *cs, char *to, size_t to_length,
                               const char *from, size_t length, char quote) {
  return escape_kernel(cached_set_of(cs), false, bounded(to_length, length))(
      cs, quote, to, to_length, from, length);
}

void zq_escaper_init(ZQ_ESCAPER *escaper, const CHARSET_INFO *cs, char quote) {
  escaper->run = escape_kernel(escape_set_of(cs), quote == 0, false);
  escaper->charset_info = cs;
  escaper->quote = quote;
}
