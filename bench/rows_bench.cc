/*
  Throughput of reading result rows: the test server's bench mode serves a
  table of generated rows, and the same SELECT is read row by row
  (vexdb_use_result), stored (vexdb_store_result), and, as the reference,
  drained from the socket as raw bytes without any decoding.  Each reports
  rows/s and bytes/s of the same reply.  The Python server often sets the
  pace of the wall clock; the CPU column shows what the client itself spends
  on the same bytes, so the library's cost above the transport is the gap
  between the drain's CPU time and the others'.

  VEXDB_BENCH_ROWS sets the number of rows (default 200000).  Built with
  -DVEXDB_BENCH=ON; needs python3 for the server.
*/
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_server_process.h"
#include "vexdb.h"
#include "vexdb_pack.h"

namespace {

constexpr const char *BENCH_QUERY = "SELECT id, name, value, note FROM t";

unsigned long bench_rows() {
  const char *env = getenv("VEXDB_BENCH_ROWS");
  return env != nullptr ? strtoul(env, nullptr, 10) : 200000;
}

// The server, started once for all benchmarks.
peer::TestServerProcess &server() {
  static peer::TestServerProcess process("[]", {"--bench-rows", std::to_string(bench_rows())});
  return process;
}

// A connection to the bench database, closed at the end of the scope.
struct Connection {
  VEXDB *h = vexdb_init(nullptr);
  bool ok = vexdb_real_connect(h, "127.0.0.1", "root", "", "bench", server().port(), nullptr,
                               0) != nullptr;
  ~Connection() { vexdb_close(h); }
};

// Wire size of the row just fetched: header and each value with its length
// prefix (one byte for NULL).
size_t row_wire_size(VEXDB_ROW row, const unsigned long *lengths, unsigned columns) {
  size_t size = 4;
  for (unsigned i = 0; i < columns; i++)
    size += row[i] == nullptr ? 1 : net_length_size(lengths[i]) + lengths[i];
  return size;
}

void report(benchmark::State &state, uint64_t rows, uint64_t bytes) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows),
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Runs the query and reads every row through take (vexdb_use_result or
// vexdb_store_result).
void BM_Rows(benchmark::State &state, VEXDB_RES *(*take)(VEXDB *)) {
  Connection c;
  if (!c.ok) {
    state.SkipWithError(vexdb_error(c.h));
    return;
  }
  uint64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    VEXDB_RES *res = vexdb_query(c.h, BENCH_QUERY) == 0 ? take(c.h) : nullptr;
    if (res == nullptr) {
      state.SkipWithError(vexdb_error(c.h));
      return;
    }
    unsigned columns = vexdb_num_fields(res);
    while (VEXDB_ROW row = vexdb_fetch_row(res)) {
      bytes += row_wire_size(row, vexdb_fetch_lengths(res), columns);
      rows++;
    }
    vexdb_free_result(res);
  }
  report(state, rows, bytes);
}

// Reads from fd until nothing more arrives for idle_ms; returns the count.
size_t drain_until_idle(int fd, std::vector<char> &buffer, int idle_ms) {
  size_t total = 0;
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, idle_ms) != 1) return total;
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

// The reference: the same reply read off the socket into one reused
// buffer, nothing decoded.  The reply's size is learnt once, untimed.
void BM_DrainSocket(benchmark::State &state) {
  Connection c;
  if (!c.ok) {
    state.SkipWithError(vexdb_error(c.h));
    return;
  }
  const int fd = c.h->net.fd;
  std::vector<char> buffer(1 << 16);
  if (vexdb_send_query(c.h, BENCH_QUERY, strlen(BENCH_QUERY)) != 0) {
    state.SkipWithError(vexdb_error(c.h));
    return;
  }
  const size_t reply = drain_until_idle(fd, buffer, 500);
  uint64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    if (vexdb_send_query(c.h, BENCH_QUERY, strlen(BENCH_QUERY)) != 0) {
      state.SkipWithError(vexdb_error(c.h));
      return;
    }
    size_t left = reply;
    while (left > 0) {
      ssize_t n = recv(fd, buffer.data(), std::min(left, buffer.size()), 0);
      if (n <= 0) {
        state.SkipWithError("the server closed the connection");
        return;
      }
      left -= static_cast<size_t>(n);
    }
    bytes += reply;
    rows += bench_rows();
  }
  report(state, rows, bytes);
}

BENCHMARK_CAPTURE(BM_Rows, row_by_row, vexdb_use_result)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Rows, stored, vexdb_store_result)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
