#!/usr/bin/env bash
# Builds vexdbdump, starts the bundled test server with the demo catalog
# (demo/catalog.json) on a free loopback port, and dumps it to standard
# output.  Usage: tools/demo.sh [vexdbdump arguments]  (default:
# --all-databases).  It first installs the packages of the build when one is
# missing (tools/packages.sh).  JOBS= sets the number of build jobs (default:
# every core).  Build messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/packages.sh demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXDB_TESTS=OFF >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" >&2

work=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop_server EXIT

python3 tests/server/vexdb_test_server.py --catalog demo/catalog.json --port 0 \
  --port-file "$work/port" --time-limit 300 >/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || { echo "demo: the test server did not start" >&2; exit 1; }

if [ "$#" -eq 0 ]; then set -- --all-databases; fi
build/bin/vexdbdump --host=127.0.0.1 --port="$(cat "$work/port")" --user=root "$@"
