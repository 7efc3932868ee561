#!/usr/bin/env bash
# Makes the release the self-update installs: a release build, then "vorn.tar.gz" holding
# one folder "vorn-<version>" with bin/ (vorn, mstool, qdxd) and README.md, its detached
# signature "vorn.tar.gz.sig" (Ed25519, made with the release key's private half) and the
# version file "vorn.inf". Put the three files in the LAN folder or on the FTP site.
#
#   bash scripts/make-release.sh PRIVATE_KEY.pem [OUTPUT_FOLDER]
#
# The private key never belongs in the source tree; the program carries the public half
# (update/release_key.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
key=${1:?usage: make-release.sh PRIVATE_KEY.pem [OUTPUT_FOLDER]}
out=${2:-release}
version=$(sed -n 's/^project(Vorn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
# The program shows a.b.d of a.b.c.d (a.b.c as it is); the version file holds the same.
IFS=. read -r a b c d <<<"$version"
shown="$a.${b:-0}.${d:-${c:-0}}"

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build-release -j2 --target vorn mstool qdxd

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
release="$staging/vorn-$shown"
mkdir -p "$release/bin"
cp build-release/bin/vorn build-release/bin/mstool build-release/bin/qdxd "$release/bin/"
cp README.md "$release/"
mkdir -p "$out"
tar -czf "$out/vorn.tar.gz" -C "$staging" "vorn-$shown"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$out/vorn.tar.gz" -out "$out/vorn.tar.gz.sig"
echo "$shown" >"$out/vorn.inf"
echo "Release $shown in $out/: vorn.tar.gz, vorn.tar.gz.sig, vorn.inf"
