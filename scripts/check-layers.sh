#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers build bottom-up
# (platform, common, driver/link, driver/targets, driver/interface); the simulator never includes
# driver code, and hosts reach the driver only through the exported header and the binding unit.
# The include path is the source root, so the compiler alone would accept a wrong-way include.
# Usage: scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder: the folders (and files) its quoted includes may name.
rules=(
  "platform:platform/"
  "common:platform/ common/"
  "driver/link:platform/ common/ driver/link/ tethra.h"
  "driver/targets:platform/ common/ driver/link/ driver/targets/ tethra.h"
  "driver/interface:platform/ common/ driver/link/ driver/targets/ driver/interface/ tethra.h"
  "sim:platform/ common/ sim/"
  # probectl, like icdprog, can serve a simulated unit itself (--sim).
  "control:platform/ common/ control/ sim/ tethra.h"
  "tools:platform/ common/ control/ sim/ tools/ tethra.h"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  read -r -a allowed <<<"${rule#*:}"
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    [[ $text =~ \"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    # A header beside the including file is named without a folder.
    [[ $header != */* && -f "${file%/*}/$header" ]] && continue
    ok=0
    for prefix in "${allowed[@]}"; do
      if [[ $header == "$prefix"* ]]; then
        ok=1
        break
      fi
    done
    if [ "$ok" -eq 0 ]; then
      echo "$file:$line: wrong-way include of \"$header\" (layer $folder may include: ${allowed[*]})" >&2
      status=1
    fi
  done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$folder" || true)
done
exit "$status"
