#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libssl-dev qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev xvfb ccache libzip-dev libsqlite3-dev sqlite3
          python3-dbfread dbus-daemon libglib2.0-bin iproute2 util-linux
          libcurl4-openssl-dev python3-pyftpdlib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing missing packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
