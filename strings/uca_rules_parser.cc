/*
  Parser of tailoring rule texts: turns the tokens of the lexer into rules,
  one per placed item, each remembering its reset sequence and the steps
  taken at each level since the reset.

    text   := option* (reset shift+ | option)*
    reset  := "&" ["[before n]"] (characters | "[logical position]")
    shift  := ("<" | "<<" | "<<<" | "<<<<" | "=") item ["/" characters]
    item   := characters | character "|" character

  Options at the top level choose the base table ("[version 4.0.0]",
  "[version 5.2.0]", only before the first rule) and the shift method; the
  settings a definition file may add ("[strength 1]" and the like) have no
  effect on a primary-level collation and are accepted as they are.
*/
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ctype-uca.h"
#include "uca_rules.h"

namespace {

// Option text between the brackets: lower case, white space runs as one
// space, trimmed.
std::string option_text(const ZQ_COLL_LEXEM &tok) {
  std::string out;
  for (const char *p = tok.beg + 1; p < tok.end - 1; p++) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(tolower(static_cast<uchar>(c)));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Level of a "[before n]" option, 0 when the option is something else.
uint before_level(const std::string &opt) {
  static const char *const kLevels[][2] = {
      {"before primary", "before 1"},
      {"before secondary", "before 2"},
      {"before tertiary", "before 3"},
      {"before quaternary", "before 4"},
  };
  for (uint i = 0; i < 4; i++)
    if (opt == kLevels[i][0] || opt == kLevels[i][1]) return i + 1;
  return 0;
}

// Code point of a logical-position option; false for another option.
bool logical_position(const std::string &opt, const ZQ_UCA_INFO *uca, zq_wc_t *cp) {
  const struct {
    const char *name;
    zq_wc_t ZQ_UCA_INFO::*field;
  } kPositions[] = {
      {"first non-ignorable", &ZQ_UCA_INFO::first_non_ignorable},
      {"last non-ignorable", &ZQ_UCA_INFO::last_non_ignorable},
      {"first primary ignorable", &ZQ_UCA_INFO::first_primary_ignorable},
      {"last primary ignorable", &ZQ_UCA_INFO::last_primary_ignorable},
      {"first secondary ignorable", &ZQ_UCA_INFO::first_secondary_ignorable},
      {"last secondary ignorable", &ZQ_UCA_INFO::last_secondary_ignorable},
      {"first tertiary ignorable", &ZQ_UCA_INFO::first_tertiary_ignorable},
      {"last tertiary ignorable", &ZQ_UCA_INFO::last_tertiary_ignorable},
      {"first trailing", &ZQ_UCA_INFO::first_trailing},
      {"last trailing", &ZQ_UCA_INFO::last_trailing},
      {"first variable", &ZQ_UCA_INFO::first_variable},
      {"last variable", &ZQ_UCA_INFO::last_variable},
  };
  for (const auto &p : kPositions)
    if (opt == p.name) {
      *cp = uca->*p.field;
      return true;
    }
  return false;
}

// Settings of a definition file that do not change primary weights.
bool is_ignored_setting(const std::string &opt) {
  static const char *const kSettings[] = {
      "strength",   "alternate",   "backwards",       "normalization", "caselevel",   "casefirst",
      "hiraganaq",  "numeric",     "variabletop",     "match-boundaries", "match-style", "suppress contractions",
      "optimize",
  };
  for (const char *s : kSettings) {
    const size_t n = strlen(s);
    if (opt.compare(0, n, s) == 0 && (opt.size() == n || opt[n] == ' ')) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(ZQ_COLL_RULES *rules, const char *str, const char *str_end, const char *name, char *error,
         size_t error_size)
      : rules_(rules), name_(name), error_(error), error_size_(error_size) {
    zq_coll_lexem_init(&tok_, str, str_end);
  }

  bool parse() {
    next();
    for (;;) {
      switch (tok_.term) {
        case ZQ_COLL_LEXEM_EOF:
          return false;
        case ZQ_COLL_LEXEM_OPTION:
          if (top_option()) return true;
          next();
          break;
        case ZQ_COLL_LEXEM_RESET:
          if (reset_and_shifts()) return true;
          break;
        default:
          return fail("EOF expected");
      }
    }
  }

 private:
  void next() { zq_coll_lexem_next(&tok_); }

  // Reports message at the current token; always true (failure).
  bool fail(const char *message) {
    if (tok_.term == ZQ_COLL_LEXEM_ERROR) message = "Syntax error";
    zq_coll_rule_error(error_, error_size_, message, tok_.beg, tok_.str_end, name_);
    return true;
  }

  bool fail_expected(const char *what) {
    char message[64];
    snprintf(message, sizeof(message), "%s expected", what);
    return fail(message);
  }

  bool top_option() {
    const std::string opt = option_text(tok_);
    if (opt == "version 4.0.0" || opt == "version 5.2.0") {
      if (!rules_->rule.empty() || seen_reset_) return fail("Syntax error");
      rules_->version = opt == "version 4.0.0" ? 400 : 520;
      rules_->uca = rules_->version == 400 ? &zq_uca_v400 : &zq_uca_v520;
      return false;
    }
    if (opt == "shift-after-method simple" || opt == "shift-after-method expand") {
      rules_->shift_after_method = opt == "shift-after-method simple" ? zq_shift_method_simple : zq_shift_method_expand;
      return false;
    }
    if (is_ignored_setting(opt)) return false;
    return fail("Syntax error");
  }

  // Reads consecutive characters into seq (0-terminated when shorter than
  // the maximum); *n is their count.
  bool characters(zq_wc_t *seq, size_t *n) {
    *n = 0;
    while (tok_.term == ZQ_COLL_LEXEM_CHAR) {
      if (*n == ZQ_UCA_MAX_CONTRACTION) return fail("Contraction is too long");
      seq[(*n)++] = tok_.code;
      next();
    }
    for (size_t i = *n; i < ZQ_UCA_MAX_CONTRACTION; i++) seq[i] = 0;
    return false;
  }

  bool out_of_range(const char *what, const zq_wc_t *seq, const char *pos) {
    for (size_t i = 0; i < zq_coll_seq_length(seq); i++)
      if (seq[i] > rules_->uca->level[0].maxchar) {
        char message[64];
        snprintf(message, sizeof(message), "%s character out of range: u%04X", what, static_cast<uint>(seq[i]));
        zq_coll_rule_error(error_, error_size_, message, pos, tok_.str_end, name_);
        return true;
      }
    return false;
  }

  // Whether the reset sequence has no primary weight in the base table.
  bool primary_ignorable(const zq_wc_t *seq) const {
    const ZQ_UCA_WEIGHT_LEVEL *level = &rules_->uca->level[0];
    for (size_t i = 0; i < zq_coll_seq_length(seq); i++) {
      uint16 implicit[2];
      size_t len;
      if (zq_uca_char_weights(level, seq[i], implicit, &len)[0] != 0) return false;
    }
    return true;
  }

  bool reset_and_shifts() {
    seen_reset_ = true;
    ZQ_COLL_RULE rule{};
    next();
    if (tok_.term == ZQ_COLL_LEXEM_OPTION && (rule.before_level = before_level(option_text(tok_))) != 0) next();
    const char *reset_pos = tok_.beg;
    if (tok_.term == ZQ_COLL_LEXEM_OPTION) {
      if (!logical_position(option_text(tok_), rules_->uca, &rule.base[0])) return fail_expected("Logical position");
      next();
    } else if (tok_.term == ZQ_COLL_LEXEM_CHAR) {
      size_t n;
      if (characters(rule.base, &n)) return true;
    } else {
      return fail_expected("Character");
    }
    if (out_of_range("Reset", rule.base, reset_pos)) return true;
    if (rule.before_level == 1 && primary_ignorable(rule.base)) {
      char message[80];
      snprintf(message, sizeof(message), "Can't reset before a primary ignorable character U+%04lX",
               static_cast<unsigned long>(rule.base[0]));
      zq_coll_rule_error(error_, error_size_, message, reset_pos, tok_.str_end, name_);
      return true;
    }
    if (tok_.term != ZQ_COLL_LEXEM_SHIFT) return fail_expected("Shift");
    while (tok_.term == ZQ_COLL_LEXEM_SHIFT) {
      if (tok_.diff > 0) {
        rule.diff[tok_.diff - 1]++;
        for (int i = tok_.diff; i < 4; i++) rule.diff[i] = 0;
      }
      next();
      if (item(&rule)) return true;
    }
    return false;
  }

  // One shifted item with its context or expansion; appends its rule.
  bool item(ZQ_COLL_RULE *rule) {
    rule->pos = tok_.beg;
    if (tok_.term != ZQ_COLL_LEXEM_CHAR) return fail_expected("Character");
    size_t n;
    if (characters(rule->curr, &n)) return true;
    rule->with_context = false;
    if (tok_.term == ZQ_COLL_LEXEM_CONTEXT) {
      if (n > 1) return fail("context is too long");
      next();
      if (tok_.term != ZQ_COLL_LEXEM_CHAR) return fail_expected("Character");
      zq_wc_t tail[ZQ_UCA_MAX_CONTRACTION];
      if (characters(tail, &n)) return true;
      if (n > 1) return fail("context is too long");
      rule->curr[1] = rule->curr[0];
      rule->curr[0] = tail[0];
      rule->with_context = true;
    }
    if (out_of_range("Shift", rule->curr, rule->pos)) return true;
    ZQ_COLL_RULE placed = *rule;
    if (tok_.term == ZQ_COLL_LEXEM_EXTEND) {
      next();
      if (tok_.term != ZQ_COLL_LEXEM_CHAR) return fail_expected("Expansion");
      size_t len = zq_coll_seq_length(placed.base);
      while (tok_.term == ZQ_COLL_LEXEM_CHAR) {
        if (len == ZQ_UCA_MAX_CONTRACTION) return fail("Expansion is too long");
        placed.base[len++] = tok_.code;
        next();
      }
      if (out_of_range("Reset", placed.base, rule->pos)) return true;
    }
    rules_->rule.push_back(placed);
    return false;
  }

  ZQ_COLL_RULES *rules_;
  const char *name_;
  char *error_;
  size_t error_size_;
  ZQ_COLL_LEXEM tok_;
  bool seen_reset_ = false;
};

}  // namespace

zq_bool zq_coll_rule_parse(ZQ_COLL_RULES *rules, const char *str, const char *str_end, const char *name,
                           char *error, size_t error_size) {
  Parser parser(rules, str, str_end, name, error, error_size);
  return parser.parse();
}
