#!/usr/bin/env bash
# The main job on the embedded default: the reference QDX server on loopback with a
# generated market, a fresh configuration and MetaStock data folder with a handful of
# active items, one unattended download pass, and a summary of what the folder holds.
# Installs what is missing and builds first. Leaves nothing running.
#
#   bash scripts/main-job.sh [work folder]     (default: a new folder under /tmp)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD:-$here/build-rel}
work=${1:-$(mktemp -d /tmp/vorn-main-job-XXXXXX)}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qdxd vorn mstool
bin=$build/bin

. "$here/scripts/demo-setup.sh"
demo_prepare "$work"
folder=$demo_folder

# The folder's catalogue: six active items across periods from a minute to a month.
demo_catalogue

# The reference server, stopped however this script ends.
demo_server_pid=
trap 'kill $demo_server_pid 2>/dev/null; wait $demo_server_pid 2>/dev/null || true' EXIT
demo_start_qdxd "$bin" "$work"
echo "qdxd listening on 127.0.0.1:$demo_port (generated market, seed 1, 90 days)"

start=$(date +%s%N)
status=0
"$bin/vorn" --headless "/u:r$demo_user" "/p:$demo_password" "/s:127.0.0.1:$demo_port" /g /x --start-now 2> "$work/vorn.log" || status=$?
end=$(date +%s%N)
tail -n 15 "$work/vorn.log"
echo
ms=$(( (end - start) / 1000000 ))
printf 'vorn ended with status %d after %d.%03d s\n' "$status" $((ms / 1000)) $((ms % 1000))
echo
echo "The data folder $folder now holds:"
printf 'SYMBOL\tNAME\tPERIOD\tINTERVAL\tBARS\tFIRST\tLAST\n'
"$bin/mstool" list "$folder"
echo
echo "Work folder: $work (log: vorn.log, server log: qdxd.log)"
exit $status
