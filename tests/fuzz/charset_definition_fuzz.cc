/*
  Fuzz target of the character-set definition reader: the input is parsed
  as a definition file and every collation it defines is registered with
  the registry's own add_collation, then looked up, so that a loaded
  definition's tables and operations are exercised on a short text.  The
  sanitizers judge every read of the scanner, the loader and the single-
  byte operations.
*/
#include <cstddef>
#include <cstdint>

#include "fuzz_collation.h"
#include "zq_charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZQ_CHARSET_LOADER loader;
  zq_charset_loader_init_zqsys(&loader);
  /* The first lookup enters the compiled collations, so that loaded
     definitions merge into them as they would in the program. */
  get_charset(8, 0);
  get_charset_number("latin1", CS_STATE_PRIMARY);
  if (zq_parse_charset_xml(&loader, reinterpret_cast<const char *>(data),
                           size))
    return 0;
  for (uint n = 0; n < ZQ_ALL_CHARSETS_SIZE; n++) {
    const CHARSET_INFO *cs = all_charsets[n];
    if (cs == nullptr || (cs->state & CS_STATE_COMPILED)) continue;
    if ((cs = get_charset(n, 0)) != nullptr) exercise_collation(cs);
  }
  return 0;
}
