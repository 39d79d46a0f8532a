"""The Python package against simulated units (icdsim over a loopback RFC 2217 port), with
programs assembled by gpasm: the documented example end to end on a PIC16 and a PIC18, the
failure classes, callbacks that raise, the one session per process, the installed layout."""

from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
import sys
from pathlib import Path

import pytest

import tethra
from tethra import _errors

from conftest import Program

BUILD = Path(tethra._library.prefix())


@pytest.mark.parametrize("part", ["PIC16F877A", "PIC18F452"])
def test_the_example_programs_verifies_reads_erases_and_debugs(
    part: str, programs: dict[str, Program], tmp_path: Path
) -> None:
    program = programs[part]
    with tethra.open(simulate=part) as icd:
        assert icd.target_name() == part

        positions: list[int] = []
        texts: set[str] = set()

        def progress(percent: int, text: str) -> None:
            positions.append(percent)
            texts.add(text)

        icd.program(program.hex, progress=progress)
        assert positions and max(positions) == 100
        assert any(text.startswith("Write Data: ") for text in texts), texts
        assert icd.verify(program.hex) == []

        back = tmp_path / "back.hex"
        icd.read(back)
        assert ":00000001FF" in back.read_text().splitlines()
        assert icd.verify(back) == [], "the chip differs from what was read from it"

        icd.erase()
        differences = icd.verify(program.hex)
        assert differences, "an erased chip matched the program"
        with pytest.raises(tethra.VerifyError) as mismatch:
            icd.verify(program.hex, strict=True)
        assert mismatch.value.differences == differences

        icd.program(program.hex, debug=True)
        icd.reset()
        assert icd.step() == program.loop
        assert icd.run(until=program.twice, timeout=5.0) == program.twice
        counters = icd.read_ram(0x20, 4)
        assert counters[0] == 1 and counters[3] == 0, counters.hex()
        # A value in 0x21 sends the program down its other branch.
        icd.write_ram(0x21, b"\x01")
        assert icd.read_ram(0x21, 1) == b"\x01"
        assert icd.run(until=program.other, timeout=5.0) == program.other
        assert icd.read_ram(0x22, 2) == b"\x00\x01"
    assert icd.closed


def closed_port() -> int:
    """A loopback port that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def test_no_unit_and_a_second_open_are_refused(programs: dict[str, Program]) -> None:
    with pytest.raises(tethra.NoUnitError) as failure:
        tethra.open(port=f"rfc2217://127.0.0.1:{closed_port()}")
    assert failure.value.message, "no library message"

    icd = tethra.open(simulate="PIC16F877A")
    try:
        with pytest.raises(tethra.AlreadyOpenError):
            tethra.open(simulate="PIC18F452")
        assert icd.target_name() == "PIC16F877A", "the refused open disturbed the open unit"
    finally:
        icd.close()
    with pytest.raises(tethra.Error):
        icd.target_name()
    # The session is free again, after a failed open as after a closed one.
    with tethra.open(simulate="PIC18F452") as second:
        assert second.target_name() == "PIC18F452"


def test_a_usb_unit_is_reached_through_the_usb_library(monkeypatch: pytest.MonkeyPatch) -> None:
    # A simulated unit listed by the simulated D2XX library, chosen by its serial number.
    unit = subprocess.Popen(
        [str(BUILD / "bin/icdsim"), "model=Wren-40,chip=PIC18F452"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert unit.stdout is not None
        url = unit.stdout.readline().rsplit(" url ", 1)[1].strip()
        monkeypatch.setenv("TETHRA_D2XX_LIBRARY", str(BUILD / "lib/libftd2xx-sim.so"))
        devices = ["VYX Wren-40|SIM00001|0403:F9D0|busy", f"VYX Wren-40|SIM00002|0403:F9D0|{url}"]
        monkeypatch.setenv("TETHRA_SIM_USB", ";".join(devices))
        with tethra.open(usb="VYX Wren-40 #SIM00002") as icd:
            assert Path(icd.library.path).name == "libtethrau.so"
            assert icd.target_name() == "PIC18F452"
    finally:
        unit.terminate()
        unit.communicate()


def test_a_unit_without_a_target_raises_no_target(programs: dict[str, Program]) -> None:
    with tethra.open(simulate="model=Rook40") as icd:
        with pytest.raises(tethra.NoTargetError):
            icd.target_name()
        with pytest.raises(tethra.NoTargetError):
            icd.program(programs["PIC16F877A"].hex)


def test_files_the_library_cannot_use_raise_file_errors(
    programs: dict[str, Program], tmp_path: Path
) -> None:
    garbage = tmp_path / "garbage.hex"
    garbage.write_text(":10000000GARBAGE\n")
    unknown = tmp_path / "program.txt"
    shutil.copy(programs["PIC16F877A"].hex, unknown)
    cases = [
        ("missing file", lambda icd: icd.program(tmp_path / "missing.hex"), "cannot read"),
        ("folder", lambda icd: icd.verify(tmp_path), "it is a folder"),
        ("bad records", lambda icd: icd.program(garbage), "Bad file format or checksum"),
        ("unknown kind", lambda icd: icd.verify(unknown), "Unrecognized file format"),
        ("no such folder", lambda icd: icd.read(tmp_path / "none" / "back.hex"), "cannot write"),
    ]
    with tethra.open(simulate="PIC16F877A") as icd:
        for name, operation, text in cases:
            with pytest.raises(tethra.FileError) as failure:
                operation(icd)
            assert text in failure.value.message, name
        # None of them left the session unusable.
        icd.program(programs["PIC16F877A"].hex)


class Stop(Exception):
    pass


def test_a_progress_callback_that_raises_stops_the_operation(
    programs: dict[str, Program], tmp_path: Path
) -> None:
    program = programs["PIC18F452"]
    calls: list[int] = []

    def refuse(percent: int, text: str) -> None:
        calls.append(percent)
        raise Stop("enough")

    with tethra.open(simulate=program.part) as icd:
        with pytest.raises(Stop):
            icd.program(program.hex, progress=refuse)
        assert len(calls) == 1, "the library went on after the callback raised"
        assert icd.verify(program.hex) != [], "the cancelled download wrote the whole program"
        with pytest.raises(Stop):
            icd.read(tmp_path / "back.hex", progress=refuse)
        assert len(calls) == 2
        # The cancelled operations released the library: the next ones run in full.
        icd.program(program.hex)
        assert icd.verify(program.hex) == []


def test_an_idle_callback_that_raises_stops_a_run(programs: dict[str, Program]) -> None:
    program = programs["PIC16F877A"]
    armed = False

    def idle() -> None:
        if armed:
            raise KeyboardInterrupt

    with tethra.open(simulate=program.part, idle=idle) as icd:
        icd.program(program.hex, debug=True)
        icd.reset()
        armed = True
        with pytest.raises(KeyboardInterrupt):
            icd.run()  # no breakpoint: only the idle callback ends it
        armed = False
        # The target was stopped: it is halted inside the program and answers the debugger.
        inside = range(0, program.twice + 2)
        assert icd.step() in inside
        # A run that cannot reach its address ends at its time-out, stopped.
        with pytest.raises(tethra.RunTimeout) as timeout:
            icd.run(until=0x100, timeout=0.2)
        assert timeout.value.pc in inside
        assert icd.step() in inside


def test_every_error_class_is_an_error() -> None:
    for kind in (
        tethra.NoUnitError,
        tethra.NoTargetError,
        tethra.FileError,
        tethra.VerifyError,
        tethra.RunTimeout,
        tethra.AlreadyOpenError,
    ):
        assert issubclass(kind, tethra.Error)


def string_literals(source: str) -> set[str]:
    """The values of the C++ string literals of a source, adjacent ones joined."""
    source = re.sub(r"//[^\n]*|/\*.*?\*/|#include[^\n]*", "", source, flags=re.S)
    texts: set[str] = set()
    for run in re.finditer(r'"(?:[^"\\]|\\.)*"(?:\s*"(?:[^"\\]|\\.)*")*', source):
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"', run.group(0))
        texts.add("".join(bytes(part, "ascii").decode("unicode_escape") for part in parts))
    return texts


def test_the_texts_the_package_reads_are_the_drivers_verbatim() -> None:
    source = Path(os.environ["TETHRA_SOURCE_DIR"])
    umbrella = (source / "driver/link/texts.h").read_text()
    headers = [source / "driver/link/texts.h"]
    headers += [source / name for name in re.findall(r'#include "([^"]+)"', umbrella)]
    texts: set[str] = set()
    for header in headers:
        texts |= string_literals(header.read_text())
    copies = [*_errors.FILE_ERROR_TEXTS, *_errors.NO_ANSWER_TEXTS, _errors.NO_LINK_TEXT]
    assert [text for text in copies if text not in texts] == []


def test_an_installed_package_finds_its_libraries_beside_it(tmp_path: Path) -> None:
    # The installed layout, its files linked from the build tree: the package finds the library,
    # icdsim and the chip database from its own place, with nothing in the environment.
    prefix = tmp_path / "usr"
    package = prefix / "lib/python3/dist-packages/tethra"
    package.mkdir(parents=True)
    for file in Path(tethra.__file__).parent.glob("*.py"):
        if file.name != "_location.py":
            shutil.copy(file, package)
    shutil.copy(BUILD / "packaging/python/_location.py", package)
    (prefix / "bin").mkdir()
    (prefix / "bin/icdsim").symlink_to(BUILD / "bin/icdsim")
    (prefix / "lib/libtethra.so").symlink_to(BUILD / "lib/libtethra.so")
    (prefix / "share/tethra").mkdir(parents=True)
    (prefix / "share/tethra/devices4.dat").symlink_to(BUILD / "share/tethra/devices4.dat")
    (tmp_path / "home").mkdir()
    script = (
        "import tethra\n"
        "with tethra.open(simulate='PIC16F877A') as icd:\n"
        "    print(icd.library.path, icd.target_name())\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script],
        env={
            "PATH": "/usr/bin:/bin",
            "HOME": str(tmp_path / "home"),
            "PYTHONPATH": str(prefix / "lib/python3/dist-packages"),
        },
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [str(prefix / "lib/libtethra.so"), "PIC16F877A"]
