#!/usr/bin/env bash
# Builds vexdbdump and shows it at work.  Usage: tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXDB_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
build/bin/vexdbdump --help
