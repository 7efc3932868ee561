#!/usr/bin/env bash
# The test command: installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks that the core also builds without the windows, and
# runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$here/scripts/install-deps.sh"

# Includes point down the layers only.
bash "$here/scripts/check-layers.sh"

# ccache keeps rebuilds short where it is installed.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The core must never come to depend on the windows.
cmake -S "$here" -B "$here/build-nogui" -DVORN_GUI=OFF -DVORN_TESTS=OFF -DVORN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}"
cmake --build "$here/build-nogui" -j "$jobs"

cmake -S "$here" -B "$here/build-test" -DVORN_SANITIZE=ON -DVORN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}"
cmake --build "$here/build-test" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build-test" --output-on-failure -j "$jobs" --timeout 600

# Every reader of outside bytes is fuzzed for a bounded time.
bash "$here/scripts/fuzz.sh" "${VORN_FUZZ_SECONDS:-20}"
