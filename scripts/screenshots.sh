#!/usr/bin/env bash
# Pictures of the desktop program for the documentation: the reference QDX server on
# loopback with a generated market, a fresh configuration and data folder, and `vorn`
# on a virtual X display (Xvfb). The program photographs itself (VORN_SCREENSHOT_DIR):
# first a first start without a data folder, then the main window at start, during the
# first download pass (with its status bar) and after it, then the options and login
# dialogs; then it closes. The PNGs go to docs/screenshots/.
# Leaves nothing running.
#
#   bash scripts/screenshots.sh [work folder]     (default: a new folder under /tmp)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD:-$here/build-rel}
work=${1:-$(mktemp -d /tmp/vorn-screenshots-XXXXXX)}
shots=$here/docs/screenshots

bash "$here/scripts/install-deps.sh"
# An existing build folder (VORN_BUILD) is used as it is configured.
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qdxd vorn
bin=$build/bin

mkdir -p "$shots"
. "$here/scripts/demo-setup.sh"
demo_prepare "$work" '"Scroll"="1"'
export VORN_PRESENCE_DIR=$work
folder=$demo_folder
user=$demo_user
password=$demo_password
demo_catalogue False

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

demo_start_qdxd "$bin" "$work" || { kill "$demo_server_pid" 2>/dev/null; exit 1; }
pids+=("$demo_server_pid")
port=$demo_port

# A virtual display of our own; a free display number is found by trying.
display=
for n in $(seq 91 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; break; }
done
[ -n "$display" ] || { echo "Xvfb did not start; see $work/xvfb.log" >&2; exit 1; }

# The first start: an installation of its own with no settings and no data folder; the
# program photographs the grid's hint and closes.
first=$work/first-start
mkdir -p "$first/home"
VORN_HOME=$first/home VORN_REGISTRY=$first/registry.reg VORN_PRESENCE_DIR=$first/home \
  DISPLAY=$display QT_QPA_PLATFORM=xcb VORN_SCREENSHOT_DIR=$shots \
  timeout 60 "$bin/vorn" 2> "$work/vorn-first.log" || {
  echo "vorn failed at its first start; see $work/vorn-first.log" >&2
  exit 1
}
grep 'screenshot' "$work/vorn-first.log" || true

# "/g" starts the download ten seconds after the window shows; "/b:50" asks for small
# blocks so that the pass is long enough to be photographed.
DISPLAY=$display QT_QPA_PLATFORM=xcb VORN_SCREENSHOT_DIR=$shots \
  timeout 300 "$bin/vorn" /u:r$user /p:$password /s:127.0.0.1:$port /g /b:50 2> "$work/vorn.log" || {
  echo "vorn failed; see $work/vorn.log" >&2
  exit 1
}
grep 'screenshot' "$work/vorn.log" || true
ls -l "$shots"
