#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: a small sample program for a
# PIC16F877A, assembled with gputils, is programmed into a simulated ICD unit with icdprog,
# verified, and read back into a HEX file.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/blink.asm" <<'ASM'
; blink: toggles every pin of PORTB of a PIC16F877A, with a delay loop between the toggles.
        processor p16f877a
        __config 0x3F39                 ; XT oscillator, watchdog off, low-voltage programming off
count1  equ     0x20
count2  equ     0x21
        org     0
        goto    start
        org     0x10
start:  bsf     0x03, 5                 ; bank 1
        clrf    0x86                    ; TRISB: all outputs
        bcf     0x03, 5                 ; bank 0
        clrf    0x06                    ; PORTB
loop:   movlw   0xFF
        xorwf   0x06, f                 ; toggle PORTB
        call    delay
        goto    loop
delay:  decfsz  count1, f
        goto    delay
        decfsz  count2, f
        goto    delay
        return
        org     0x2100                  ; data EEPROM
        de      "blink", 0
        end
ASM
(cd "$work" && gpasm -q blink.asm -o blink.hex)

icdprog=$PWD/build/bin/icdprog
cd "$work"
echo "run.sh: icdprog --sim PIC16F877A program blink.hex verify blink.hex read readback.hex"
"$icdprog" --sim PIC16F877A program blink.hex verify blink.hex read readback.hex
echo "run.sh: read back from the chip (first records):"
head -n 4 readback.hex
echo "run.sh: the sample program was programmed and verified on the simulated PIC16F877A"
