#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs and runs it: a small sample program for a
# PIC16F877A and one for a PIC18F452, assembled with gputils, are programmed into simulated ICD
# units with icdprog, verified, and read back into HEX files.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# Only the libraries, icdprog, the simulator and the chip database: ./test.sh builds the rest.
scripts/build.sh build --target icdprog --target icdsim --target chipdb --target chip_database \
  --target calibration_programs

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

cat >"$work/count18.asm" <<'ASM'
; count18: counts up on PORTB of a PIC18F452, with the count's start kept in data EEPROM.
        processor p18f452
        config  OSC = HS, WDT = OFF, LVP = OFF
        org     0
        goto    start
        org     0x20
start:  clrf    0xF93, A                ; TRISB: all outputs
        clrf    0xF8A, A                ; LATB
loop:   incf    0xF8A, f, A             ; count on PORTB
        bra     loop
        org     0xF00000                ; data EEPROM
        de      "count", 0
        end
ASM
(cd "$work" && gpasm -q count18.asm -o count18.hex)

icdprog=$PWD/build/bin/icdprog
cd "$work"
echo "run.sh: icdprog --sim PIC16F877A program blink.hex verify blink.hex read readback.hex"
"$icdprog" --sim PIC16F877A program blink.hex verify blink.hex read readback.hex
echo "run.sh: read back from the chip (first records):"
head -n 4 readback.hex
echo "run.sh: the sample program was programmed and verified on the simulated PIC16F877A"
echo "run.sh: icdprog --sim PIC18F452 program count18.hex verify count18.hex read readback18.hex"
"$icdprog" --sim PIC18F452 program count18.hex verify count18.hex read readback18.hex
echo "run.sh: read back from the chip (first records):"
head -n 4 readback18.hex
echo "run.sh: the PIC18 sample program was programmed and verified on the simulated PIC18F452"
echo
echo "run.sh: next: the control program on a simulated unit, build/bin/probectl --sim PIC16F877A"
echo "run.sh: (scripts/build.sh build --target probectl builds it); your own chip on a real unit: the"
echo "run.sh: README's sections \"Serial ports and USB units\" and \"icdprog\"; every test: ./test.sh"
