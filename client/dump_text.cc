/*
  Statement texts and quoted names of the dump steps: growing buffers over
  the output helpers' quoting and escaping.
*/
#include "dump_text.h"

#include <algorithm>
#include <cstring>

#include "dump_errors.h"
#include "dump_globals.h"
#include "dump_output.h"

namespace {

char *checked_buffer(size_t size) {
  char *buffer = static_cast<char *>(zq_malloc(DUMP_MEMORY_KEY, size, ZQ_REPORT_ERROR));
  if (!buffer) die_out_of_memory();
  return buffer;
}

}  // namespace

QueryText::QueryText(const char *start, size_t init_alloc, size_t increment) {
  init_dynamic_string_checked(&text_, "", init_alloc, increment);
  append(start);
}

QueryText::~QueryText() { dynstr_free(&text_); }

QueryText &QueryText::append(const char *text) {
  dynstr_append_checked(&text_, text);
  return *this;
}

QueryText &QueryText::append(const char *text, size_t length) {
  dynstr_append_mem_checked(&text_, text, length);
  return *this;
}

QueryText &QueryText::append_name(const char *name, bool force) {
  QuotedName quoted(name, force);
  return append(quoted.text());
}

QueryText &QueryText::append_literal(const char *text, size_t length) {
  dynstr_realloc_checked(&text_, length * 2 + 3);
  text_.str[text_.length++] = '\'';
  text_.length +=
      vexdb_real_escape_string_quote(vexdb, text_.str + text_.length, text, length, '\'');
  text_.str[text_.length++] = '\'';
  text_.str[text_.length] = '\0';
  return *this;
}

QueryText &QueryText::append_like_pattern(const char *name) {
  char *buffer = checked_buffer(quote_for_like_buffer_size(strlen(name)));
  append(quote_for_like(name, buffer));
  zq_free(buffer);
  return *this;
}

QuotedName::QuotedName(const char *name, bool force) : QuotedName(charset_info, name, force) {}

QuotedName::QuotedName(const CHARSET_INFO *cs, const char *name, bool force)
    : buffer_(checked_buffer(quote_name_buffer_size(name ? strlen(name) : 0))),
      text_(quote_name_in(cs, name ? name : "", buffer_, force)) {}

QuotedName::~QuotedName() { zq_free(buffer_); }

const CHARSET_INFO *binary_result_names_charset() { return &zq_charset_utf8mb4_general_ci; }

namespace {

// True when the text is plain ASCII, which reads the same in every set a
// connection can use.
bool is_ascii(const char *text) {
  for (; *text; text++)
    if (static_cast<uchar>(*text) >= 0x80) return false;
  return true;
}

bool is_utf8(const CHARSET_INFO *cs) {
  return !strcmp(cs->csname, "utf8") || !strcmp(cs->csname, "utf8mb4");
}

// True when text of one set is already text of the other: the same set, or
// utf8 and utf8mb4, which write every character they both hold alike (a
// four-byte character is kept as the server gave it rather than lost).
bool same_encoding(const CHARSET_INFO *a, const CHARSET_INFO *b) {
  return a == b || !strcmp(a->csname, b->csname) || (is_utf8(a) && is_utf8(b));
}

}  // namespace

RecodedName::RecodedName(const char *name, const CHARSET_INFO *from, const CHARSET_INFO *to)
    : text_(name ? name : "") {
  if (!to || same_encoding(from, to) || is_ascii(text_)) return;
  const uchar *p = reinterpret_cast<const uchar *>(text_);
  const uchar *end = p + strlen(text_);
  // Every byte read gives at most one character of `to`.
  size_t size = (end - p) * std::max(to->mbmaxlen, 1u) + 1;
  buffer_ = checked_buffer(size);
  uchar *out = reinterpret_cast<uchar *>(buffer_);
  uchar *out_end = out + size - 1;
  while (p < end) {
    zq_wc_t wc;
    int read = from->cset->mb_wc(from, &wc, p, end);
    if (read <= 0) {
      *out++ = *p++;
      continue;
    }
    p += read;
    int written = to->cset->wc_mb(to, wc, out, out_end);
    if (written <= 0) {
      *out++ = '?';
      continue;
    }
    out += written;
  }
  *out = '\0';
  text_ = buffer_;
}

RecodedName::~RecodedName() { zq_free(buffer_); }

CommentName::CommentName(const char *name) : text_(fix_identifier_with_newline(name, &freemem_)) {}

CommentName::~CommentName() {
  if (freemem_) zq_free(text_);
}
