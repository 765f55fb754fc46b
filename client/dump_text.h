/*
  Statement texts and quoted names of the dump steps.

  Every statement that carries a name is built here, in a buffer that grows
  to fit: a long name is never cut, so it can never change what the
  statement does.  Memory failures end the run through the checked string
  operations of dump_errors.h.
*/
#ifndef DUMP_TEXT_INCLUDED
#define DUMP_TEXT_INCLUDED

#include <cstddef>

#include "zq_sys.h"

// A statement text built piece by piece.
class QueryText {
 public:
  explicit QueryText(const char *start, size_t init_alloc = 1024, size_t increment = 1024);
  ~QueryText();
  QueryText(const QueryText &) = delete;
  QueryText &operator=(const QueryText &) = delete;

  QueryText &append(const char *text);
  QueryText &append(const char *text, size_t length);
  // Appends `name` quoted as quote_name does (force: always quoted).
  QueryText &append_name(const char *name, bool force);
  // Appends `text` (length bytes) as a single-quoted string literal escaped
  // for the connection character set.
  QueryText &append_literal(const char *text, size_t length);
  // Appends `name` as a single-quoted LIKE pattern matching it literally.
  QueryText &append_like_pattern(const char *name);

  const char *str() const { return text_.str; }
  size_t length() const { return text_.length; }
  DYNAMIC_STRING *dynstr() { return &text_; }

 private:
  DYNAMIC_STRING text_;
};

// The quoted form of a name, in a buffer of its own (quote_name rules; a
// null name counts as empty), read in the connection's set or in `cs`.
class QuotedName {
 public:
  QuotedName(const char *name, bool force);
  QuotedName(const CHARSET_INFO *cs, const char *name, bool force);
  ~QuotedName();
  QuotedName(const QuotedName &) = delete;
  QuotedName &operator=(const QuotedName &) = delete;

  const char *text() const { return text_; }

 private:
  char *buffer_;
  const char *text_;
};

// The character set of the names in the results read while the session's
// result set is binary: the server sends its own names unconverted, and it
// keeps them in utf8, read here as utf8mb4 so that a character beyond the
// Basic Multilingual Plane (a gb18030 name can hold one) is read too.
const CHARSET_INFO *binary_result_names_charset();

// A name turned from the character set `from` into the set `to`, so that
// it can go into a statement read in `to`: a character that `to` cannot
// hold becomes "?", and bytes that `from` cannot read are kept as they
// are.  A name that needs no change is used itself (text() is `name`);
// otherwise the result is in a buffer of its own.  A null name counts as
// empty; a null set counts as `from`.
class RecodedName {
 public:
  RecodedName(const char *name, const CHARSET_INFO *from, const CHARSET_INFO *to);
  ~RecodedName();
  RecodedName(const RecodedName &) = delete;
  RecodedName &operator=(const RecodedName &) = delete;

  const char *text() const { return text_; }

 private:
  char *buffer_ = nullptr;
  const char *text_;
};

// Comment form of a name (fix_identifier_with_newline) that frees a heap
// result when it goes out of scope.
class CommentName {
 public:
  explicit CommentName(const char *name);
  ~CommentName();
  CommentName(const CommentName &) = delete;
  CommentName &operator=(const CommentName &) = delete;

  const char *text() const { return text_; }

 private:
  char *text_;
  bool freemem_;
};

#endif  // DUMP_TEXT_INCLUDED
