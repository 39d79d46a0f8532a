#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: a simulated ICD on a serial
# port and one on USB, each reached through its driver library, which prints the options it reports.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Unit 1 is a Rook40 on COM1 (port map), unit 2 a Wren-40 on USB (simulated D2XX library).
mkdir -p "$work/ports"
build/bin/icdsim --port-map "$work/ports" model=Rook40 model=Wren-40 >"$work/icdsim.txt" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/ports/com2" ] && break
  sleep 0.1
done
[ -s "$work/ports/com2" ] || { echo "run.sh: icdsim did not start" >&2; cat "$work/icdsim.txt" >&2; exit 1; }
cat "$work/icdsim.txt"

cat >"$work/quill.ini" <<INI
[ICD-SERIAL]
PORT=Com1
BAUD_RATE=115200
[ICD-USB]
PORT=VYX Wren-40 #RUN02
BAUD_RATE=250000
INI

export TETHRA_PORTS_DIR="$work/ports"
export TETHRA_D2XX_LIBRARY="$PWD/build/lib/libftd2xx-sim.so"
export TETHRA_SIM_USB="VYX Wren-40|RUN02|0403:F9D0|$(head -n1 "$work/ports/com2")"
export TETHRA_LOG_DIR="$work"
build/bin/hostcheck --connect "$work/quill.ini"
