/*
  Telling the kind of a statement from its first words.  A name is taken
  only when it is a single name (a qualified db.table name or a list of
  names leaves it empty, which the cutting takes as a statement it cannot
  place).
*/
#include "load_statement_kind.h"

#include <cstring>

namespace {

// Reads a name after the keywords; "" when it is qualified or missing.
void take_name(LOAD_WORDS *w, LOAD_STATEMENT_INFO *info) {
  info->name[0] = '\0';
  if (!load_words_next(w) || w->cut) return;
  if (!w->quote && strchr(w->word, '.')) return;
  // A dot after the name: qualified.
  if (w->at < w->end && *w->at == '.') return;
  if (!load_words_name(w, info->name, sizeof(info->name))) info->name[0] = '\0';
}

// Skips "IF EXISTS" / "IF NOT EXISTS" when they come next.
void skip_if_clause(LOAD_WORDS *w) {
  const char *mark = w->at;
  if (load_words_take(w, "if")) {
    if (load_words_take(w, "not")) load_words_next(w);  // EXISTS
    return;
  }
  w->at = mark;
}

void classify_set(LOAD_WORDS *w, LOAD_STATEMENT_INFO *info) {
  info->kind = LOAD_SET;
  if (!load_words_next(w)) return;
  if (load_words_is(w, "global") || !strncmp(w->word, "@@global.", 9)) {
    info->kind = LOAD_SET_GLOBAL;
    return;
  }
  bool user_target = !w->quote && w->word[0] == '@' && w->word[1] != '@';
  if (!load_words_next(w)) return;
  if (load_words_is(w, ":") && !load_words_next(w)) return;
  if (!load_words_is(w, "=") || !load_words_next(w)) return;
  bool user_value = !w->quote && w->word[0] == '@' && w->word[1] != '@';
  bool setting_value = !w->quote && w->word[0] == '@' && w->word[1] == '@';
  if (user_target && setting_value) info->kind = LOAD_SET_SAVE;
  if (!user_target && user_value) info->kind = LOAD_SET_RESTORE;
  // A later assignment to a global setting makes the whole statement one.
  while (load_words_next(w))
    if (load_words_is(w, "global") || !strncmp(w->word, "@@global.", 9)) {
      info->kind = LOAD_SET_GLOBAL;
      return;
    }
}

// After CREATE: DEFINER = user, ALGORITHM = x, SQL SECURITY y, OR REPLACE
// may come before the kind of object; on return the current word is that
// kind.
void skip_create_clauses(LOAD_WORDS *w) {
  for (;;) {
    if (load_words_is(w, "definer") || load_words_is(w, "algorithm")) {
      load_words_next(w);  // =
      load_words_next(w);  // the value, or the user's name
      // `user`@`host` reads as the name, a word "@" and the host.
      const char *mark = w->at;
      if (load_words_next(w) && load_words_is(w, "@"))
        load_words_next(w);
      else
        w->at = mark;
    } else if (load_words_is(w, "sql")) {
      load_words_next(w);  // SECURITY
      load_words_next(w);  // DEFINER or INVOKER
    } else if (load_words_is(w, "or")) {
      load_words_next(w);  // REPLACE
    } else {
      return;
    }
    if (!load_words_next(w)) return;
  }
}

}  // namespace

void load_classify(const char *text, size_t length, const CHARSET_INFO *cs,
                         LOAD_STATEMENT_INFO *info) {
  info->kind = LOAD_OTHER;
  info->name[0] = '\0';
  info->rows = info->rows_from_query = false;
  LOAD_WORDS w;
  load_words_init(&w, text, length, cs);
  if (!load_words_next(&w)) return;
  if (load_words_is(&w, "set")) {
    classify_set(&w, info);
  } else if (load_words_is(&w, "use")) {
    info->kind = LOAD_USE;
    take_name(&w, info);
  } else if (load_words_is(&w, "lock") || load_words_is(&w, "insert") ||
             load_words_is(&w, "replace")) {
    bool lock = load_words_is(&w, "lock");
    if (!load_words_next(&w)) return;
    if (lock) {
      if (!load_words_is(&w, "tables") && !load_words_is(&w, "table")) return;
    } else {
      while (load_words_is(&w, "ignore") || load_words_is(&w, "low_priority") ||
             load_words_is(&w, "delayed") || load_words_is(&w, "high_priority"))
        if (!load_words_next(&w)) return;
      if (!load_words_is(&w, "into")) return;
    }
    info->kind = LOAD_TABLE_WORK;
    info->rows = !lock;
    take_name(&w, info);
    if (!lock) {
      // INSERT INTO t [(columns)] VALUES ... or SET ...; anything else
      // reads its rows from a query.
      bool more = load_words_next(&w);
      if (more && load_words_is(&w, "(")) {
        for (int depth = 1; depth > 0 && (more = load_words_next(&w));) {
          if (load_words_is(&w, "(")) depth++;
          if (load_words_is(&w, ")")) depth--;
        }
        if (more) more = load_words_next(&w);
      }
      info->rows_from_query = !more || !(load_words_is(&w, "values") ||
                                         load_words_is(&w, "value") || load_words_is(&w, "set"));
    }
    if (lock && info->name[0]) {
      // One table only: LOCK TABLES t WRITE, and nothing after.
      if (!load_words_next(&w) || load_words_next(&w)) info->name[0] = '\0';
    }
  } else if (load_words_is(&w, "unlock") || load_words_is(&w, "commit")) {
    info->kind = LOAD_UNLOCK;
  } else if (load_words_is(&w, "alter")) {
    if (!load_words_next(&w)) return;
    if (load_words_is(&w, "database") || load_words_is(&w, "schema")) {
      info->kind = LOAD_DATABASE;
      return;
    }
    if (!load_words_is(&w, "table")) return;
    LOAD_STATEMENT_INFO table;
    take_name(&w, &table);
    if (!load_words_next(&w)) return;
    if (!load_words_is(&w, "disable") && !load_words_is(&w, "enable")) return;
    if (!load_words_take(&w, "keys") || load_words_next(&w)) return;
    info->kind = LOAD_TABLE_WORK;
    memcpy(info->name, table.name, strlen(table.name) + 1);
  } else if (load_words_is(&w, "drop")) {
    if (!load_words_next(&w)) return;
    if (load_words_is(&w, "database") || load_words_is(&w, "schema")) {
      info->kind = LOAD_DATABASE;
      skip_if_clause(&w);
      take_name(&w, info);
    } else if (load_words_is(&w, "table") || load_words_is(&w, "view")) {
      info->kind = load_words_is(&w, "table") ? LOAD_DROP_TABLE : LOAD_DROP_VIEW;
      skip_if_clause(&w);
      take_name(&w, info);
      // One name only.
      if (load_words_next(&w)) info->name[0] = '\0';
    } else if (load_words_is(&w, "trigger")) {
      info->kind = LOAD_TRIGGER;
    }
  } else if (load_words_is(&w, "create")) {
    if (!load_words_next(&w)) return;
    skip_create_clauses(&w);
    if (load_words_is(&w, "database") || load_words_is(&w, "schema")) {
      info->kind = LOAD_DATABASE;
      skip_if_clause(&w);
      take_name(&w, info);
    } else if (load_words_is(&w, "table")) {
      info->kind = LOAD_CREATE_TABLE;
      skip_if_clause(&w);
      take_name(&w, info);
    } else if (load_words_is(&w, "view")) {
      info->kind = LOAD_CREATE_VIEW;
      take_name(&w, info);
    } else if (load_words_is(&w, "trigger")) {
      info->kind = LOAD_TRIGGER;
      // ... ON table: the word after ON.
      while (load_words_next(&w))
        if (load_words_is(&w, "on")) {
          take_name(&w, info);
          break;
        }
    }
  }
}
