"""A simulated ICD unit served by icdsim in a child process, as a network serial port."""

from __future__ import annotations

import subprocess
from pathlib import Path

from ._errors import Error
from ._library import program

__all__ = ["SimulatedUnit", "unit_spec"]


def unit_spec(simulate: str) -> str:
    """icdsim's unit text: a part name becomes a Rook40 unit with that part on its cable; a text
    of key=value pairs ("model=Rook40,chip=PIC18F452,vdd=3.3") is passed to icdsim as it is."""
    if "=" in simulate:
        return simulate
    return f"model=Rook40,chip={simulate}"


class SimulatedUnit:
    """One unit of icdsim, listening on a loopback port until stop() is called."""

    def __init__(self, simulate: str, ports: Path) -> None:
        command = [str(program("icdsim")), "--port-map", str(ports), unit_spec(simulate)]
        # Its messages go to a file, which no amount of them can block.
        errors = ports.parent / "icdsim.err"
        try:
            with open(errors, "w", encoding="utf-8") as stderr:
                self._process = subprocess.Popen(
                    command,
                    stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE,
                    stderr=stderr,
                    text=True,
                )
        except OSError as error:
            raise Error(f"cannot start the simulated unit: {command[0]}: {error}") from error
        assert self._process.stdout is not None
        # icdsim prints one line per unit once it listens, or fails with a message.
        line = self._process.stdout.readline()
        if not line.startswith("unit 1:") or " url " not in line:
            self.stop()
            reason = errors.read_text(encoding="utf-8", errors="replace").strip()
            raise Error(
                f"cannot start the simulated unit {simulate!r}: "
                + (reason or "it ended without serving the unit")
            )
        self.url = line.rsplit(" url ", 1)[1].strip()

    def stop(self) -> None:
        """Ends icdsim and waits for it."""
        if self._process.poll() is None:
            self._process.terminate()
        self._process.communicate()
