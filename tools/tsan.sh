#!/usr/bin/env bash
# Builds vexdbdump with ThreadSanitizer and runs the end-to-end cases of the
# parallel dump (and the failure cases, whose error exits stop workers), of
# its split tables and of the row path's helper threads against it; any
# report fails the run.
# Usage: tools/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEXDB_TSAN_BUILD:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXDB_TSAN=ON -DVEXDB_TESTS=OFF \
      -DVEXDB_WERROR=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vexdbdump
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
export VEXDBDUMP="$PWD/$build/bin/vexdbdump" VEXDB_SOURCE_DIR="$PWD" PYTHONDONTWRITEBYTECODE=1
for test in tests/e2e/test_dump_parallel.py tests/e2e/test_dump_consistency.py \
            tests/e2e/test_dump_row_pipeline.py tests/e2e/test_dump_split.py; do
  python3 "$test"
done
