#!/usr/bin/env bash
# Builds the libFuzzer targets of the HEX and COFF readers with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, makes a seed corpus with gputils, and runs each
# target for the given number of seconds (default 60). Any crash, leak, out-of-bounds access or
# time-out fails the script. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S fuzz -B "$build" -G Ninja
fi
cmake --build "$build" --parallel "$(nproc)"

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/hex" "$seeds/coff"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Real files from gputils: a mid-range and a PIC18 program, linked in the old COFF layout.
cat >"$work/p16.asm" <<'ASM'
        processor 16f877a
        include "p16f877a.inc"
        __config _HS_OSC & _WDT_OFF & _LVP_OFF
RST     code 0
        goto start
PROG    code
start:  movlw 0x55
        movwf PORTB
        goto start
EED     code 0x2100
        de 1,2,3,0xAA
        end
ASM
cat >"$work/p18.asm" <<'ASM'
        processor 18f452
        include "p18f452.inc"
        config OSC = HS, WDT = OFF, LVP = OFF
RST     code 0
        goto start
PROG    code
start:  movlw 0x55
        movwf PORTB, A
        bra start
FARCODE code 0x12000
        db 0x11, 0x22
EED     code 0xF00000
        de 1,2,3,0xAA
        end
ASM
for program in p16 p18; do
  (cd "$work" && gpasm -q -c -C "$program.asm" -o "$program.o" && gplink -q -c -o "$program.hex" "$program.o")
  cp "$work/$program.hex" "$seeds/hex/"
  cp "$work/$program.cof" "$seeds/coff/"
done
printf '; SWITCH_CODE_START = 0x1C00\r\n:10000000112233004455660077889900AABBCC00C2\r\n:0400000500000200F5\r\n:00000001FF\r\n;PIC24FJ64GA002' \
  >"$seeds/hex/wide.hex"
"$build/coff_seeds" "$seeds/coff"

status=0
for target in hex coff; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: ${target}_fuzzer for ${seconds}s"
  if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/${target}-" "$corpus" "$seeds/$target" \
      >"$build/${target}_fuzzer.log" 2>&1; then
    echo "fuzz: ${target}_fuzzer FAILED (see $build/${target}_fuzzer.log)"
    tail -n 40 "$build/${target}_fuzzer.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/${target}_fuzzer.log" || true
  fi
done
exit $status
