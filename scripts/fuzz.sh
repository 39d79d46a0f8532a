#!/usr/bin/env bash
# Builds the libFuzzer targets of every reader of outside input with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/: HEX and COFF files, the network serial port's
# Telnet stream, the link's packets and replies, the chip database, settings files, the port map,
# the communication log's decoder, icdprog's command line, the HEX comment directives with the
# firmware descriptions, and the firmware archives. Makes a small seed corpus for each (with
# gputils and the seed generators), builds every target and runs each for the given number of
# seconds (default 20), or only the targets named after the seconds. Any crash, leak,
# out-of-bounds access or time-out fails the script.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]   (TARGET: hex, coff, ..., hexcomment, fwarchive)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
all_targets=(hex coff telnet link chipdb ini portmap logdecoder cmdline hexcomment fwarchive)
targets=("${all_targets[@]}")
if [ $# -gt 1 ]; then
  targets=("${@:2}")
fi
build=build-fuzz

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S fuzz -B "$build" -G Ninja "${launcher[@]}"
fi
cmake --build "$build" --parallel "$(nproc)"

seeds=$build/seeds
rm -rf "$seeds"
for target in "${all_targets[@]}"; do
  mkdir -p "$seeds/$target"
done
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
"$build/chip_seeds" "$seeds/chipdb"

# A network serial peer: the first byte sets how the stream is cut into reads. Negotiation, a
# doubled IAC in data, the answer to SET-BAUDRATE, a NOP, a subnegotiation broken off by a DO.
printf '\x03\xff\xfb\x00\xff\xfd\x2c\x04\x01\xff\xffAB\xff\xfa\x2c\x65\x00\x01\xc2\x00\xff\xf0\xff\xf1' \
  >"$seeds/telnet/negotiation"
printf '\x07\xff\xfa\x2c\x6a\x0f\xff\xfd\x03data\xff\xfa\x2c\x6c\xff\xff\x01\xff\xf0' \
  >"$seeds/telnet/broken-subnegotiation"

# A unit's side of the link: the command's number (link_fuzzer.cpp; 0x80 added: after the
# greeting), then segments of what the unit sends (a length byte, then the bytes). Frames: 04, length, code, payload, XOR checksum.
python3 - "$seeds/link" <<'PY'
import sys
def frame(code, payload=b""):
    body = bytes([len(payload) + 1, code]) + payload
    checksum = 0
    for b in body:
        checksum ^= b
    return b"\x04" + body + bytes([checksum])
def seed(name, command, *segments):
    data = bytes([command]) + b"".join(bytes([len(s)]) + s for s in segments)
    open(sys.argv[1] + "/" + name, "wb").write(data)
ack = b"\x06"
seed("greeting", 0, frame(0x90))
seed("bootloader-greeting", 0, frame(0xE4, b"\x01\x02\x03"), ack, frame(0x90))
seed("damaged-greeting", 0, b"\x04\x01\x90\x00", frame(0x90))
seed("version", 6, b"", ack, frame(0x90, b"\x01\x05\x00"))
seed("version-after-nak", 6, b"", b"\x05", ack, frame(0x90, b"\x02\x10"))
seed("rom", 18, b"", ack, frame(0xC4, b"\x00\x01\x00" + bytes(range(16))))
seed("eeprom", 19, b"", ack, frame(0xE2, b"\x10\x00" + bytes(8)))
seed("halt", 23, b"", ack, frame(0xD0, b"\x00\x34\x12\x00"))
seed("stack", 30, b"", ack, frame(0xE6, b"\x00\x00\x08" + bytes(8)))
seed("wrong-mode", 9, b"", ack, frame(0xFF))
seed("poll-user-stream", 4, b"\x08\x02\x08\x41")
seed("mc-version", 34, b"", b"\x12\x34")
seed("greeting-then-rom", 0x80 | 18, frame(0x90), b"", ack, frame(0xC4, b"\x00\x01\x00" + bytes(16)))
PY

# Byte groups of the log: a request, a reply, a bad checksum, user-stream data.
printf '\x04\x05\x44\x00\x01\x00\x10\x50' >"$seeds/logdecoder/request"
printf '\x04\x04\x90\x01\x05\x00\x90' >"$seeds/logdecoder/reply"
printf '\x04\x02\x11\x05\x00' >"$seeds/logdecoder/bad-checksum"
printf '\x08\x02\x08\x41' >"$seeds/logdecoder/user-stream"

printf '[Settings]\nPort=COM1\nBaud = 0x1C200\r\nFast=True\n; a comment\n\n[Other]\nsize=$10\n' \
  >"$seeds/ini/settings.ini"
printf '# no sections\nkey=value\n[ Spaced ]\n  Key  =  -12  \n[spaced]\nkey=0\n' >"$seeds/ini/odd.ini"

# Port-map entries: a file with a URL (its first byte is even), a symbolic link (odd first byte,
# then the target).
printf 'rfc2217://127.0.0.1:4000\r\nsecond line\n' >"$seeds/portmap/url"
printf 'rfc2217://[::1]:2217/\n' >"$seeds/portmap/v6-url"
printf '\x01/dev/ttyUSB0' >"$seeds/portmap/link"

# icdprog's arguments, separated by NULs.
printf -- '--sim\0PIC16F877A\0program\0a.hex\0verify\0a.hex\0read\0b.hex' >"$seeds/cmdline/sim"
printf -- '--port=rfc2217://h:1\0--baud\0115200\0--burn\0program,config\0erase\0eeprom\0id' \
  >"$seeds/cmdline/port"
printf -- '--usb\0VYX Wren#W1\0--erase-mode\0written\0-q\0--json\0blank-check\0vdd' \
  >"$seeds/cmdline/usb"

# HEX comment heads: a message and a settings block, serial-number directives of each source,
# firmware settings blocks with revision lists.
printf ';Check the board first;\r\n;second line\r\n;$\r\n; ERASEMODE = LIMITED\r\n; BURNMODE = NOEEPROM\r\n; CPUWARN = false\r\n;BURNTIME 0x10,0x13 BINARY NEXT="0x1234" PROMPT="Serial" LOG=burn.log\r\n:00000001FF\r\n;PIC16F877A\r\n' \
  >"$seeds/hexcomment/directives.hex"
printf ';$\n;BURNTIME 0x2100,0x2107 STRING EEPROM NEXT="A17"\n;SSUNICODE\n;BURNTIME 0x20,0x27 UNICODESTR NEXTFILE=counter.txt\n:00000001FF\n' \
  >"$seeds/hexcomment/eeprom-string.hex"
printf ';$\n; FIRMWARE_MAJOR = 0x3\n; FIRMWARE_MINOR = 0x21\n; FIRMWARE_TYPES = 60,63,A0,A3\n; TARGET_TYPES = 1,2\n:020000040000FA\n:00000001FF\n;PIC18F452\n' \
  >"$seeds/hexcomment/firmware.hex"

# Firmware archives: entries of firmware and a version text, stored and deflated; one archive
# with an entry whose name leaves its folder.
python3 - "$seeds/fwarchive" <<'PY'
import sys, zipfile
firmware = ";$\n; FIRMWARE_MAJOR = 3\n; FIRMWARE_MINOR = 30\n; FIRMWARE_TYPES = A0\n; TARGET_TYPES = 2\n:00000001FF\n"
def archive(name, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(sys.argv[1] + "/" + name, "w", method) as z:
        for entry, text in entries:
            z.writestr(entry, text)
archive("set.fw", [("ver.txt", "3.30"), ("r40.HEX", firmware), ("p16.hex", firmware.replace("2\n:", "1\n:"))])
archive("stored.fw", [("tethra40.hex", firmware), ("readme.txt", "notes")], zipfile.ZIP_STORED)
archive("unsafe.fw", [("../p16.hex", firmware)])
PY

# One target: its corpus grows in build-fuzz/corpus/TARGET; its output goes to its log.
run_target() {
  local target=$1
  local corpus=$build/corpus/$target
  mkdir -p "$corpus"
  # A chip database is made of 4096-byte records: give its inputs room for a few.
  local max_len=()
  [ "$target" = chipdb ] && max_len=(-max_len=20480)
  if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${max_len[@]}" \
      -print_final_stats=1 -artifact_prefix="$build/${target}-" "$corpus" "$seeds/$target" \
      >"$build/${target}_fuzzer.log" 2>&1; then
    echo "fuzz: ${target}_fuzzer FAILED (see $build/${target}_fuzzer.log)"
    tail -n 40 "$build/${target}_fuzzer.log"
    return 1
  fi
  echo "fuzz: ${target}_fuzzer ran ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$build/${target}_fuzzer.log" || true)"
}

# The targets run side by side, one per core: each is single-threaded.
parallel=$(nproc)
failed=$(mktemp -d)
trap 'rm -rf "$work" "$failed"' EXIT
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  echo "fuzz: ${target}_fuzzer for ${seconds}s"
  (run_target "$target" || touch "$failed/$target") &
done
wait
status=0
if [ -n "$(ls -A "$failed")" ]; then
  echo "fuzz: failed: $(ls "$failed" | tr '\n' ' ')"
  status=1
fi
exit $status
