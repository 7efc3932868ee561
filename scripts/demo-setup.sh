# Shared by the scripts that run the program against the reference server (sourced, not
# run): a fresh configuration and MetaStock data folder in a work folder, and qdxd on a
# free loopback port.

# demo_prepare WORK [EXTRA_SETTING_LINES]: exports VORN_HOME, VORN_REGISTRY and
# VORN_PRESENCE_DIR into WORK (an installation of its own, which a desktop copy of the
# program with the user's own settings does not keep from running), writes an account for qdxd (sets demo_user, demo_password) and a settings file with one
# data folder fed from the server (sets demo_folder). Extra lines go to the settings key.
demo_prepare() {
  local work=$1 extra=${2:-}
  mkdir -p "$work/data" "$work/home"
  export VORN_HOME=$work/home
  export VORN_REGISTRY=$work/registry.reg
  export VORN_PRESENCE_DIR=$work/home
  rm -f "$VORN_REGISTRY"
  demo_folder=$work/data/
  demo_user=demo
  demo_password=demo-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
  printf 'r%s:%s\n' "$demo_user" "$demo_password" > "$work/accounts"
  chmod 600 "$work/accounts"
  cat > "$VORN_REGISTRY" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4]
"MSPath"="$demo_folder"
$extra

[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4\\Sources\\0]
"Active"="True"
"Directory"="$demo_folder"
"Source"="Morva"
REG
}

# demo_item NAME SECONDS PERIOD_TEXT [True|False]: one block of a folder's "IMASTER", an
# item with no data yet (load date 1 January 1970).
demo_item() {
  printf 'Name;%s\nPeriod;%s\nActive;%s\nSymbol;%s_%s\nLoadDate;25569\nReserved;\nPeriodStr;%s\nIsNew;False\nIsExpired;False\n\n' \
    "$1" "$2" "${4:-True}" "$1" "$3" "$3"
}

# demo_catalogue [True|False]: the data folder's "IMASTER" with a handful of items across
# several periods, every one active but the monthly one, which takes the argument.
demo_catalogue() {
  {
    echo
    demo_item EURUSD 60 M1
    demo_item EURUSD 900 M15
    demo_item GBPUSD 300 M5
    demo_item XAUUSD 3600 H1
    demo_item DAX 86400 D1
    demo_item BRENT -60 N1 "${1:-True}"
  } > "${demo_folder}IMASTER"
}

# demo_start_qdxd BIN WORK: qdxd with the generated market (seed 1, 90 days) on a free
# loopback port; sets demo_port and demo_server_pid. The caller stops it.
demo_start_qdxd() {
  local bin=$1 work=$2
  "$bin/qdxd" --listen 127.0.0.1 --port 0 --accounts "$work/accounts" --generate 1 --history 90 \
    --log "$work/qdxd.log" > "$work/qdxd.out" &
  demo_server_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'listening on' "$work/qdxd.out" 2>/dev/null && break
    sleep 0.1
  done
  demo_port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/qdxd.out")
  [ -n "$demo_port" ] || { echo "qdxd did not start; see $work/qdxd.log" >&2; return 1; }
}
