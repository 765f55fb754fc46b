/*
  Named-value lists: lookups of names by text, sets of names, flag sets.

  Names are compared after latin1 upper-casing, so list values are
  case-insensitive; a unique prefix of a name is accepted unless the caller
  asks for whole names.  A list item ends at ',' or '=' when the caller
  parses lists (MATCH_LIST_ITEM), so every item of "a,b=c" is looked up in
  place without copying the text.
*/
#include "zq_typelib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zq_alloc.h"
#include "zq_charset.h"
#include "zq_strings.h"

namespace {

const char *on_off_default_names[] = {"off", "on", "default", nullptr};

bool is_field_separator(char c) { return c == ',' || c == '='; }

uchar latin1_upper(char c) {
  return zq_toupper(&zq_charset_latin1, static_cast<uchar>(c));
}

/*
  The lookup of find_type over the text [x, end): `end` is where the text
  stops even without a NUL, so find_set_from_flags can look items up inside
  a text of given length.
*/
int find_type_in(const char *x, const char *end, const TYPELIB *typelib,
                 uint flags) {
  if (typelib->count == 0 || typelib->type_names == nullptr) return 0;
  const bool list_item = (flags & MATCH_LIST_ITEM) != 0;
  auto text_ends_at = [&](const char *p) {
    return p == end || *p == '\0' || (list_item && is_field_separator(*p));
  };
  int candidates = 0;
  int candidate_pos = 0;
  for (int pos = 0; typelib->type_names[pos] != nullptr; pos++) {
    const char *name = typelib->type_names[pos];
    const char *i = x;
    while (!text_ends_at(i) && *name != '\0' &&
           latin1_upper(*i) == latin1_upper(*name)) {
      i++;
      name++;
    }
    if (*name == '\0') {
      // The whole name matched: the text may only have spaces left.
      const char *rest = i;
      while (rest != end && *rest == ' ') rest++;
      if (text_ends_at(rest)) return pos + 1;
    }
    // The text is a prefix of the name: a candidate, but in a list only
    // when it is the last item.
    if ((i == end || *i == '\0') && !(flags & MATCH_FULL_ONLY)) {
      candidates++;
      candidate_pos = pos;
    }
  }
  const size_t length = (end != nullptr) ? static_cast<size_t>(end - x)
                                         : strlen(x);
  if (candidates == 0 && (flags & MATCH_HASH_NUMBER) && length > 2 &&
      x[0] == '#' && x[length - 1] == '#') {
    ulonglong nr = 0;
    size_t i = 1;
    for (; i < length - 1 && x[i] >= '0' && x[i] <= '9' && nr <= UINT32_MAX;
         i++)
      nr = nr * 10 + static_cast<uint>(x[i] - '0');
    if (i == length - 1 && nr >= 1 && nr <= typelib->count)
      return static_cast<int>(nr);
  }
  if (candidates == 0 || length == 0) return 0;
  if (candidates > 1) return -1;
  return candidate_pos + 1;
}

// Looks the list item at *pos up and moves *pos to the ',' or '=' (or end)
// that ends it.  Returns the position, 0 when not found or ambiguous.
uint parse_name(const TYPELIB *lib, const char **pos, const char *end) {
  const int found = find_type_in(*pos, end, lib, MATCH_LIST_ITEM);
  while (*pos != end && !is_field_separator(**pos)) (*pos)++;
  return found > 0 ? static_cast<uint>(found) : 0;
}

}  // namespace

TYPELIB on_off_default_typelib = {3, "", on_off_default_names, nullptr};

int find_type(const char *x, const TYPELIB *typelib, uint flags) {
  return find_type_in(x, nullptr, typelib, flags);
}

ulonglong find_typeset(const char *x, const TYPELIB *typelib,
                       int *error_position) {
  if (typelib->count == 0) return 0;
  *error_position = 0;
  if (*x == '\0') return 0;
  ulonglong result = 0;
  int item = 1;
  for (const char *i = x;; item++) {
    const int pos = find_type(i, typelib, MATCH_LIST_ITEM);
    if (pos <= 0) {
      *error_position = item;
      return 0;
    }
    result |= 1ULL << (pos - 1);
    while (*i != '\0' && !is_field_separator(*i)) i++;
    if (*i == '\0') break;
    i++;  // a trailing separator starts one more (empty) item
  }
  return result;
}

ulonglong find_set_from_flags(const TYPELIB *lib, uint default_name,
                              ulonglong cur_set, ulonglong default_set,
                              const char *str, uint length, char **err_pos,
                              uint *err_len) {
  const char *end = str + length;
  ulonglong flags_to_set = 0;
  ulonglong flags_to_clear = 0;
  bool set_defaults = false;
  *err_pos = nullptr;
  for (const char *start = str; str != end;) {
    const char *pos = start;
    const uint flag_no = parse_name(lib, &pos, end);
    bool ok = flag_no != 0;
    if (ok && flag_no == default_name) {
      ok = !set_defaults;
      set_defaults = true;
    } else if (ok) {
      const ulonglong bit = 1ULL << (flag_no - 1);
      uint value = 0;
      ok = !((flags_to_clear | flags_to_set) & bit) && pos != end &&
           *pos++ == '=' &&
           (value = parse_name(&on_off_default_typelib, &pos, end)) != 0;
      if (ok) {
        const bool on = value == 2 || (value == 3 && (default_set & bit));
        (on ? flags_to_set : flags_to_clear) |= bit;
      }
    }
    if (ok && pos == end) break;
    if (!ok || *pos != ',') {
      *err_pos = const_cast<char *>(start);
      *err_len = static_cast<uint>(end - start);
      break;
    }
    // After a ',' ending the text the empty last item is an error.
    start = pos + 1;
  }
  ulonglong result = set_defaults ? default_set : cur_set;
  result |= flags_to_set;
  result &= ~flags_to_clear;
  return result;
}

int find_type_or_exit(const char *x, const TYPELIB *typelib,
                      const char *option) {
  const int res = find_type(x, typelib, 0);
  if (res > 0) return res;
  if (*x == '\0')
    fprintf(stderr, "No option given to %s\n", option);
  else
    fprintf(stderr, "Unknown option to %s: %s\n", option, x);
  const char **names = typelib->type_names;
  if (names != nullptr && *names != nullptr) {
    fprintf(stderr, "Alternatives are: '%s'", *names);
    while (*++names != nullptr) fprintf(stderr, ",'%s'", *names);
  } else {
    fputs("Alternatives are: ", stderr);
  }
  fputc('\n', stderr);
  exit(1);
}

const char *get_type(const TYPELIB *typelib, uint nr) {
  if (typelib != nullptr && typelib->type_names != nullptr &&
      nr < typelib->count)
    return typelib->type_names[nr];
  return "?";
}

void make_type(char *to, uint nr, const TYPELIB *typelib) {
  if (nr == 0)
    *to = '\0';
  else
    zq_stpmov(to, get_type(typelib, nr - 1));
}

TYPELIB *copy_typelib(MEM_ROOT *root, const TYPELIB *from) {
  if (from == nullptr) return nullptr;
  auto *to = static_cast<TYPELIB *>(alloc_root(root, sizeof(TYPELIB)));
  if (to == nullptr) return nullptr;
  to->type_names = static_cast<const char **>(
      alloc_root(root, (sizeof(char *) + sizeof(uint)) * (from->count + 1)));
  if (to->type_names == nullptr) return nullptr;
  to->type_lengths =
      reinterpret_cast<uint *>(to->type_names + from->count + 1);
  to->count = from->count;
  to->name = nullptr;
  if (from->name != nullptr &&
      (to->name = strdup_root(root, from->name)) == nullptr)
    return nullptr;
  for (uint i = 0; i < from->count; i++) {
    const size_t length = from->type_lengths != nullptr
                              ? from->type_lengths[i]
                              : strlen(from->type_names[i]);
    char *name = strmake_root(root, from->type_names[i], length);
    if (name == nullptr) return nullptr;
    to->type_names[i] = name;
    to->type_lengths[i] = static_cast<uint>(length);
  }
  to->type_names[to->count] = nullptr;
  to->type_lengths[to->count] = 0;
  return to;
}
