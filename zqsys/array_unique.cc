/*
  array_append_string_unique: keeps an array of string pointers free of
  repeats while preserving the order of last mention (the option-file
  reader's list of groups).
*/
#include <cstring>

#include "zq_containers.h"

zq_bool array_append_string_unique(const char *str, const char **array,
                                   size_t size) {
  const char **end = array;
  while (*end != nullptr && strcmp(*end, str) != 0) end++;
  if (end >= array + size - 1) return true;
  // Shift the later entries down over the equal one (or over the
  // terminator) and put str last.
  while (end[1] != nullptr) {
    end[0] = end[1];
    end++;
  }
  end[0] = str;
  return false;
}
