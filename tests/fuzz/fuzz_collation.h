/*
  Shared by the fuzz targets of the character-set definition files: runs
  the operations of a collation a definition made on a short text, so that
  the sanitizers see every table and handler the definition supplied.
*/
#ifndef FUZZ_COLLATION_INCLUDED
#define FUZZ_COLLATION_INCLUDED

#include "zq_charset.h"

// Hashes, compares and decodes a short mixed text with cs.
inline void exercise_collation(const CHARSET_INFO *cs) {
  static const uchar kText[] = "Ab c\xE4\x80 ";
  ulong nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, kText, sizeof(kText) - 1, &nr1, &nr2);
  cs->coll->strnncollsp(cs, kText, sizeof(kText) - 1, kText, 3, false);
  zq_wc_t wc;
  cs->cset->mb_wc(cs, &wc, kText, kText + sizeof(kText) - 1);
}

#endif  // FUZZ_COLLATION_INCLUDED
