/*
  Lexer of tailoring rule texts: splits the text into resets, shifts,
  characters, options, expansion and context marks.  White space separates
  tokens; a character is printable ASCII, a UTF-8 sequence, or a backslash,
  "u" and hexadecimal digits; an option runs from "[" to its matching "]"
  (brackets nest).  Anything else is an error token.
*/
#include <cstdio>

#include "uca_rules.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\u" and hexadecimal digits at p; false when p holds something else.
bool read_escape(ZQ_COLL_LEXEM *lx, const char *p) {
  if (lx->str_end - p < 3 || p[0] != '\\' || (p[1] != 'u' && p[1] != 'U') || hex_value(p[2]) < 0) return false;
  zq_wc_t code = 0;
  for (p += 2; p < lx->str_end && hex_value(*p) >= 0 && code <= 0x10FFFF; p++)
    code = code * 16 + static_cast<zq_wc_t>(hex_value(*p));
  lx->code = code;
  lx->end = p;
  return true;
}

// The option at p ("[" ... "]", nested brackets allowed); false when it is
// not closed.
bool read_option(ZQ_COLL_LEXEM *lx, const char *p) {
  int depth = 0;
  for (; p < lx->str_end; p++) {
    if (*p == '[') depth++;
    if (*p == ']' && --depth == 0) {
      lx->end = p + 1;
      return true;
    }
  }
  return false;
}

zq_coll_lexem_num token(ZQ_COLL_LEXEM *lx, zq_coll_lexem_num term, const char *end) {
  lx->end = end;
  return lx->term = term;
}

}  // namespace

void zq_coll_rule_error(char *error, size_t error_size, const char *message, const char *pos, const char *str_end,
                        const char *name) {
  const int shown = str_end - pos < 20 ? static_cast<int>(str_end - pos) : 20;
  snprintf(error, error_size, "%s at '%.*s' for COLLATION : %s", message, shown, pos, name);
}

void zq_coll_lexem_init(ZQ_COLL_LEXEM *lexem, const char *str, const char *str_end) {
  lexem->term = ZQ_COLL_LEXEM_EOF;
  lexem->beg = lexem->end = str;
  lexem->str_end = str_end;
  lexem->diff = 0;
  lexem->code = 0;
}

zq_coll_lexem_num zq_coll_lexem_next(ZQ_COLL_LEXEM *lx) {
  const char *p = lx->end;
  while (p < lx->str_end && is_space(*p)) p++;
  lx->beg = p;
  if (p >= lx->str_end) return token(lx, ZQ_COLL_LEXEM_EOF, p);
  const uchar c = static_cast<uchar>(*p);
  switch (c) {
    case '&':
      return token(lx, ZQ_COLL_LEXEM_RESET, p + 1);
    case '/':
      return token(lx, ZQ_COLL_LEXEM_EXTEND, p + 1);
    case '|':
      return token(lx, ZQ_COLL_LEXEM_CONTEXT, p + 1);
    case '=':
      lx->diff = 0;
      return token(lx, ZQ_COLL_LEXEM_SHIFT, p + 1);
    case '<': {
      const char *q = p;
      while (q < lx->str_end && *q == '<' && q - p < 4) q++;
      lx->diff = static_cast<int>(q - p);
      return token(lx, ZQ_COLL_LEXEM_SHIFT, q);
    }
    case '[':
      if (read_option(lx, p)) return lx->term = ZQ_COLL_LEXEM_OPTION;
      return token(lx, ZQ_COLL_LEXEM_ERROR, p + 1);
    default:
      break;
  }
  if (read_escape(lx, p)) return lx->term = ZQ_COLL_LEXEM_CHAR;
  if (c < 0x80) {
    if (c <= 0x20 || c == 0x7F) return token(lx, ZQ_COLL_LEXEM_ERROR, p + 1);
    lx->code = c;
    return token(lx, ZQ_COLL_LEXEM_CHAR, p + 1);
  }
  const CHARSET_INFO *utf8 = &zq_charset_utf8mb4_general_ci;
  zq_wc_t wc;
  const int n = utf8->cset->mb_wc(utf8, &wc, reinterpret_cast<const uchar *>(p),
                                  reinterpret_cast<const uchar *>(lx->str_end));
  if (n <= 0) return token(lx, ZQ_COLL_LEXEM_ERROR, p + 1);
  lx->code = wc;
  return token(lx, ZQ_COLL_LEXEM_CHAR, p + n);
}
