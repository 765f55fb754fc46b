/*
  Fuzz target of the character-set directory: the input holds an
  "Index.xml" and a set file, split at the first NUL byte.  Both are
  written to a temporary directory that serves as the character-set
  directory; the index is read through the registry's file reader, the set
  file is stored under the set name of every collation the index added,
  and each such collation is then looked up, so that the registry reads
  its set file, merges it with the index and initialises the collation
  (tailoring rules included for the Unicode sets), whose operations then
  run on a short text.  After each input the registry forgets what the
  input defined, so inputs do not depend on one another.  The reader's
  messages are dropped.
*/
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fuzz_collation.h"
#include "fuzz_files.h"
#include "zq_charset.h"
#include "zq_error.h"

namespace {

// Set files written per input at the most.
constexpr size_t MAX_SET_FILES = 4;

// The names a definition may give a compiled record, kept to undo them,
// and the record itself, which a definition of another set may displace
// from its slot.
struct CompiledNames {
  CHARSET_INFO *record;
  const char *name, *csname, *comment;
};
CompiledNames compiled_names[ZQ_ALL_CHARSETS_SIZE];

// A set name usable as a file name in the directory.
bool plain_name(const char *name) {
  return name != nullptr && name[0] != '\0' && name[0] != '.' &&
         strchr(name, '/') == nullptr && strlen(name) < 32;
}

void drop_message(uint, const char *, zqf) {}

void initialise() {
  error_handler_hook = drop_message;
  charsets_dir = strdup(fuzz_directory().c_str());
  // The first lookup enters the compiled collations (the directory holds
  // no index yet), so that each input merges into them as in the program.
  get_charset(8, 0);
  for (uint n = 0; n < ZQ_ALL_CHARSETS_SIZE; n++)
    if (CHARSET_INFO *cs = all_charsets[n])
      compiled_names[n] = {cs, cs->name, cs->csname, cs->comment};
}

void forget_input() {
  for (uint n = 0; n < ZQ_ALL_CHARSETS_SIZE; n++) {
    CHARSET_INFO *cs = all_charsets[n] = compiled_names[n].record;
    if (cs == nullptr) continue;
    cs->name = compiled_names[n].name;
    cs->csname = compiled_names[n].csname;
    cs->comment = compiled_names[n].comment;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool initialised = (initialise(), true);
  (void)initialised;
  const uint8_t *split = static_cast<const uint8_t *>(memchr(data, '\0', size));
  const size_t index_size = split ? static_cast<size_t>(split - data) : size;
  const uint8_t *set_data = split ? split + 1 : data + size;
  const size_t set_size = static_cast<size_t>(data + size - set_data);

  fuzz_write_file(fuzz_directory() + "Index.xml", data, index_size);
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  zq_read_charset_file(&loader, (fuzz_directory() + "Index.xml").c_str(), 0);

  std::set<std::string> set_files;
  for (uint n = 0; n < ZQ_ALL_CHARSETS_SIZE; n++) {
    const CHARSET_INFO *cs = all_charsets[n];
    if (cs == nullptr || (cs->state & (CS_STATE_COMPILED | CS_STATE_LOADED)) ||
        !plain_name(cs->csname) || set_files.size() == MAX_SET_FILES)
      continue;
    if (set_files.insert(cs->csname).second)
      fuzz_write_file(fuzz_directory() + cs->csname + ".xml", set_data, set_size);
  }

  for (uint n = 0; n < ZQ_ALL_CHARSETS_SIZE; n++) {
    const CHARSET_INFO *cs = all_charsets[n];
    if (cs == nullptr || (cs->state & CS_STATE_COMPILED)) continue;
    if ((cs = get_charset(n, 0)) != nullptr) exercise_collation(cs);
  }

  for (const std::string &name : set_files) remove((fuzz_directory() + name + ".xml").c_str());
  forget_input();
  return 0;
}
