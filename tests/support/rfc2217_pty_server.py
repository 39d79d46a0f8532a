"""Serves one serial device over RFC 2217 with pyserial's own server side (PortManager).

Usage: rfc2217_pty_server.py DEVICE

Listens on a free loop-back port and prints "PORT <n>". A pseudo-terminal has no modem-control
lines, so the device's DTR, RTS and break are recorded instead of driven: each change is printed
as "DTR 1", "RTS 0", "BREAK 1"; rate changes as "BAUD <n>", purges as "PURGE-IN"/"PURGE-OUT".
A line "CTS 1" or "CTS 0" on standard input sets the CTS input the clients are told about.
"""

import socket
import sys
import threading

import serial
import serial.rfc2217


def emit(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class RecordingSerial(serial.Serial):
    cts_state = False

    def _update_dtr_state(self):
        emit("DTR %d" % int(self._dtr_state))

    def _update_rts_state(self):
        emit("RTS %d" % int(self._rts_state))

    def _update_break_state(self):
        emit("BREAK %d" % int(self._break_state))

    def _reconfigure_port(self, force_update=False):
        super()._reconfigure_port(force_update)
        emit("BAUD %d" % self._baudrate)

    def reset_input_buffer(self):
        super().reset_input_buffer()
        emit("PURGE-IN")

    def reset_output_buffer(self):
        super().reset_output_buffer()
        emit("PURGE-OUT")

    @property
    def cts(self):
        return RecordingSerial.cts_state

    @property
    def dsr(self):
        return False

    @property
    def ri(self):
        return False

    @property
    def cd(self):
        return False


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve(device, listener):
    port = RecordingSerial(device, baudrate=9600, timeout=0.05)
    managers = []

    def watch_stdin():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "CTS":
                RecordingSerial.cts_state = words[1] == "1"
                for manager in list(managers):
                    manager.check_modem_lines()

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(sock)
        manager = serial.rfc2217.PortManager(port, connection)
        managers.append(manager)
        alive = [True]

        def device_to_network():
            while alive[0]:
                data = port.read(65536)
                if data:
                    try:
                        connection.write(b"".join(manager.escape(data)))
                    except OSError:
                        break

        reader = threading.Thread(target=device_to_network, daemon=True)
        reader.start()
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                port.write(b"".join(manager.filter(data)))
        except OSError:
            pass
        alive[0] = False
        reader.join()
        managers.remove(manager)
        sock.close()
        emit("CLOSED")


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    emit("PORT %d" % listener.getsockname()[1])
    serve(sys.argv[1], listener)


if __name__ == "__main__":
    main()
