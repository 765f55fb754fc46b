/*
  The vocabulary of character-set definition files: what each element path
  under "charsets" means.  A "charset" element starts a fresh definition
  (name, description, ids and the byte tables); each "collation" element
  inside it gathers a name, a number, flags, a sort order and a rule text
  and is handed to the loader's add_collation when it closes; when the
  set element closes, its byte tables go to add_collation once more,
  without a collation, for every collation of the set.  Rule
  elements ("rules/reset", "rules/p", ...) are written out in the tailoring
  syntax of the collation-algorithm collations.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "charset_priv.h"
#include "zq_charset.h"
#include "zq_error.h"

namespace {

enum Item {
  IGNORED,
  CHARSET,
  CHARSET_NAME,
  CHARSET_DESCRIPTION,
  PRIMARY_ID,
  BINARY_ID,
  CTYPE_MAP,
  UPPER_MAP,
  LOWER_MAP,
  UNICODE_MAP,
  COLLATION,
  COLLATION_NAME,
  COLLATION_ID,
  COLLATION_FLAG,
  COLLATION_MAP,
  OPTION,        /* "[<text> value]" */
  RESET,         /* " &" on entry, then the text */
  RULE,          /* the operator and the text */
  RULE_EACH,     /* the operator before each character of the text */
  EXPANSION,     /* rules/x: context kept for the next operator */
  CONTEXT,
  EXTEND,
  CONTEXT_RULE,  /* rules/x/p ...: context form when one is kept */
  BEFORE,
  POSITION       /* a reset position, appended on exit */
};

struct Tag {
  const char *path; /* below "charsets/" ("" is the root itself) */
  Item item;
  const char *text; /* operator, option format or position text */
};

constexpr const char *kRules = "charset/collation/rules/";

const Tag kTags[] = {
    {"", IGNORED, nullptr},
    {"max-id", IGNORED, nullptr},
    {"description", IGNORED, nullptr},
    {"charset", CHARSET, nullptr},
    {"charset/name", CHARSET_NAME, nullptr},
    {"charset/family", IGNORED, nullptr},
    {"charset/alias", IGNORED, nullptr},
    {"charset/ctype", IGNORED, nullptr},
    {"charset/upper", IGNORED, nullptr},
    {"charset/lower", IGNORED, nullptr},
    {"charset/unicode", IGNORED, nullptr},
    {"charset/description", CHARSET_DESCRIPTION, nullptr},
    {"charset/primary-id", PRIMARY_ID, nullptr},
    {"charset/binary-id", BINARY_ID, nullptr},
    {"charset/ctype/map", CTYPE_MAP, nullptr},
    {"charset/upper/map", UPPER_MAP, nullptr},
    {"charset/lower/map", LOWER_MAP, nullptr},
    {"charset/unicode/map", UNICODE_MAP, nullptr},
    {"charset/collation", COLLATION, nullptr},
    {"charset/collation/name", COLLATION_NAME, nullptr},
    {"charset/collation/id", COLLATION_ID, nullptr},
    {"charset/collation/order", IGNORED, nullptr},
    {"charset/collation/flag", COLLATION_FLAG, nullptr},
    {"charset/collation/map", COLLATION_MAP, nullptr},
    {"charset/collation/version", OPTION, "version"},
    {"charset/collation/suppress_contractions", OPTION, "suppress contractions"},
    {"charset/collation/optimize", OPTION, "optimize"},
    {"charset/collation/shift-after-method", OPTION, "shift-after-method"},
    {"charset/collation/settings", IGNORED, nullptr},
    {"charset/collation/settings/strength", OPTION, "strength"},
    {"charset/collation/settings/alternate", OPTION, "alternate"},
    {"charset/collation/settings/backwards", OPTION, "backwards"},
    {"charset/collation/settings/normalization", OPTION, "normalization"},
    {"charset/collation/settings/caseLevel", OPTION, "caseLevel"},
    {"charset/collation/settings/caseFirst", OPTION, "caseFirst"},
    {"charset/collation/settings/hiraganaQuaternary", OPTION, "hiraganaQ"},
    {"charset/collation/settings/numeric", OPTION, "numeric"},
    {"charset/collation/settings/variableTop", OPTION, "variableTop"},
    {"charset/collation/settings/match-boundaries", OPTION, "match-boundaries"},
    {"charset/collation/settings/match-style", OPTION, "match-style"},
    {"charset/collation/rules", IGNORED, nullptr},
};

/* Below "charset/collation/rules/". */
const Tag kRuleTags[] = {
    {"reset", RESET, nullptr},
    {"p", RULE, "<"},
    {"s", RULE, "<<"},
    {"t", RULE, "<<<"},
    {"q", RULE, "<<<<"},
    {"i", RULE, "="},
    {"pc", RULE_EACH, "<"},
    {"sc", RULE_EACH, "<<"},
    {"tc", RULE_EACH, "<<<"},
    {"qc", RULE_EACH, "<<<<"},
    {"ic", RULE_EACH, "="},
    {"x", EXPANSION, nullptr},
    {"x/context", CONTEXT, nullptr},
    {"x/extend", EXTEND, nullptr},
    {"x/p", CONTEXT_RULE, "<"},
    {"x/s", CONTEXT_RULE, "<<"},
    {"x/t", CONTEXT_RULE, "<<<"},
    {"x/q", CONTEXT_RULE, "<<<<"},
    {"x/i", CONTEXT_RULE, "="},
    {"reset/before", BEFORE, nullptr},
    {"reset/first_non_ignorable", POSITION, "[first non-ignorable]"},
    {"reset/last_non_ignorable", POSITION, "[last non-ignorable]"},
    {"reset/first_primary_ignorable", POSITION, "[first primary ignorable]"},
    {"reset/last_primary_ignorable", POSITION, "[last primary ignorable]"},
    {"reset/first_secondary_ignorable", POSITION, "[first secondary ignorable]"},
    {"reset/last_secondary_ignorable", POSITION, "[last secondary ignorable]"},
    {"reset/first_tertiary_ignorable", POSITION, "[first tertiary ignorable]"},
    {"reset/last_tertiary_ignorable", POSITION, "[last tertiary ignorable]"},
    {"reset/first_trailing", POSITION, "[first trailing]"},
    {"reset/last_trailing", POSITION, "[last trailing]"},
    {"reset/first_variable", POSITION, "[first variable]"},
    {"reset/last_variable", POSITION, "[last variable]"},
};

/* Processing-instruction paths outside "charsets". */
const char *const kTopLevelIgnored[] = {"xml", "xml/version", "xml/encoding"};

/* A definition being read: the record handed to add_collation points into
   the tables here. */
struct DefinitionFile {
  ZQ_CHARSET_LOADER *loader;
  CHARSET_INFO cs;
  char csname[ZQ_CS_NAME_SIZE];
  char name[ZQ_CS_NAME_SIZE];
  char comment[ZQ_CS_COMMENT_SIZE];
  char context[64];
  uchar ctype[ZQ_CS_CTYPE_TABLE_SIZE];
  uchar to_lower[ZQ_CS_TO_LOWER_TABLE_SIZE];
  uchar to_upper[ZQ_CS_TO_UPPER_TABLE_SIZE];
  uchar sort_order[ZQ_CS_SORT_ORDER_TABLE_SIZE];
  uint16 tab_to_uni[ZQ_CS_TO_UNI_TABLE_SIZE];
  char *tailoring;
  size_t tailoring_length;
  size_t tailoring_alloced;
};

/* Grows the rule text in steps of 32768 bytes beyond the need. */
bool reserve(DefinitionFile *f, size_t more) {
  size_t need = f->tailoring_length + more + 1;
  if (need <= f->tailoring_alloced) return false;
  size_t size = need + 32768;
  void *p = f->loader->mem_realloc(f->tailoring, size);
  if (p == nullptr) return true;
  f->tailoring = static_cast<char *>(p);
  f->tailoring_alloced = size;
  return false;
}

bool append(DefinitionFile *f, const char *text, size_t len) {
  if (reserve(f, len)) return true;
  memcpy(f->tailoring + f->tailoring_length, text, len);
  f->tailoring_length += len;
  f->tailoring[f->tailoring_length] = '\0';
  return false;
}

bool append_str(DefinitionFile *f, const char *text) {
  return append(f, text, strlen(text));
}

/* Appends the pieces one after another; a value of any length is kept
   whole.  True when memory ran out. */
bool append_parts(DefinitionFile *f, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts)
    if (append(f, part.data(), part.size())) return true;
  return false;
}

void copy_text(char *to, size_t size, const char *text, size_t len) {
  if (len > size - 1) len = size - 1;
  memcpy(to, text, len);
  to[len] = '\0';
}

/* Hexadecimal values separated by white space; at most max are stored. */
template <typename T>
void fill_hex(T *table, size_t max, const char *text, size_t len) {
  const char *p = text, *end = text + len;
  for (size_t i = 0; i < max; i++) {
    while (p < end && strchr(" \t\r\n", *p) != nullptr) p++;
    if (p >= end) break;
    char word[16];
    size_t n = 0;
    while (p < end && strchr(" \t\r\n", *p) == nullptr) {
      if (n < sizeof(word) - 1) word[n++] = *p;
      p++;
    }
    word[n] = '\0';
    table[i] = static_cast<T>(strtoul(word, nullptr, 16));
  }
}

uint decimal(const char *text, size_t len) {
  char word[16];
  copy_text(word, sizeof(word), text, len);
  return static_cast<uint>(strtoul(word, nullptr, 10));
}

/* A flag value that matches the start of the word (over its own length,
   at most the word and its NUL). */
bool flag_matches(const char *text, size_t len, const char *word) {
  size_t n = strlen(word) + 1;
  if (len < n) n = len;
  return strncmp(text, word, n) == 0;
}

/* Length of one rule character: a UTF-8 sequence, "\u" and hexadecimal
   digits, or a single byte. */
size_t rule_char_length(const char *p, const char *end) {
  uchar c = static_cast<uchar>(*p);
  if (c == '\\' && end - p > 2 && p[1] == 'u') {
    const char *q = p + 2;
    while (q < end && strchr("0123456789abcdefABCDEF", *q) != nullptr &&
           *q != '\0')
      q++;
    if (q > p + 2) return static_cast<size_t>(q - p);
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  for (size_t i = 1; i < n; i++)
    if (p + i >= end || (static_cast<uchar>(p[i]) & 0xC0) != 0x80) return 1;
  return n;
}

const Tag *find_tag(const char *path, size_t len) {
  constexpr size_t kRoot = sizeof("charsets") - 1;
  if (len < kRoot || memcmp(path, "charsets", kRoot) != 0 ||
      (len > kRoot && path[kRoot] != '/'))
    return nullptr;
  const char *rest = len > kRoot ? path + kRoot + 1 : path + len;
  size_t rest_len = len > kRoot ? len - kRoot - 1 : 0;
  size_t rules_len = strlen(kRules);
  if (rest_len > rules_len && memcmp(rest, kRules, rules_len) == 0) {
    for (const Tag &t : kRuleTags)
      if (strlen(t.path) == rest_len - rules_len &&
          memcmp(t.path, rest + rules_len, rest_len - rules_len) == 0)
        return &t;
    return nullptr;
  }
  for (const Tag &t : kTags)
    if (strlen(t.path) == rest_len && memcmp(t.path, rest, rest_len) == 0)
      return &t;
  return nullptr;
}

const Tag kIgnoredTag = {"", IGNORED, nullptr};

/* The tag of a path; an unknown one is reported (when report is set, so
   once per element) and ignored. */
const Tag *lookup(ZQ_XML_PARSER *st, const char *path, size_t len,
                  bool report = false) {
  const Tag *t = find_tag(path, len);
  if (t != nullptr) return t;
  for (const char *ignored : kTopLevelIgnored)
    if (strlen(ignored) == len && memcmp(ignored, path, len) == 0)
      return &kIgnoredTag;
  if (!report) return &kIgnoredTag;
  auto *f = static_cast<DefinitionFile *>(st->user_data);
  f->loader->reporter(WARNING_LEVEL, "Unknown LDML tag: '%.*s'",
                      static_cast<int>(len), path);
  return &kIgnoredTag;
}

int out_of_memory(ZQ_XML_PARSER *st) {
  snprintf(st->error, sizeof(st->error), "Out of memory");
  return 1;
}

int on_enter(ZQ_XML_PARSER *st, const char *path, size_t len) {
  auto *f = static_cast<DefinitionFile *>(st->user_data);
  const Tag *t = lookup(st, path, len, true);
  switch (t->item) {
    case CHARSET: {
      ZQ_CHARSET_LOADER *loader = f->loader;
      char *tailoring = f->tailoring;
      size_t alloced = f->tailoring_alloced;
      memset(f, 0, sizeof(*f));
      f->loader = loader;
      f->tailoring = tailoring;
      f->tailoring_alloced = alloced;
      return 0;
    }
    case COLLATION:
      f->tailoring_length = 0;
      if (f->tailoring != nullptr) f->tailoring[0] = '\0';
      return 0;
    case RESET:
      return append_str(f, " &") ? out_of_memory(st) : 0;
    default:
      return 0;
  }
}

/* When a set element that gave byte tables closes, they go to
   add_collation once more in a record without a collation: the set's
   name and its tables, so that every collation of the set carries them,
   wherever it was declared and wherever the tables stood in the element. */
int hand_on_set_tables(ZQ_XML_PARSER *st, DefinitionFile *f) {
  const CHARSET_INFO &cs = f->cs;
  const bool has_tables = cs.ctype || cs.to_lower || cs.to_upper ||
                          cs.tab_to_uni;
  if (cs.csname == nullptr || !has_tables) return 0;
  CHARSET_INFO set;
  memset(&set, 0, sizeof(set));
  set.csname = cs.csname;
  set.ctype = cs.ctype;
  set.to_lower = cs.to_lower;
  set.to_upper = cs.to_upper;
  set.tab_to_uni = cs.tab_to_uni;
  if (f->loader->add_collation(&set) != 0) {
    snprintf(st->error, sizeof(st->error), "Can't add character set '%.31s'",
             f->csname);
    return 1;
  }
  return 0;
}

int on_leave(ZQ_XML_PARSER *st, const char *path, size_t len) {
  auto *f = static_cast<DefinitionFile *>(st->user_data);
  const Tag *t = lookup(st, path, len);
  if (t->item == POSITION)
    return append_str(f, t->text) ? out_of_memory(st) : 0;
  if (t->item == CHARSET) return hand_on_set_tables(st, f);
  if (t->item != COLLATION) return 0;
  f->cs.tailoring = f->tailoring_length ? f->tailoring : nullptr;
  if (f->loader->add_collation(&f->cs) != 0) {
    snprintf(st->error, sizeof(st->error), "Can't add collation '%.31s'",
             f->name);
    return 1;
  }
  return 0;
}

int on_value(ZQ_XML_PARSER *st, const char *path, size_t len,
             const char *text, size_t text_len) {
  auto *f = static_cast<DefinitionFile *>(st->user_data);
  const Tag *t = lookup(st, path, len);
  CHARSET_INFO &cs = f->cs;
  const std::string_view value(text, text_len);
  bool no_memory = false;
  switch (t->item) {
    case CHARSET_NAME:
      copy_text(f->csname, sizeof(f->csname), text, text_len);
      cs.csname = f->csname;
      return 0;
    case CHARSET_DESCRIPTION:
      copy_text(f->comment, sizeof(f->comment), text, text_len);
      cs.comment = f->comment;
      return 0;
    case PRIMARY_ID:
      cs.primary_number = decimal(text, text_len);
      return 0;
    case BINARY_ID:
      cs.binary_number = decimal(text, text_len);
      return 0;
    case CTYPE_MAP:
      fill_hex(f->ctype, sizeof(f->ctype), text, text_len);
      cs.ctype = f->ctype;
      return 0;
    case UPPER_MAP:
      fill_hex(f->to_upper, sizeof(f->to_upper), text, text_len);
      cs.to_upper = f->to_upper;
      return 0;
    case LOWER_MAP:
      fill_hex(f->to_lower, sizeof(f->to_lower), text, text_len);
      cs.to_lower = f->to_lower;
      return 0;
    case UNICODE_MAP:
      fill_hex(f->tab_to_uni, ZQ_CS_TO_UNI_TABLE_SIZE, text, text_len);
      cs.tab_to_uni = f->tab_to_uni;
      return 0;
    case COLLATION_NAME:
      copy_text(f->name, sizeof(f->name), text, text_len);
      cs.name = f->name;
      return 0;
    case COLLATION_ID:
      cs.number = decimal(text, text_len);
      return 0;
    case COLLATION_FLAG:
      if (flag_matches(text, text_len, "primary"))
        cs.state |= CS_STATE_PRIMARY;
      else if (flag_matches(text, text_len, "binary"))
        cs.state |= CS_STATE_BINSORT;
      else if (flag_matches(text, text_len, "compiled"))
        cs.state |= CS_STATE_COMPILED;
      return 0;
    case COLLATION_MAP:
      fill_hex(f->sort_order, sizeof(f->sort_order), text, text_len);
      cs.sort_order = f->sort_order;
      return 0;
    case OPTION:
      no_memory = append_parts(f, {"[", t->text, " ", value, "]"});
      break;
    case RESET:
      return append(f, text, text_len) ? out_of_memory(st) : 0;
    case RULE:
      no_memory = append_parts(f, {t->text, value});
      break;
    case RULE_EACH:
      for (const char *p = text, *end = text + text_len; p < end;) {
        size_t n = rule_char_length(p, end);
        if (append_str(f, t->text) || append(f, p, n)) return out_of_memory(st);
        p += n;
      }
      return 0;
    case CONTEXT:
      copy_text(f->context, sizeof(f->context), text, text_len);
      return 0;
    case EXTEND:
      no_memory = append_parts(f, {" / ", value});
      break;
    case CONTEXT_RULE:
      if (f->context[0] != '\0') {
        no_memory = append_parts(f, {t->text, f->context, "|", value});
        f->context[0] = '\0';
      } else {
        no_memory = append_parts(f, {t->text, value});
      }
      break;
    case BEFORE:
      no_memory = append_parts(f, {"[before ", value, "]"});
      break;
    default:
      return 0;
  }
  return no_memory ? out_of_memory(st) : 0;
}

}  // namespace

zq_bool zq_parse_charset_xml(ZQ_CHARSET_LOADER *loader, const char *buf,
                             size_t len) {
  auto *f = static_cast<DefinitionFile *>(loader->mem_malloc(sizeof(DefinitionFile)));
  if (f == nullptr) {
    snprintf(loader->error, sizeof(loader->error), "Out of memory");
    return true;
  }
  memset(f, 0, sizeof(*f));
  f->loader = loader;
  ZQ_XML_PARSER st;
  memset(&st, 0, sizeof(st));
  st.user_data = f;
  st.enter = on_enter;
  st.value = on_value;
  st.leave = on_leave;
  bool failed = zq_xml_parse(&st, buf, len);
  if (failed) {
    /* Where it happened: 1-based line and the position within it. */
    int line = 1;
    const char *line_start = buf;
    for (const char *p = buf; p < st.cur; p++)
      if (*p == '\n') {
        line++;
        line_start = p + 1;
      }
    char msg[ZQ_CHARSET_ERROR_SIZE * 2];
    int n = snprintf(msg, sizeof(msg), "at line %d pos %d: %s", line,
                     static_cast<int>(st.cur - line_start), st.error);
    if (n > 0 && static_cast<size_t>(n) < sizeof(loader->error))
      memcpy(loader->error, msg, static_cast<size_t>(n) + 1);
    else
      memcpy(loader->error, st.error, sizeof(loader->error));
  }
  loader->mem_free(f->tailoring);
  loader->mem_free(f);
  return failed;
}
