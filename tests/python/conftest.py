"""Fixtures of the Python package's tests: programs assembled by gpasm at test time."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import NamedTuple

import pytest


class Program(NamedTuple):
    """A gpasm-built program to debug and the addresses the tests rely on."""

    part: str
    hex: Path
    loop: int  # the first address after the one-time clear
    twice: int  # the subroutine that counts in 0x23
    other: int  # the branch taken once 0x21 is not 0


# It counts in 0x20, calls a subroutine at "twice" that counts in 0x23, and takes the branch at
# "other" (counting in 0x22) once 0x21 is not 0.
PIC16_SOURCE = """
        processor 16f877a
        include <p16f877a.inc>
        __config _HS_OSC & _WDT_OFF & _LVP_OFF & _DEBUG_ON
        org 0
        clrf    0x20
loop    incf    0x20, f
        call    twice
        movf    0x21, w
        btfsc   STATUS, Z
        goto    loop
        goto    other
other   incf    0x22, f
        goto    loop
twice   incf    0x23, f
        return
        end
"""

# The same on a PIC18, with byte addresses: loop 0x02, the branch 0x0C, the subroutine 0x10.
PIC18_SOURCE = """
        processor 18f452
        include <p18f452.inc>
        config OSC = HS, WDT = OFF, LVP = OFF, DEBUG = ON
        org 0
        clrf    0x20
loop    incf    0x20, f
        rcall   twice
        movf    0x21, w
        bz      loop
        bra     other
other   incf    0x22, f
        bra     loop
twice   incf    0x23, f
        return
        end
"""


def assemble(folder: Path, name: str, source: str) -> Path:
    """gpasm's HEX file of the source."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{name}.asm").write_text(source, encoding="ascii")
    result = subprocess.run(
        ["gpasm", "-q", "-o", f"{name}.hex", f"{name}.asm"],
        cwd=folder,
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return folder / f"{name}.hex"


@pytest.fixture(scope="session")
def programs(tmp_path_factory: pytest.TempPathFactory) -> dict[str, Program]:
    folder = tmp_path_factory.mktemp("programs")
    return {
        "PIC16F877A": Program(
            "PIC16F877A", assemble(folder, "counter16", PIC16_SOURCE), 0x01, 0x09, 0x07
        ),
        "PIC18F452": Program(
            "PIC18F452", assemble(folder, "counter18", PIC18_SOURCE), 0x02, 0x10, 0x0C
        ),
    }
