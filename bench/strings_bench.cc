/*
  Escaping and comparison of row values, the per-value work of every dump:
  escape_string_for_vexdb on ASCII-heavy (with and without bytes to escape)
  and on multi-byte utf8 text, the escaping kernels of every connection
  set on plain ASCII and on random bytes, the row path's escaper on the
  values of realistic rows, the hex form, and utf8_general_ci
  strnncollsp, each beside memcpy of the same bytes.  The
  bytes-per-second figures of a kernel and of its memcpy line compare
  directly.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zq_charset.h"

namespace {

constexpr size_t VALUE_BYTES = 4096;

// Text like a row of ASCII data: with an occasional quote, backslash or
// line feed, or (plain) with nothing to escape, as most values are.
std::string ascii_text(bool plain = false) {
  std::string s;
  const char *words[] = {"customer", "O'Brien", "42", "2026-12-31", "path\\to", "note\n", "plain text value"};
  for (size_t i = 0; s.size() < VALUE_BYTES; i++)
    if (!plain || std::string(words[i % 7]).find_first_of("'\\\n") == std::string::npos)
      s += std::string(words[i % 7]) + ' ';
  s.resize(VALUE_BYTES);
  return s;
}

// Text of two- and three-byte characters with ASCII between them.
std::string multibyte_text() {
  std::string s;
  const char *words[] = {"\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", ("stra\xC3\x9F" "e"), "\xD0\x9C\xD0\xB8\xD1\x80"};
  for (size_t i = 0; s.size() < VALUE_BYTES - 8; i++) s += std::string(words[i % 4]) + ' ';
  s.append(VALUE_BYTES - s.size(), 'x');
  return s;
}

// Random bytes, as a binary column holds.
std::string random_bytes() {
  std::mt19937 rng(14);
  std::string s(VALUE_BYTES, '\0');
  for (char &c : s) c = static_cast<char>(rng());
  return s;
}

void escape(benchmark::State &state, const std::string &text,
            const CHARSET_INFO *cs = &zq_charset_utf8_general_ci) {
  std::vector<char> out(2 * text.size() + 1);
  for (auto _ : state) {
    size_t n = escape_string_for_vexdb(cs, out.data(), out.size(), text.data(), text.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void copy(benchmark::State &state, const std::string &text) {
  std::vector<char> out(2 * text.size() + 1);
  for (auto _ : state) {
    memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Two equal strings but for the case of the last letter and trailing
// spaces: the comparison walks every character.
void collate(benchmark::State &state, const std::string &text) {
  const CHARSET_INFO *cs = &zq_charset_utf8_general_ci;
  std::string a = text, b = text + "   ";
  b[text.size() - 1] = 'X';
  a[text.size() - 1] = 'x';
  const auto *pa = reinterpret_cast<const uchar *>(a.data());
  const auto *pb = reinterpret_cast<const uchar *>(b.data());
  for (auto _ : state) {
    int r = cs->coll->strnncollsp(cs, pa, a.size(), pb, b.size(), 0);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_escape_ascii(benchmark::State &s) { escape(s, ascii_text()); }
void BM_escape_ascii_plain(benchmark::State &s) { escape(s, ascii_text(true)); }
void BM_escape_multibyte(benchmark::State &s) { escape(s, multibyte_text()); }
void BM_memcpy_ascii(benchmark::State &s) { copy(s, ascii_text()); }
void BM_memcpy_multibyte(benchmark::State &s) { copy(s, multibyte_text()); }
void BM_utf8_strnncollsp_ascii(benchmark::State &s) { collate(s, ascii_text()); }
void BM_utf8_strnncollsp_multibyte(benchmark::State &s) { collate(s, multibyte_text()); }

// The values a row of the dump benchmark's realistic table escapes (a
// name with quotes and a backslash, a datetime, text with UTF-8, 48
// random bytes), 256 rows of them, through the row path's escaper.
std::vector<std::string> row_values() {
  std::mt19937 rng(14);
  std::vector<std::string> values;
  for (int j = 0; j < 256; j++) {
    values.push_back("O'Brien \\ " + std::to_string(j) + " \"q\" " + std::string(j % 24, 'n'));
    char at[32];
    snprintf(at, sizeof(at), "2026-%02d-%02d 12:%02d:%02d", j % 12 + 1, j % 28 + 1, j % 60,
             j * 7 % 60);
    values.emplace_back(at);
    values.push_back("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC " +
                     std::to_string(j) + " " + std::string(j % 50, 'w'));
    std::string raw(48, '\0');
    for (char &c : raw) c = static_cast<char>(rng());
    values.push_back(raw);
  }
  return values;
}

size_t total_size(const std::vector<std::string> &values) {
  size_t n = 0;
  for (const std::string &v : values) n += v.size();
  return n;
}

void BM_escape_row_values(benchmark::State &state) {
  const std::vector<std::string> values = row_values();
  ZQ_ESCAPER escaper;
  zq_escaper_init(&escaper, &zq_charset_utf8_general_ci, 0);
  std::vector<char> out(2 * total_size(values) + ZQ_ESCAPE_SLACK);
  for (auto _ : state) {
    char *to = out.data();
    for (const std::string &v : values) to += zq_escape(&escaper, to, v.data(), v.size());
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(values)));
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations() * 256),
                                              benchmark::Counter::kIsRate);
}

void BM_memcpy_row_values(benchmark::State &state) {
  const std::vector<std::string> values = row_values();
  std::vector<char> out(2 * total_size(values) + 1);
  for (auto _ : state) {
    char *to = out.data();
    for (const std::string &v : values) {
      memcpy(to, v.data(), v.size());
      to += v.size();
    }
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(values)));
}

void BM_hex(benchmark::State &state) {
  const std::string text = random_bytes();
  std::vector<char> out(2 * text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zq_hex_upper(out.data(), text.data(), text.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Each connection set's kernel on plain ASCII and on random bytes.
void BM_escape_set(benchmark::State &state, const char *collation, bool random) {
  escape(state, random ? random_bytes() : ascii_text(true), get_charset_by_name(collation, 0));
}
void BM_memcpy_random(benchmark::State &s) { copy(s, random_bytes()); }
void BM_memcpy_ascii_plain(benchmark::State &s) { copy(s, ascii_text(true)); }

BENCHMARK(BM_memcpy_row_values);
BENCHMARK(BM_escape_row_values);
BENCHMARK(BM_memcpy_ascii_plain);
BENCHMARK(BM_memcpy_random);
BENCHMARK(BM_hex);
#define ZQ_BENCH_SET(name)                                                   \
  BENCHMARK_CAPTURE(BM_escape_set, name##_ascii_plain, #name, false);         \
  BENCHMARK_CAPTURE(BM_escape_set, name##_random, #name, true)
ZQ_BENCH_SET(latin1_swedish_ci);
ZQ_BENCH_SET(utf8_general_ci);
ZQ_BENCH_SET(utf8mb4_general_ci);
ZQ_BENCH_SET(big5_chinese_ci);
ZQ_BENCH_SET(gbk_chinese_ci);
ZQ_BENCH_SET(gb2312_chinese_ci);
ZQ_BENCH_SET(gb18030_chinese_ci);
ZQ_BENCH_SET(sjis_japanese_ci);
ZQ_BENCH_SET(cp932_japanese_ci);
ZQ_BENCH_SET(ujis_japanese_ci);
ZQ_BENCH_SET(eucjpms_japanese_ci);
ZQ_BENCH_SET(euckr_korean_ci);

BENCHMARK(BM_memcpy_ascii);
BENCHMARK(BM_escape_ascii);
BENCHMARK(BM_escape_ascii_plain);
BENCHMARK(BM_utf8_strnncollsp_ascii);
BENCHMARK(BM_memcpy_multibyte);
BENCHMARK(BM_escape_multibyte);
BENCHMARK(BM_utf8_strnncollsp_multibyte);

}  // namespace
