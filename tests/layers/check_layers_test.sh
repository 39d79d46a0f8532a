#!/usr/bin/env bash
# The layer check against small source trees: a downward include passes, an upward one (a link
# unit naming an interface header, the simulator naming a driver header) fails and names the file.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/driver/link" "$work/src/driver/interface" "$work/src/sim/core"
  printf '#pragma once\n' >"$work/src/driver/interface/session.h"
  printf '#pragma once\n' >"$work/src/driver/link/icdlink.h"
  printf '#include "driver/link/icdlink.h"\n#include <string>\n' >"$work/src/driver/interface/session.cpp"
}

tree
"$check" "$work/src" || { echo "a downward include was refused"; exit 1; }

for wrong in "driver/link/vyxll.cpp:driver/interface/session.h" "sim/core/unit.cpp:driver/link/icdlink.h"; do
  tree
  file=${wrong%%:*}
  printf '#include "%s"\n' "${wrong#*:}" >"$work/src/$file"
  if out=$("$check" "$work/src" 2>&1); then
    echo "a wrong-way include in $file was accepted"
    exit 1
  fi
  grep -q "$file:1: wrong-way include" <<<"$out" || { echo "unexpected report: $out"; exit 1; }
done
echo "layer check: downward accepted, upward refused"
