/*
  Tailoring rules of the collation-algorithm collations: the rule record,
  the lexer and parser of the rule text, and the builder that applies rules
  to a base table.  Private to strings/.

  Rule text: "&" starts a reset; "<", "<<", "<<<", "<<<<" place the next item
  one step after the previous one at the primary .. quaternary level and
  "=" makes it identical; "/" appends an expansion to the item's reset;
  "x|y" places y after the previous character x (a context pair); options
  stand in brackets ("[version 5.2.0]", "[before 1]", "[first variable]",
  ...).  Characters are printable ASCII, UTF-8, or "\u" and hex digits.
*/
#ifndef ZQ_UCA_RULES_INCLUDED
#define ZQ_UCA_RULES_INCLUDED

#include <cstddef>
#include <vector>

#include "zq_ctype.h"

enum zq_coll_shift_method { zq_shift_method_simple = 0, zq_shift_method_expand = 1 };

/* One placed item: its reset sequence (with an expansion appended), the
   item (a character or a contraction; with with_context, curr[0] is the
   character and curr[1] the previous character it follows), the steps taken
   at each level since the reset, and the level of a "[before n]" reset. */
struct ZQ_COLL_RULE {
  zq_wc_t base[ZQ_UCA_MAX_CONTRACTION];
  zq_wc_t curr[ZQ_UCA_MAX_CONTRACTION];
  int diff[4];
  uint before_level;
  zq_bool with_context;
  const char *pos; /* where the item stands in the rule text (messages) */
};

struct ZQ_COLL_RULES {
  uint version;  /* 400 or 520 */
  ZQ_UCA_INFO *uca;
  std::vector<ZQ_COLL_RULE> rule;
  zq_coll_shift_method shift_after_method;
};

/* Number of code points of a rule sequence (0-terminated when shorter than
   the maximum). */
inline size_t zq_coll_seq_length(const zq_wc_t *seq) {
  size_t n = 0;
  while (n < ZQ_UCA_MAX_CONTRACTION && seq[n] != 0) n++;
  return n;
}

/* Lexer tokens. */
enum zq_coll_lexem_num {
  ZQ_COLL_LEXEM_EOF,
  ZQ_COLL_LEXEM_SHIFT,   /* diff: level 1..4, or 0 for "=" */
  ZQ_COLL_LEXEM_RESET,
  ZQ_COLL_LEXEM_CHAR,    /* code: the code point */
  ZQ_COLL_LEXEM_OPTION,  /* the text between the outer brackets */
  ZQ_COLL_LEXEM_EXTEND,
  ZQ_COLL_LEXEM_CONTEXT,
  ZQ_COLL_LEXEM_ERROR,
};

struct ZQ_COLL_LEXEM {
  zq_coll_lexem_num term;
  const char *beg;  /* the token's text */
  const char *end;
  const char *str_end;
  int diff;
  zq_wc_t code;
};

/* Starts a lexer over [str, str_end). */
void zq_coll_lexem_init(ZQ_COLL_LEXEM *lexem, const char *str, const char *str_end);
/* Reads the next token after lexem->end into lexem. */
zq_coll_lexem_num zq_coll_lexem_next(ZQ_COLL_LEXEM *lexem);

/* Writes "%s at '%s' for COLLATION : %s" with the message, the rule text
   from pos (at most 20 bytes) and the collation name. */
void zq_coll_rule_error(char *error, size_t error_size, const char *message, const char *pos,
                        const char *str_end, const char *name);

/* Parses a rule text into rules; rules->uca is the default base table and
   becomes the one a "[version]" option chooses.  False on success; on
   failure error holds "%s at '%s' for COLLATION : %s". */
zq_bool zq_coll_rule_parse(ZQ_COLL_RULES *rules, const char *str, const char *str_end, const char *name,
                           char *error, size_t error_size);

/* Applies the rule text to base (or the base its "[version]" names) and
   returns the tailored table, allocated with loader->once_alloc; null on
   failure, with the message in loader->error. */
ZQ_UCA_INFO *create_tailoring(ZQ_UCA_INFO *base, const char *rules, const char *name,
                              ZQ_CHARSET_LOADER *loader);

#endif  // ZQ_UCA_RULES_INCLUDED
