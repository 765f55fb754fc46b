/*
  The cut of a script into sections (see load_cut.h).  Settings are held
  back until the next statement that is not one shows where they belong.
*/
#include "load_cut.h"

#include <cstring>

namespace {

// True when the statement's words hold `first` followed by `second` (and,
// when given, `third`).
bool holds_words(const LOAD_STATEMENT &statement, const CHARSET_INFO *cs, const char *first,
                 const char *second = nullptr, const char *third = nullptr) {
  LOAD_WORDS w;
  load_words_init(&w, statement.text, statement.length, cs);
  while (load_words_next(&w)) {
    if (!load_words_is(&w, first)) continue;
    if (!second) return true;
    // Going back to just after `first` lets overlapping matches be found: looking for "a", "b" in
    // "a a b", the second "a" is tried as well.
    const char *mark = w.at;
    if (load_words_take(&w, second) && (!third || load_words_take(&w, third))) return true;
    w.at = mark;
  }
  return false;
}

}  // namespace

LoadCut::LoadCut(LOAD_CUT_SINK sink) : sink_(sink) {}

// Settings up to the last held restore close the current section, and those after it belong to
// what follows. Held SET, restore, SET gives 2; no restore gives 0.
size_t LoadCut::split_point() const {
  size_t split = 0;
  for (size_t i = 0; i < held_.size(); i++)
    if (held_[i].kind == LOAD_SET_RESTORE) split = i + 1;
  return split;
}

// Sends held_[from, to) in order and stops at the first nonzero result. It does not empty held_;
// callers do that once all parts are sent. On the main path phase_ decides the header argument, so
// callers must change phase_ at the right moment.
int LoadCut::flush_held(size_t from, size_t to, bool to_section) {
  for (size_t i = from; i < to; i++) {
    LOAD_STATEMENT statement{held_[i].text.data(), held_[i].text.size(), held_[i].line};
    int result = to_section ? sink_.add(sink_.context, statement)
                            : sink_.main(sink_.context, statement, phase_ == HEADER);
    if (result) return result;
  }
  return 0;
}

// Closes the open section: its restores go in first, then the sink is flushed, and only then do
// the remaining settings run on the main connection.
int LoadCut::end_tables() {
  size_t split = split_point();
  if (int result = flush_held(0, split, true)) return result;
  if (int result = sink_.flush(sink_.context)) return result;
  phase_ = OUTSIDE;
  if (int result = flush_held(split, held_.size(), false)) return result;
  held_.clear();
  return 0;
}

// Gives up cutting for the rest of the script. The held settings go out before the statement that
// caused this, which keeps the script's order; from then on feed passes everything straight to
// main.
int LoadCut::go_serial(const char *reason, const LOAD_STATEMENT &statement) {
  serial_ = true;
  if (int result = sink_.serial(sink_.context, reason)) return result;
  phase_ = OUTSIDE;
  if (int result = flush_held(0, held_.size(), false)) return result;
  held_.clear();
  return sink_.main(sink_.context, statement, false);
}

bool LoadCut::belongs_to_section(const LOAD_STATEMENT_INFO &info) const {
  switch (info.kind) {
    case LOAD_UNLOCK:
      return true;
    case LOAD_TRIGGER:
      // DROP TRIGGER names no table; CREATE TRIGGER must be on this one.
      return !info.name[0] || table_ == info.name;
    case LOAD_TABLE_WORK:
    case LOAD_DROP_VIEW:
    case LOAD_CREATE_VIEW:
      return info.name[0] && table_ == info.name;
    default:
      return false;
  }
}

// Takes the statements one at a time in script order and returns 0 or the first nonzero result of
// the sink. A setting is only held here; the next statement of another kind decides where it goes.
int LoadCut::feed(const LOAD_STATEMENT &statement, const CHARSET_INFO *cs) {
  if (serial_) return sink_.main(sink_.context, statement, false);
  LOAD_STATEMENT_INFO info;
  load_classify(statement.text, statement.length, cs, &info);
  if (load_is_set(info.kind)) {
    if (phase_ == HEADER && holds_words(statement, cs, "foreign_key_checks", "=", "0"))
      keys_unchecked_ = true;
    // The text is copied because it is sent only after this call has returned.
    held_.push_back({std::string(statement.text, statement.length), statement.line, info.kind});
    return 0;
  }
  bool opens_table = (info.kind == LOAD_DROP_TABLE || info.kind == LOAD_CREATE_TABLE) &&
                     info.name[0];
  if (opens_table) {
    // Only foreign_key_checks = 0 seen in the header sets keys_unchecked_; without it, a table
    // that references another sends the script down the serial path.
    if (info.kind == LOAD_CREATE_TABLE && !keys_unchecked_ &&
        holds_words(statement, cs, "references"))
      return go_serial(
          "a table has a foreign key and the script does not switch foreign_key_checks off",
          statement);
    // DROP TABLE t followed by CREATE TABLE t stays in one section.
    if (phase_ == TABLES && table_ == info.name) {
      if (int result = flush_held(0, held_.size(), true)) return result;
      held_.clear();
      return sink_.add(sink_.context, statement);
    }
    // The header's settings are all the header's.
    size_t split = phase_ == HEADER ? held_.size() : split_point();
    // phase_ must still have its old value here: it sends these settings to the previous table's
    // section, or to main when there is none.
    if (int result = flush_held(0, split, phase_ == TABLES)) return result;
    phase_ = TABLES;
    table_ = info.name;
    trigger_seen_ = false;
    if (int result = sink_.section(sink_.context, table_.c_str(), use_.c_str())) return result;
    if (int result = flush_held(split, held_.size(), true)) return result;
    held_.clear();
    return sink_.add(sink_.context, statement);
  }
  if (phase_ == TABLES && belongs_to_section(info)) {
    if (info.rows && trigger_seen_)
      return go_serial("rows are inserted after a trigger of their table was created", statement);
    if (info.rows_from_query) {
      // Rows taken from other tables wait for those to be loaded.
    } else {
      // A trigger without a name here is a DROP TRIGGER, which does not count as one created.
      if (info.kind == LOAD_TRIGGER && info.name[0]) trigger_seen_ = true;
      if (int result = flush_held(0, held_.size(), true)) return result;
      held_.clear();
      return sink_.add(sink_.context, statement);
    }
  }
  // Anything else: after the tables cut so far, on the main connection.
  if (phase_ == TABLES) {
    if (int result = end_tables()) return result;
  } else {
    if (int result = flush_held(0, held_.size(), false)) return result;
    held_.clear();
  }
  // The whole USE statement is kept, and each later section is opened with it.
  if (info.kind == LOAD_USE) use_.assign(statement.text, statement.length);
  // Other statements leave phase_ alone, so the header can run on past them.
  if (info.kind == LOAD_DATABASE || info.kind == LOAD_USE) phase_ = OUTSIDE;
  return sink_.main(sink_.context, statement, false);
}

// Call after the last feed, since settings at the end of the script have no later statement to
// send them on. In serial mode nothing is held.
int LoadCut::finish() {
  if (serial_) return 0;
  if (phase_ == TABLES) return end_tables();
  int result = flush_held(0, held_.size(), false);
  held_.clear();
  return result;
}
