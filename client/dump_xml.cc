/*
  XML output of vexdbdump: the writers that turn comments, structure rows
  and table rows into elements of the one XML document.

  The document carries no encoding declaration, so a reader takes it as
  UTF-8.  Values arrive in the connection character set; with a UTF-8 set
  every byte sequence that is not a character XML allows is a byte of
  binary content, with any other set only the C0 control characters other
  than tab, newline and carriage return are (XML has no form for them, not
  even a character reference).  The writers put U+FFFD (or "?" outside
  UTF-8) in place of such a byte, so the document stays well-formed; the
  row path asks xml_text_is_clean first and writes a value that is not in
  hexadecimal instead, so no row value is lost.
*/
#include "dump_xml.h"

#include <emmintrin.h>
#include <strings.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "dump_globals.h"
#include "dump_output.h"
#include "zq_printf.h"

namespace {

// Room of a statement line that goes into a comment in XML mode.
constexpr size_t STATEMENT_LINE_SIZE = 2048;

// Written in place of a byte that no XML document may hold.
constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";
constexpr char REPLACEMENT_OTHER[] = "?";

// Text that may not appear inside a CDATA section, and what replaces it:
// the section is closed after "]]" and a new one opened before ">".
constexpr char CDATA_END[] = "]]>";
constexpr char CDATA_SPLIT[] = "]]]]><![CDATA[>";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence of a character XML allows that
// starts at p (a byte of 0x80 or above), or 0.  Overlong forms, surrogates,
// U+FFFE, U+FFFF and code points above U+10FFFF are refused.
inline __attribute__((always_inline)) size_t utf8_xml_char_length(const unsigned char *p,
                                                                  const unsigned char *end) {
  unsigned char c = p[0];
  size_t left = static_cast<size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && is_continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;                         // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;                        // surrogate
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;        // U+FFFE, U+FFFF
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3]))
      return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Length of the character XML allows that starts at p, or 0 for a byte
// that cannot be written as it is.
size_t xml_char_length(const unsigned char *p, const unsigned char *end, bool utf8) {
  unsigned char c = *p;
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  if (c < 0x80 || !utf8) return 1;
  return utf8_xml_char_length(p, end);
}

const char *replacement(bool utf8) { return utf8 ? REPLACEMENT_UTF8 : REPLACEMENT_OTHER; }

void write_bytes(FILE *file, const unsigned char *from, const unsigned char *to) {
  if (to > from) fwrite(from, 1, static_cast<size_t>(to - from), file);
}

// Writes the text with every byte that cannot be written as it is
// replaced, and at each place where `mark` begins writes `instead` and goes
// on `skip` bytes further (skip >= 1).
void write_clean_marked(FILE *file, const unsigned char *text, const unsigned char *end, bool utf8,
                        const char *mark, const char *instead, size_t skip) {
  size_t mark_length = strlen(mark);
  const unsigned char *plain = text;
  while (text < end) {
    if (static_cast<size_t>(end - text) >= mark_length && !memcmp(text, mark, mark_length)) {
      write_bytes(file, plain, text);
      fputs(instead, file);
      plain = text += skip;
      continue;
    }
    size_t step = xml_char_length(text, end, utf8);
    if (step) {
      text += step;
      continue;
    }
    write_bytes(file, plain, text);
    fputs(replacement(utf8), file);
    plain = ++text;
  }
  write_bytes(file, plain, end);
}

// The entity that stands for a byte of a value, or null for a byte that
// is written as it is (or needs the character check, at 0x80 and above).
struct XmlEntity {
  const char *text;
  unsigned char length;
};
constexpr auto make_value_entities() {
  struct Table {
    XmlEntity v[256];
  } t{};
  t.v[uchar{'&'}] = {"&amp;", 5};
  t.v[uchar{'<'}] = {"&lt;", 4};
  t.v[uchar{'>'}] = {"&gt;", 4};
  t.v[uchar{'"'}] = {"&quot;", 6};
  return t;
}
constexpr auto kValueEntities = make_value_entities();

// Bytes a block of the row path's writer takes at a time.
constexpr ptrdiff_t XML_BLOCK = 16;

// A bit for each byte of the block that is not written as it is without
// a look: below 0x20 or 0x80 and above (a signed compare takes both), or
// one of the four bytes with an entity.
inline unsigned xml_attention(__m128i v) {
  const __m128i low_or_high = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i amp_lt =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
  const __m128i gt_quot =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  const __m128i entities = _mm_or_si128(amp_lt, gt_quot);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low_or_high, entities)));
}

}  // namespace

bool document_is_utf8() { return default_charset && !strncasecmp(default_charset, "utf8", 4); }

namespace {

// The row path's walk of a value: plain runs found and copied a block at
// a time, entities and characters at the rest.  A byte XML cannot hold
// is replaced with REPLACE, else ends the walk with null.
template <bool REPLACE>
char *put_xml_text(char *to, const char *text, size_t length, bool utf8) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  // Runs of plain bytes are found 16 at a time and copied whole: a block
  // is stored before it is looked at, and the room of six bytes for each
  // byte in holds it while 16 bytes or more are left.
  while (p < end) {
    if (end - p >= XML_BLOCK) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
      const unsigned mask = xml_attention(v);
      if (mask == 0) {
        p += XML_BLOCK;
        to += XML_BLOCK;
        continue;
      }
      const unsigned skip = static_cast<unsigned>(__builtin_ctz(mask));
      p += skip;
      to += skip;
    } else if (length >= XML_BLOCK) {
      // The last bytes, fewer than a block: looked at in the block that
      // ends with the text, and copied when none of them needs a look.
      const unsigned done = static_cast<unsigned>(XML_BLOCK - (end - p));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - XML_BLOCK));
      if ((xml_attention(v) >> done) == 0) {
        memcpy(to, p, static_cast<size_t>(end - p));
        return to + (end - p);
      }
    }
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80) {
      const XmlEntity &entity = kValueEntities.v[c];
      if (entity.text) {
        memcpy(to, entity.text, entity.length);
        to += entity.length;
      } else {
        *to++ = static_cast<char>(c);
      }
      p++;
      continue;
    }
    if (c >= 0x80 && utf8) {
      // A run of multi-byte characters (a word of most scripts) is
      // checked and copied a character at a time, without a look at the
      // block each time; a byte that begins none is left to the step below.
      size_t step;
      while ((step = utf8_xml_char_length(p, end)) != 0) {
        memcpy(to, p, step);
        to += step;
        p += step;
        if (p == end || *p < 0x80) break;
      }
      if (step) continue;
    }
    const size_t step = xml_char_length(p, end, utf8);
    if (!step) {
      if (!REPLACE) return nullptr;
      const char *instead = replacement(utf8);
      to = static_cast<char *>(mempcpy(to, instead, strlen(instead)));
      p++;
    } else if (c == '\r') {
      to = static_cast<char *>(mempcpy(to, "&#13;", 5));
      p++;
    } else {
      to = static_cast<char *>(mempcpy(to, p, step));
      p += step;
    }
  }
  return to;
}

}  // namespace

char *put_xml_value(char *to, const char *text, size_t length, bool utf8) {
  return put_xml_text<false>(to, text, length, utf8);
}

char *put_xml_replaced(char *to, const char *text, size_t length, bool utf8) {
  return put_xml_text<true>(to, text, length, utf8);
}

bool xml_text_is_clean(const char *text, size_t length) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  bool utf8 = document_is_utf8();
  while (p < end) {
    size_t step = xml_char_length(p, end, utf8);
    if (!step) return false;
    p += step;
  }
  return true;
}

void print_quoted_xml(FILE *file, const char *text, size_t length, bool attribute_name) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  const unsigned char *plain = p;
  bool utf8 = document_is_utf8();
  while (p < end) {
    const char *entity;
    size_t step = 1;
    switch (*p) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\r':
        // A reader turns a bare carriage return into a newline.
        entity = "&#13;";
        break;
      case ' ':
        if (!attribute_name) {
          p++;
          continue;
        }
        entity = "_";
        break;
      default:
        if (*p >= 0x20 && *p < 0x80) {
          p++;
          continue;
        }
        step = xml_char_length(p, end, utf8);
        if (step) {
          p += step;
          continue;
        }
        entity = replacement(utf8);
        step = 1;
        break;
    }
    write_bytes(file, plain, p);
    fputs(entity, file);
    p += step;
    plain = p;
  }
  write_bytes(file, plain, end);
  check_io(file);
}

void print_xml_tag(FILE *file, const char *line_start, const char *line_end, const char *tag, ...) {
  fputs(line_start, file);
  fputc('<', file);
  fputs(tag, file);
  va_list args;
  va_start(args, tag);
  while (const char *attribute = va_arg(args, const char *)) {
    const char *value = va_arg(args, const char *);
    fputc(' ', file);
    fputs(attribute, file);
    fputc('"', file);
    print_quoted_xml(file, value, strlen(value), false);
    fputc('"', file);
  }
  va_end(args);
  fputc('>', file);
  fputs(line_end, file);
  check_io(file);
}

void print_xml_null_tag(FILE *file, const char *line_start, const char *attribute_name,
                        const char *value, const char *line_end) {
  fputs(line_start, file);
  fputs("<field ", file);
  fputs(attribute_name, file);
  fputc('"', file);
  print_quoted_xml(file, value, strlen(value), false);
  fputs("\" xsi:nil=\"true\" />", file);
  fputs(line_end, file);
  check_io(file);
}

void print_xml_row(FILE *file, const char *row_name, VEXDB_RES *result, VEXDB_ROW *row,
                   const char *statement_column) {
  const unsigned long *lengths = vexdb_fetch_lengths(result);
  const char *statement = nullptr;
  size_t statement_length = 0;
  fputs("\t\t<", file);
  fputs(row_name, file);
  vexdb_field_seek(result, 0);
  for (unsigned i = 0; const VEXDB_FIELD *field = vexdb_fetch_field(result); i++) {
    const char *value = (*row)[i];
    if (!value) continue;
    if (statement_column && !strcmp(field->name, statement_column)) {
      statement = value;
      statement_length = lengths[i];
      continue;
    }
    fputc(' ', file);
    print_quoted_xml(file, field->name, field->name_length, true);
    fputs("=\"", file);
    print_quoted_xml(file, value, lengths[i], false);
    fputc('"', file);
  }
  if (statement_length) {
    fputs(">\n", file);
    print_xml_cdata(file, statement, statement_length);
    fputs("\t\t</", file);
    fputs(row_name, file);
    fputs(">\n", file);
  } else {
    fputs(" />\n", file);
  }
  check_io(file);
}

void print_xml_cdata(FILE *file, const char *text, size_t length) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  fputs("<![CDATA[\n", file);
  write_clean_marked(file, p, p + length, document_is_utf8(), CDATA_END, CDATA_SPLIT, 3);
  fputs("\n]]>\n", file);
  check_io(file);
}

void print_xml_comment(FILE *file, size_t length, const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  fputs("<!-- ", file);
  // The first hyphen of each pair is left out, so a run of them becomes one.
  write_clean_marked(file, p, p + length, document_is_utf8(), "--", "", 1);
  fputs(" -->\n", file);
  check_io(file);
}

void print_xml_statement(FILE *file, const char *text, size_t length) {
  while (length > 0 && *text == '\n') text++, length--;
  while (length > 0 && text[length - 1] == '\n') length--;
  print_xml_comment(file, length, text);
}

void print_statement_line(FILE *file, const char *format, const char *name) {
  if (!opt_xml) {
    fprintf(file, format, name);
    check_io(file);
    return;
  }
  char line[STATEMENT_LINE_SIZE];
  size_t length = zq_snprintf(line, sizeof(line), format, name);
  print_xml_statement(file, line, length);
}
