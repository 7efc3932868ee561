#!/usr/bin/env bash
# Checks that includes point down the layers only: each folder below may include the
# folders listed after it and nothing else of the project. Programs (main.cpp) sit on
# top and may include any library. Prints every include that climbs; exits 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."

plain="kiv common"
declare -A allowed=(
  # plain libraries
  [kiv]="kiv"
  [common]="$plain"
  [qdx/wire]="$plain qdx/wire"
  [metastock]="$plain platform metastock"
  [distribution/wire]="distribution/wire"
  [news/dbf]="$plain platform metastock news/dbf"
  [distribution/exports]="$plain metastock distribution/exports"
  [devicelink/wire]="$plain devicelink/wire"
  # platform
  [platform]="$plain platform"
  [settings]="$plain platform settings"
  # components
  [qdx/session]="$plain platform settings qdx/wire qdx/session"
  [catalogue]="$plain platform settings qdx/wire qdx/session catalogue"
  [metastock/writer]="$plain platform metastock metastock/writer"
  [distribution]="$plain platform distribution/wire distribution"
  [news]="$plain platform settings qdx/wire qdx/session metastock news/dbf news"
  [quotes]="$plain platform settings qdx/wire qdx/session catalogue metastock metastock/writer distribution/wire distribution quotes"
  [app]="$plain platform settings qdx/wire qdx/session catalogue metastock metastock/writer distribution/wire distribution news/dbf news quotes quotes/dbus history/archive history distribution/exports devicelink/wire devicelink update app"
  [history/archive]="$plain history/archive"
  [history]="$plain platform history/archive history"
  [devicelink]="$plain platform settings devicelink/wire devicelink"
  [update]="$plain platform settings update"
  # windows
  [platform/widgets]="$plain platform platform/widgets"
  [qdx/windows]="$plain platform platform/widgets settings qdx/wire qdx/session qdx/windows"
  [catalogue/windows]="$plain platform platform/widgets settings qdx/wire qdx/session qdx/windows catalogue catalogue/windows"
  [quotes/dbus]="quotes/dbus"
  [update/windows]="$plain platform platform/widgets settings update update/windows"
  [quotes/windows]="$plain platform platform/widgets settings qdx/wire qdx/session catalogue metastock metastock/writer distribution/wire distribution quotes quotes/windows"
  [news/windows]="$plain platform platform/widgets settings qdx/wire qdx/session metastock news/dbf news news/windows"
  [app/windows]="$plain platform platform/widgets settings qdx/wire qdx/session qdx/windows catalogue catalogue/windows metastock metastock/writer distribution/wire distribution news/dbf news news/windows quotes quotes/dbus quotes/windows history/archive history distribution/exports devicelink/wire devicelink update update/windows app app/windows"
  # tools
  [tools/mstool]="$plain platform settings metastock metastock/writer catalogue"
  [tools/qdxd]="$plain qdx/wire history/archive"
  [tools/dbcclient]="distribution/wire"
  [tools/devsim]="$plain"
)

faults=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    [ "$(basename "$file")" = main.cpp ] && continue
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%\"*}
      case "$included" in */*) ;; *) continue ;; esac  # a header beside the file
      dir=${included%/*}
      ok=0
      for a in ${allowed[$folder]}; do [ "$dir" = "$a" ] && ok=1; done
      if [ $ok -eq 0 ]; then
        echo "$file includes $included: $folder may use only ${allowed[$folder]}"
        faults=1
      fi
    done < <(grep -h '^#include "' "$file" || true)
  done
done
# Every source folder must be known here, so a new one cannot slip past.
while IFS= read -r folder; do
  folder=${folder#./}
  [ -n "${allowed[$folder]+x}" ] || { echo "$folder: no layer rule in scripts/check-layers.sh"; faults=1; }
done < <(find kiv common platform settings qdx catalogue metastock distribution news quotes history devicelink update app tools -name '*.cpp' -printf '%h\n' | sort -u)
[ $faults -eq 0 ] && echo "Layers: every include points down."
exit $faults
