#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1); extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
