#!/bin/sh
# Configures and builds one build tree: tools/build.sh [DIR [CMAKE-OPTIONS...]] (default DIR: build).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
[ $# -gt 0 ] && shift
cd "$top"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" -j "${LARKSPUR_JOBS:-$(nproc)}"
