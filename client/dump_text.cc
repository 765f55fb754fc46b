/*
  Statement texts and quoted names of the dump steps: growing buffers over
  the output helpers' quoting and escaping.
*/
#include "dump_text.h"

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

QuotedName::QuotedName(const char *name, bool force)
    : buffer_(checked_buffer(quote_name_buffer_size(name ? strlen(name) : 0))),
      text_(quote_name(name ? name : "", buffer_, force)) {}

QuotedName::~QuotedName() { zq_free(buffer_); }

CommentName::CommentName(const char *name) : text_(fix_identifier_with_newline(name, &freemem_)) {}

CommentName::~CommentName() {
  if (freemem_) zq_free(text_);
}
