/*
  Comparison and hashing under utf8mb4_unicode_ci and utf8mb4_unicode_520_ci,
  each beside ICU's root collator at primary strength on the same UTF-8
  strings, measured in the same run.  Comparison pairs are equal at the
  primary level but differ in case and accents, so every character is
  weighed; ICU's counterpart of the hash is its sort key (the bytes a hash
  of ICU strings would fold).  Texts: ASCII words, accented Latin, and mixed
  Cyrillic, Greek and Chinese, as short values and as 4 KiB values.
*/
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <cstring>
#include <string>
#include <vector>

#include "zq_charset.h"

namespace {

struct TextPair {
  const char *name;
  std::string a;  // the text
  std::string b;  // the same text at the primary level, other case and accents
};

std::string repeat(const char *word, size_t bytes) {
  std::string s;
  while (s.size() + strlen(word) <= bytes) s += word;
  return s;
}

std::vector<TextPair> make_texts() {
  struct Words {
    const char *name;
    const char *a;
    const char *b;
  } words[] = {
      {"ascii", "Customer record 42, shipped ", "customer RECORD 42, SHIPPED "},
      {"latin", "R\xC3\xA9sum\xC3\xA9 fa\xC3\xA7" "ade na\xC3\xAF" "ve ", "resume FACADE naive "},
      {"mixed", "\xD0\x9C\xD0\xB8\xD1\x80 \xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xE6\x96\x87 ",
       "\xD0\xBC\xD0\x98\xD0\xA0 \xCE\x91\xCE\x92 \xE4\xB8\xAD\xE6\x96\x87 "},
  };
  std::vector<TextPair> texts;
  for (const Words &w : words) {
    for (size_t bytes : {size_t{64}, size_t{4096}}) {
      const std::string name = std::string(w.name) + (bytes == 64 ? "_short" : "_4k");
      texts.push_back(TextPair{strdup(name.c_str()), repeat(w.a, bytes), repeat(w.b, bytes)});
    }
  }
  return texts;
}

const std::vector<TextPair> &texts() {
  static const std::vector<TextPair> all = make_texts();
  return all;
}

const CHARSET_INFO *uca(const char *name) {
  const CHARSET_INFO *cs = get_charset_by_name(name, 0);
  if (cs == nullptr) abort();
  return cs;
}

UCollator *icu_primary() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator *coll = ucol_open("", &status);
  if (U_FAILURE(status)) abort();
  ucol_setStrength(coll, UCOL_PRIMARY);
  return coll;
}

const uchar *bytes(const std::string &s) { return reinterpret_cast<const uchar *>(s.data()); }

void uca_compare(benchmark::State &state, const char *collation, const TextPair *t) {
  const CHARSET_INFO *cs = uca(collation);
  for (auto _ : state) {
    int r = cs->coll->strnncollsp(cs, bytes(t->a), t->a.size(), bytes(t->b), t->b.size(), false);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t->a.size() + t->b.size())));
}

void icu_compare(benchmark::State &state, const TextPair *t) {
  UCollator *coll = icu_primary();
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(coll, t->a.data(), static_cast<int32_t>(t->a.size()), t->b.data(),
                                          static_cast<int32_t>(t->b.size()), &status);
    benchmark::DoNotOptimize(r);
  }
  ucol_close(coll);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t->a.size() + t->b.size())));
}

void uca_hash(benchmark::State &state, const char *collation, const TextPair *t) {
  const CHARSET_INFO *cs = uca(collation);
  for (auto _ : state) {
    ulong nr1 = 1, nr2 = 4;
    cs->coll->hash_sort(cs, bytes(t->a), t->a.size(), &nr1, &nr2);
    benchmark::DoNotOptimize(nr1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t->a.size()));
}

// ICU's sort key of the UTF-8 text, produced in parts into one buffer.
void icu_sort_key(benchmark::State &state, const TextPair *t) {
  UCollator *coll = icu_primary();
  std::vector<uint8_t> key(t->a.size() * 4 + 64);
  for (auto _ : state) {
    UCharIterator it;
    uiter_setUTF8(&it, t->a.data(), static_cast<int32_t>(t->a.size()));
    uint32_t st[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucol_nextSortKeyPart(coll, &it, st, key.data(), static_cast<int32_t>(key.size()), &status);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  ucol_close(coll);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t->a.size()));
}

int register_all() {
  for (const TextPair &t : texts()) {
    for (const char *coll : {"utf8mb4_unicode_ci", "utf8mb4_unicode_520_ci"}) {
      benchmark::RegisterBenchmark((std::string("compare/") + coll + "/" + t.name).c_str(), uca_compare, coll, &t);
      benchmark::RegisterBenchmark((std::string("hash/") + coll + "/" + t.name).c_str(), uca_hash, coll, &t);
    }
    benchmark::RegisterBenchmark((std::string("compare/icu_primary/") + t.name).c_str(), icu_compare, &t);
    benchmark::RegisterBenchmark((std::string("hash/icu_primary_sort_key/") + t.name).c_str(), icu_sort_key, &t);
  }
  return 0;
}

const int registered = register_all();

}  // namespace
