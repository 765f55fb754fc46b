/*
  A small non-validating XML scanner for character-set definition files.
  It keeps the path of open elements and attributes ("charsets/charset/
  name") and hands every element entry, text value and exit to the
  caller's callbacks with that full path.  Comments are skipped, CDATA is
  passed on as text, processing instructions and declarations are accepted.
  Malformed input stops the scan with a message naming the unexpected
  token.
*/
#include <cstdio>
#include <cstring>

#include "charset_priv.h"

namespace {

enum Token {
  TOK_EOF,
  TOK_STRING,
  TOK_IDENT,
  TOK_TEXT,
  TOK_COMMENT,
  TOK_CDATA,
  TOK_LT = '<',
  TOK_GT = '>',
  TOK_SLASH = '/',
  TOK_EQ = '=',
  TOK_QUESTION = '?',
  TOK_EXCLAM = '!',
  TOK_UNKNOWN
};

const char *token_name(int tok) {
  switch (tok) {
    case TOK_EXCLAM: return "'!'";
    case TOK_SLASH: return "'/'";
    case TOK_LT: return "'<'";
    case TOK_EQ: return "'='";
    case TOK_GT: return "'>'";
    case TOK_QUESTION: return "'?'";
    case TOK_COMMENT: return "COMMENT";
    case TOK_CDATA: return "CDATA";
    case TOK_EOF: return "END-OF-INPUT";
    case TOK_IDENT: return "IDENT";
    case TOK_STRING: return "STRING";
    case TOK_TEXT: return "TEXT";
    default: return "unknown token";
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_name_start(char c) {
  uchar u = static_cast<uchar>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
         u == ':' || u >= 128;
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

struct Lexeme {
  int tok;
  const char *beg;
  const char *end;
};

bool starts(const ZQ_XML_PARSER *st, const char *text) {
  size_t n = strlen(text);
  return static_cast<size_t>(st->end - st->cur) >= n &&
         memcmp(st->cur, text, n) == 0;
}

/* Scans from cur to the text mark, leaving cur behind it (or at the end). */
const char *skip_to(ZQ_XML_PARSER *st, const char *mark) {
  size_t n = strlen(mark);
  for (; st->cur < st->end; st->cur++)
    if (starts(st, mark)) {
      const char *at = st->cur;
      st->cur += n;
      return at;
    }
  return st->end;
}

/* Next token inside a tag (text = false) or between tags (text = true). */
Lexeme scan(ZQ_XML_PARSER *st, bool text) {
  Lexeme a{TOK_EOF, st->cur, st->cur};
  if (!text)
    while (st->cur < st->end && is_space(*st->cur)) st->cur++;
  a.beg = st->cur;
  if (st->cur >= st->end) {
    a.end = st->cur;
    return a;
  }
  if (text) {
    if (starts(st, "<!--")) {
      st->cur += 4;
      a.tok = TOK_COMMENT;
      a.beg = st->cur;
      a.end = skip_to(st, "-->");
      return a;
    }
    if (starts(st, "<![CDATA[")) {
      st->cur += 9;
      a.tok = TOK_CDATA;
      a.beg = st->cur;
      a.end = skip_to(st, "]]>");
      return a;
    }
    if (*st->cur != '<') {
      while (st->cur < st->end && *st->cur != '<') st->cur++;
      a.tok = TOK_TEXT;
      a.end = st->cur;
      return a;
    }
  }
  char c = *st->cur;
  if (strchr("<>/=?!", c) != nullptr) {
    st->cur++;
    a.tok = c;
  } else if (c == '"' || c == '\'') {
    st->cur++;
    a.beg = st->cur;
    while (st->cur < st->end && *st->cur != c) st->cur++;
    a.end = st->cur;
    if (st->cur < st->end) st->cur++;
    a.tok = TOK_STRING;
    return a;
  } else if (is_name_start(c)) {
    while (st->cur < st->end && is_name_char(*st->cur)) st->cur++;
    a.tok = TOK_IDENT;
  } else {
    st->cur++;
    a.tok = TOK_UNKNOWN;
  }
  a.end = st->cur;
  return a;
}

bool fail_unexpected(ZQ_XML_PARSER *st, int tok, const char *wanted) {
  snprintf(st->error, sizeof(st->error), "%s unexpected (%s wanted)",
           token_name(tok), wanted);
  return true;
}

bool enter(ZQ_XML_PARSER *st, const char *name, size_t len) {
  size_t need = st->attr_len + (st->attr_len ? 1 : 0) + len;
  if (need >= sizeof(st->attr)) {
    snprintf(st->error, sizeof(st->error), "Path too long");
    return true;
  }
  if (st->attr_len) st->attr[st->attr_len++] = '/';
  memcpy(st->attr + st->attr_len, name, len);
  st->attr_len += len;
  st->attr[st->attr_len] = '\0';
  return st->enter && st->enter(st, st->attr, st->attr_len) != 0;
}

/* Leaves the last path component; name (when given) must match it. */
bool leave(ZQ_XML_PARSER *st, const char *name, size_t len) {
  const char *last = static_cast<const char *>(
      memrchr(st->attr, '/', st->attr_len));
  size_t start = last ? static_cast<size_t>(last - st->attr) + 1 : 0;
  size_t last_len = st->attr_len - start;
  if (name != nullptr &&
      (last_len != len || memcmp(st->attr + start, name, len) != 0)) {
    if (st->attr_len == 0)
      snprintf(st->error, sizeof(st->error),
               "'</%.*s>' unexpected (END-OF-INPUT wanted)",
               static_cast<int>(len < 31 ? len : 31), name);
    else
      snprintf(st->error, sizeof(st->error),
               "'</%.*s>' unexpected ('</%.*s>' wanted)",
               static_cast<int>(len < 31 ? len : 31), name,
               static_cast<int>(last_len < 31 ? last_len : 31),
               st->attr + start);
    return true;
  }
  bool stop = st->leave && st->leave(st, st->attr, st->attr_len) != 0;
  st->attr_len = last ? static_cast<size_t>(last - st->attr) : 0;
  st->attr[st->attr_len] = '\0';
  return stop;
}

bool value(ZQ_XML_PARSER *st, const char *beg, const char *end) {
  while (beg < end && is_space(*beg)) beg++;
  while (end > beg && is_space(end[-1])) end--;
  if (beg == end) return false;
  return st->value &&
         st->value(st, st->attr, st->attr_len, beg,
                   static_cast<size_t>(end - beg)) != 0;
}

/* Attributes up to the end of a tag: each is entered, given its value and
   left; a name without "=" is an attribute without a value (entered and
   left).  *next receives the token that ended the list. */
bool attributes(ZQ_XML_PARSER *st, Lexeme *next) {
  *next = scan(st, false);
  while (next->tok == TOK_IDENT) {
    Lexeme name = *next;
    if (enter(st, name.beg, static_cast<size_t>(name.end - name.beg)))
      return true;
    *next = scan(st, false);
    if (next->tok == TOK_EQ) {
      Lexeme v = scan(st, false);
      if (v.tok != TOK_STRING && v.tok != TOK_IDENT)
        return fail_unexpected(st, v.tok, "ident or string");
      if (value(st, v.beg, v.end)) return true;
      *next = scan(st, false);
    }
    if (leave(st, nullptr, 0)) return true;
  }
  return false;
}

/* One tag after its "<". */
bool tag(ZQ_XML_PARSER *st) {
  Lexeme a = scan(st, false);
  if (a.tok == TOK_SLASH) {
    Lexeme name = scan(st, false);
    if (name.tok != TOK_IDENT) return fail_unexpected(st, name.tok, "ident");
    if (leave(st, name.beg, static_cast<size_t>(name.end - name.beg)))
      return true;
    Lexeme gt = scan(st, false);
    return gt.tok == TOK_GT ? false : fail_unexpected(st, gt.tok, "'>'");
  }
  if (a.tok == TOK_EXCLAM) {
    /* A declaration: a name, then anything up to ">" (strings skipped). */
    Lexeme name = scan(st, false);
    if (name.tok != TOK_IDENT) return fail_unexpected(st, name.tok, "ident");
    for (Lexeme t = scan(st, false); t.tok != TOK_GT; t = scan(st, false))
      if (t.tok == TOK_EOF) return fail_unexpected(st, t.tok, "'>'");
    return false;
  }
  bool pi = a.tok == TOK_QUESTION;
  if (pi) a = scan(st, false);
  if (a.tok != TOK_IDENT)
    return fail_unexpected(st, a.tok, pi ? "ident" : "ident or '/'");
  if (enter(st, a.beg, static_cast<size_t>(a.end - a.beg))) return true;
  Lexeme next;
  if (attributes(st, &next)) return true;
  bool closed = pi;
  if (pi) {
    if (next.tok != TOK_QUESTION) return fail_unexpected(st, next.tok, "'?'");
    next = scan(st, false);
  } else if (next.tok == TOK_SLASH) {
    closed = true;
    next = scan(st, false);
  }
  if (next.tok != TOK_GT) return fail_unexpected(st, next.tok, "'>'");
  return closed && leave(st, nullptr, 0);
}

}  // namespace

zq_bool zq_xml_parse(ZQ_XML_PARSER *st, const char *buf, size_t len) {
  st->beg = st->cur = buf;
  st->end = buf + len;
  st->attr_len = 0;
  st->attr[0] = '\0';
  st->error[0] = '\0';
  for (;;) {
    Lexeme a = scan(st, true);
    if (a.tok == TOK_EOF) break;
    if (a.tok == TOK_COMMENT) continue;
    if (a.tok == TOK_CDATA || a.tok == TOK_TEXT) {
      if (value(st, a.beg, a.end)) return true;
      continue;
    }
    if (tag(st)) return true;
  }
  if (st->attr_len != 0) {
    snprintf(st->error, sizeof(st->error), "unexpected END-OF-INPUT");
    return true;
  }
  return false;
}
