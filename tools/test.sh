#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test (unit, test server, end to end), then checks that Clang
# builds the same sources without a warning and runs the resource-limit
# cases on that build, builds the fuzz targets and replays their seeds, and
# runs the ThreadSanitizer cases.  Usage: tools/test.sh
# It first installs the packages of the tests when one is missing
# (tools/packages.sh).  JOBS= sets the number of build and test jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/packages.sh test
build=${VEXDB_TEST_BUILD:-build-test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXDB_SANITIZE=ON -DVEXDB_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same sources must also build warning-free under Clang.
if command -v clang++-14 >/dev/null; then
  cmake -S . -B "$build-clang" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXDB_WERROR=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$build-clang" -j "$jobs"
  # AddressSanitizer cannot run under an address-space limit (it reserves
  # far more): those cases run on this build, which has no sanitizer.
  VEXDBDUMP="$PWD/$build-clang/bin/vexdbdump" VEXDB_SOURCE_DIR="$PWD" PYTHONDONTWRITEBYTECODE=1 \
    python3 tests/e2e/test_dump_limits.py
fi

# The fuzz targets (libFuzzer, under the sanitizers), and nothing else of a
# fuzz build: each runs once on every seed of its own,
# tests/fuzz/seeds/NAME_* for NAME_fuzz (-runs=0: no fuzzing), or on the
# empty input when it has none.
if command -v clang++-14 >/dev/null; then
  cmake -S . -B "$build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXDB_FUZZ=ON \
        -DVEXDB_TESTS=OFF -DVEXDB_SANITIZE=ON -DVEXDB_WERROR=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  fuzzers=()
  for source in tests/fuzz/*_fuzz.cc; do fuzzers+=("$(basename "$source" .cc)"); done
  cmake --build "$build-fuzz" -j "$jobs" --target "${fuzzers[@]}"
  for fuzzer in "${fuzzers[@]}"; do
    seeds=()
    for seed in "tests/fuzz/seeds/${fuzzer%_fuzz}_"*; do
      if [ -e "$seed" ]; then seeds+=("$seed"); fi
    done
    if ! replay=$("$build-fuzz/fuzz/$fuzzer" -runs=0 "${seeds[@]}" 2>&1); then
      printf '%s\n%s: a seed failed\n' "$replay" "$fuzzer" >&2
      exit 1
    fi
  done
fi

# The parallel dump under ThreadSanitizer: its own build, its own cases.
bash tools/tsan.sh
