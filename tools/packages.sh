#!/usr/bin/env bash
# Installs the Debian packages that a job of this repository needs, and only
# those that are not installed yet, so that it can run first in every job and
# costs nothing once the machine is set up.
#   tools/packages.sh demo    what tools/demo.sh needs: the build and Python
#   tools/packages.sh test    what tools/test.sh needs: the demo set, both
#                             compilers, the test libraries and the tools the
#                             tests call (gzip, zstd, tmux, groff)
# Installing needs root (or sudo); apt-get update runs only when something
# is missing.
set -euo pipefail

demo_packages=(cmake ninja-build g++ libssl-dev zlib1g-dev libzstd-dev python3)
test_packages=("${demo_packages[@]}" clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev
               libbenchmark-dev openssl gzip zstd tmux groff-base)

case "${1:-}" in
  demo) wanted=("${demo_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 demo|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "packages: installing ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "packages: missing ${missing[*]}; install them as root (apt-get install -y ...)" >&2
    exit 1
  }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update >&2
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
