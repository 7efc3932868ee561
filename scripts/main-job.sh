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

# A fresh home: settings, logs and the data folder all live in the work folder.
mkdir -p "$work/data"
export VORN_HOME=$work/home
export VORN_REGISTRY=$work/registry.reg
rm -f "$VORN_REGISTRY"
folder=$work/data/
user=demo
password=demo-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
printf 'r%s:%s\n' "$user" "$password" > "$work/accounts"
chmod 600 "$work/accounts"

# The data folder, selected and fed from the QDX server ("Morva").
cat > "$VORN_REGISTRY" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4]
"MSPath"="$folder"

[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Sources\\0]
"Active"="True"
"Directory"="$folder"
"Source"="Morva"
REG

# The folder's catalogue: a handful of active items across several periods, with no
# data yet (load date 1 January 1970).
item() {  # name, period in seconds, period text
  printf 'Name;%s\nPeriod;%s\nActive;True\nSymbol;%s_%s\nLoadDate;25569\nReserved;\nPeriodStr;%s\nIsNew;False\nIsExpired;False\n\n' \
    "$1" "$2" "$1" "$3" "$3"
}
{
  echo
  item EURUSD 60 M1
  item EURUSD 900 M15
  item GBPUSD 300 M5
  item XAUUSD 3600 H1
  item DAX 86400 D1
  item BRENT -60 N1
} > "${folder}IMASTER"

# The reference server on a free loopback port, stopped however this script ends.
"$bin/qdxd" --listen 127.0.0.1 --port 0 --accounts "$work/accounts" --generate 1 --history 90 \
  --log "$work/qdxd.log" > "$work/qdxd.out" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$work/qdxd.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/qdxd.out")
[ -n "$port" ] || { echo "qdxd did not start; see $work/qdxd.log" >&2; exit 1; }
echo "qdxd listening on 127.0.0.1:$port (generated market, seed 1, 90 days)"

start=$(date +%s%N)
status=0
"$bin/vorn" --headless /u:r$user /p:$password /s:127.0.0.1:$port /g /x --start-now 2> "$work/vorn.log" || status=$?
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
