#!/usr/bin/env python3
"""Draws ICDSignals.bmp: the signals a good ICD puts on the target's pins while it reads the
device ID over and over (the diagnostics' signal check), for the user to compare with an
oscilloscope. MCLR held at the programming voltage; B6 the clock: a 6-pulse command, then the 16
pulses of the read; B7 the data: the command's bits, then the word the chip sends (a start bit,
14 bits, a stop bit), least significant first. Written as a 24-bit BMP.
Usage: icdsignals.py OUTPUT.bmp"""
import struct
import sys

WIDTH, HEIGHT = 640, 300
BACK, GRID, TRACE, TEXT = (255, 255, 255), (225, 225, 225), (0, 90, 200), (0, 0, 0)

# A 5x7 font of the characters the labels use, rows top down, bit 4 the left column.
FONT = {
    " ": [0, 0, 0, 0, 0, 0, 0],
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14],
    "3": [30, 1, 1, 14, 1, 1, 30], "6": [6, 8, 16, 30, 17, 17, 14],
    "7": [31, 1, 2, 4, 8, 8, 8], "V": [17, 17, 17, 17, 17, 10, 4],
    "A": [14, 17, 17, 31, 17, 17, 17], "B": [30, 17, 17, 30, 17, 17, 30],
    "C": [14, 17, 16, 16, 16, 17, 14], "D": [28, 18, 17, 17, 17, 18, 28],
    "E": [31, 16, 16, 30, 16, 16, 31], "G": [14, 17, 16, 23, 17, 17, 15],
    "I": [14, 4, 4, 4, 4, 4, 14], "K": [17, 18, 20, 24, 20, 18, 17],
    "L": [16, 16, 16, 16, 16, 16, 31], "M": [17, 27, 21, 21, 17, 17, 17],
    "N": [17, 25, 21, 19, 17, 17, 17], "O": [14, 17, 17, 17, 17, 17, 14],
    "P": [30, 17, 17, 30, 16, 16, 16], "R": [30, 17, 17, 30, 20, 18, 17],
    "S": [15, 16, 16, 14, 1, 1, 30], "T": [31, 4, 4, 4, 4, 4, 4],
    "W": [17, 17, 17, 21, 21, 21, 10], "(": [2, 4, 8, 8, 8, 4, 2], ")": [8, 4, 2, 2, 2, 4, 8],
    ",": [0, 0, 0, 0, 12, 4, 8], "-": [0, 0, 0, 14, 0, 0, 0],
}

pixels = [[BACK] * WIDTH for _ in range(HEIGHT)]


def dot(x, y, colour, size=1):
    for dy in range(size):
        for dx in range(size):
            if 0 <= x + dx < WIDTH and 0 <= y + dy < HEIGHT:
                pixels[y + dy][x + dx] = colour


def line(x0, y0, x1, y1, colour, size=2):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        dot(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps, colour, size)


def text(x, y, words, scale=2):
    for ch in words.upper():
        for row, bits in enumerate(FONT[ch]):
            for col in range(5):
                if bits & (16 >> col):
                    dot(x + col * scale, y + row * scale, TEXT, scale)
        x += 6 * scale


def trace(y, levels, x0, step):
    """levels: one 0/1 per half step; a high level is 30 pixels above y."""
    x, previous = x0, levels[0]
    for level in levels:
        if level != previous:
            line(x, y - 30 * previous, x, y - 30 * level, TRACE)
        line(x, y - 30 * level, x + step, y - 30 * level, TRACE)
        x += step
        previous = level


command = [0, 0, 1, 0, 0, 0]  # "read data from program memory", least significant bit first
word = 0x0E20 << 1  # a device ID between its start and stop bits
data = [(word >> i) & 1 for i in range(16)]
clock, levels = [], []
for bit in command:
    clock += [1, 0]
    levels += [bit, bit]
clock += [0, 0, 0]  # the pause between command and data
levels += [0, 0, 0]
for bit in data:
    clock += [1, 0]
    levels += [bit, bit]
clock += [0, 0]
levels += [0, 0]
mclr = [1] * len(clock)

x0, step = 150, (WIDTH - 170) // len(clock)
for gx in range(x0, x0 + step * len(clock) + 1, step * 2):
    line(gx, 60, gx, HEIGHT - 40, GRID, 1)
text(10, 12, "ICD SIGNALS - DEVICE ID READ")
text(10, 80, "MCLR (13V)")
trace(110, mclr, x0, step)
text(10, 160, "B6 CLOCK")
trace(190, clock, x0, step)
text(10, 240, "B7 DATA")
trace(270, levels, x0, step)

row_size = (WIDTH * 3 + 3) & ~3
body = b"".join(
    bytes(c for p in pixels[y] for c in (p[2], p[1], p[0])) + b"\0" * (row_size - WIDTH * 3)
    for y in range(HEIGHT - 1, -1, -1))
header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(body), 2835, 2835, 0, 0)
with open(sys.argv[1], "wb") as out:
    out.write(header + info + body)
