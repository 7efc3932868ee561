#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and runs each for the given number of seconds
# (default 20), starting from its corpus under fuzz/corpus/<name>/ when there is one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build="$here/build-fuzz"
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DVORN_FUZZ=ON -DVORN_GUI=OFF -DVORN_TESTS=OFF \
  -DVORN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"
status=0
for program in "$build"/bin/*_fuzz; do
  name=$(basename "$program")
  work=$(mktemp -d)
  [ -d "$here/fuzz/corpus/$name" ] && cp -r "$here/fuzz/corpus/$name/." "$work/"
  echo "== $name: ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -print_final_stats=0 "$work" > "$work.log" 2>&1; then
    tail -60 "$work.log"
    echo "FAIL: $name"
    status=1
  else
    grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$work.log" | tail -1 || true
    echo "ok: $name"
  fi
  rm -rf "$work" "$work.log"
done
exit $status
