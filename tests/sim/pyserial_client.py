#!/usr/bin/env python3
"""An independent RFC 2217 client (python3-serial) against a simulated unit: DTR reset, greeting,
a firmware-version request, a target device-ID read. Exit 0 when every answer is as expected."""
import sys

import serial


def frame(code, payload=b""):
    data = bytes([len(payload) + 1, code]) + payload
    checksum = 0
    for b in data:
        checksum ^= b
    return b"\x04" + data + bytes([checksum])


def read_packet(port):
    head = port.read(2)
    if len(head) != 2 or head[0] not in (3, 4):
        raise SystemExit("no packet: %r" % head)
    rest = port.read(head[1] + 1)
    checksum = head[1]
    for b in rest[:-1]:
        checksum ^= b
    if len(rest) != head[1] + 1 or checksum != rest[-1]:
        raise SystemExit("damaged packet: %r" % (head + rest))
    port.write(b"\x06")
    return rest[0], rest[1:-1]


def exchange(port, code, payload=b""):
    port.write(frame(code, payload))
    ack = port.read(1)
    if ack != b"\x06":
        raise SystemExit("no ACK for %02x: %r" % (code, ack))
    return read_packet(port)


def expect(what, got, wanted):
    if got != wanted:
        raise SystemExit("%s: got %r, wanted %r" % (what, got, wanted))


def main(url):
    port = serial.serial_for_url(url, baudrate=19200, timeout=5)
    port.dtr = False
    port.reset_input_buffer()
    port.dtr = True
    expect("greeting", read_packet(port), (0x90, b"\x03\x21\x00"))
    expect("version", exchange(port, 0x10), (0x90, b"\x03\x21\x00"))
    expect("voltage on", exchange(port, 0x40, b"\x00"), (0x07, b""))
    expect("access mode", exchange(port, 0x41, bytes([17])), (0x07, b""))
    expect("device ID", exchange(port, 0x44, b"\x06\x20\x00\x02"), (0xC4, b"\x06\x20\x00\x23\x0e"))
    port.close()
    print("pyserial client: ok")


if __name__ == "__main__":
    main(sys.argv[1])
