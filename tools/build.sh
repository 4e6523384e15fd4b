#!/bin/sh
# Configures and builds one build tree: tools/build.sh [DIR [CMAKE-OPTIONS...]] (default DIR: build).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
[ $# -gt 0 ] && shift
cd "$top"
# Configures a new tree, and an existing one again when options are given (so that, say, the
# options tools/test passes take effect in a tree first configured without them).
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" -j "${LARKSPUR_JOBS:-$(nproc)}"
