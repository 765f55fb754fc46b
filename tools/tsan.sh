#!/usr/bin/env bash
# Builds vexdbdump, vexdbload and the client's unit tests with
# ThreadSanitizer, runs the unit tests of the row path's ring of batches, of
# the spools and of the split tables' channels, then the end-to-end cases of
# the parallel dump (and the failure cases, whose error exits stop workers),
# of its split tables, of the row path's helper threads, of the compressed
# result files (their compression threads) and of the loader (whose
# --parallel runs workers) against the programs; any report fails the run.
# Usage: tools/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEXDB_TSAN_BUILD:-build-tsan}
case $build in /*) ;; *) build=$PWD/$build ;; esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXDB_TSAN=ON -DVEXDB_TESTS=ON \
      -DVEXDB_WERROR=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vexdbdump vexdbload test_client
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$build/tests/test_client" --gtest_brief=1 --gtest_filter='RowPipeline*:*Spool*:SplitChannel*'
export VEXDBDUMP="$build/bin/vexdbdump" VEXDBLOAD="$build/bin/vexdbload"
export VEXDB_SOURCE_DIR="$PWD" PYTHONDONTWRITEBYTECODE=1
for test in tests/e2e/test_dump_parallel.py tests/e2e/test_dump_consistency.py \
            tests/e2e/test_dump_row_pipeline.py tests/e2e/test_dump_split.py \
            tests/e2e/test_load.py tests/e2e/test_result_files.py; do
  python3 "$test"
done
