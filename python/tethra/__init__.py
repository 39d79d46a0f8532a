"""Program and debug PIC microcontrollers through a tethra in-circuit debugger (ICD).

The package drives the ICD through the driver library (libtethra.so for units on a serial or
network serial port, libtethrau.so for USB units), loaded with ctypes: no compiled extension.

    import tethra
    with tethra.open(simulate="PIC16F877A") as icd:
        print(icd.target_name())
        icd.program("blink.hex", progress=lambda percent, text: print(percent, text))
        differences = icd.verify("blink.hex")   # [] when the chip matches
        icd.read("back.hex")

A unit is reached with exactly one of ``simulate=PART`` (a simulated unit started for the
session), ``serial=N`` (COM port N of the port map), ``port="rfc2217://HOST:PORT"`` or a device
path, and ``usb="DESCRIPTION#SERIAL"``. Failures raise ``tethra.Error`` or one of its subclasses
(``NoUnitError``, ``NoTargetError``, ``FileError``, ``VerifyError``, ``RunTimeout``,
``AlreadyOpenError``), carrying the library's message. The library keeps one session per process,
so one unit is open at a time. Callbacks (progress, idle) are plain Python callables; one that
raises stops the operation, and its exception reaches the caller of the operation.
"""

from __future__ import annotations

import atexit
import ctypes
import os
import stat
import tempfile
import threading
import time
from pathlib import Path
from types import TracebackType
from typing import Any, Callable, Literal, Optional, Union

from . import _library
from ._errors import (
    FILE_WARNING_TEXTS,
    AlreadyOpenError,
    Error,
    FileError,
    NoTargetError,
    NoUnitError,
    RunTimeout,
    VerifyError,
    classify,
    plain_lines,
)
from ._library import (
    IDLE_CALLBACK,
    MAX_OPTIONS,
    PROGRESS_CALLBACK,
    SHORT_TEXT,
    TARGET_ERROR_CALLBACK,
    WARNING_CALLBACK,
    Library,
    from_short_text,
    short_text,
)
from ._simulator import SimulatedUnit

__all__ = [
    "open",
    "Icd",
    "Progress",
    "Error",
    "NoUnitError",
    "NoTargetError",
    "FileError",
    "VerifyError",
    "RunTimeout",
    "AlreadyOpenError",
]

__version__ = "0.1.0"

# The exceptions are the package's own: shown as tethra.Error and so on.
for _kind in (Error, NoUnitError, NoTargetError, FileError, VerifyError, RunTimeout):
    _kind.__module__ = __name__
AlreadyOpenError.__module__ = __name__
del _kind

Progress = Callable[[int, str], object]
"""A progress callback: called with the position (usually 0-100) and the step's text."""

PathLike = Union[str, "os.PathLike[str]"]

_MSG_CAPACITY = 255
# Erase kinds of the library.
_ERASE_KINDS = {"program": 0, "eeprom": 1, "all": 2}

# The process-wide session: the library keeps one, so the package does too.
_guard = threading.Lock()
_current: Optional["Icd"] = None


def _message() -> "ctypes.Array[ctypes.c_uint8]":
    return (ctypes.c_uint8 * SHORT_TEXT)()


def _on_target_error(code: int) -> None:
    if _current is not None:
        _current._target_missing = True


def _on_warning(message: "ctypes._Pointer[ctypes.c_uint8]", caption: object) -> int:
    # A warning about the file being loaded stops the operation, which the library then fails
    # with the warning as its message (a FileError); other warnings are kept and passed.
    icd = _current
    text = from_short_text(message) if message else ""
    if icd is None:
        return 0
    if icd._pending is not None or text.startswith(FILE_WARNING_TEXTS):
        return 1
    icd.warnings.append(plain_lines(text))
    return 0


def _on_idle() -> None:
    icd = _current
    if icd is not None:
        icd._idle_pass()


def _close_at_exit() -> None:
    # A session left open ends with the interpreter, so that a simulated unit does not outlive it.
    icd = _current
    if icd is not None:
        icd.close()


atexit.register(_close_at_exit)

# The callbacks live as long as the process: the library may call them until it is unloaded.
_TARGET_ERROR = TARGET_ERROR_CALLBACK(_on_target_error)
_WARNING = WARNING_CALLBACK(_on_warning)
_IDLE = IDLE_CALLBACK(_on_idle)


class Icd:
    """An open ICD unit; made by :func:`tethra.open`, ended by :meth:`close` or a ``with`` block.

    Every operation raises :class:`tethra.Error` (or a subclass) with the library's message when
    it fails. ``warnings`` lists the library's warnings of the session that did not stop an
    operation (e.g. a PIC18 processor-mode warning).
    """

    def __init__(self, library: Library, idle: Optional[Callable[[], object]]) -> None:
        self.library = library
        self.warnings: list[str] = []
        self._idle = idle
        self._pending: Optional[BaseException] = None
        self._target_missing = False
        self._deadline: Optional[float] = None
        self._timed_out = False
        self._running = False
        self._connected = False
        self._closed = False
        self._folder: Optional[tempfile.TemporaryDirectory[str]] = None
        self._unit: Optional[SimulatedUnit] = None
        self._saved_env: dict[str, Optional[str]] = {}

    # -- the session -------------------------------------------------------------------------

    def __enter__(self) -> "Icd":
        return self

    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def close(self) -> None:
        """Disconnects from the unit, ends a simulated unit and frees the process's session.

        Closing twice does nothing.
        """
        global _current
        if self._closed:
            return
        self._closed = True
        try:
            if self._connected:
                # Also after a failed establish call, which may have left the port open.
                self._connected = False
                self.library.DBG_DISCONNECT(_message(), _MSG_CAPACITY)
            self.library.DBG_SET_IDLE_CALLBACK(IDLE_CALLBACK())
        finally:
            if self._unit is not None:
                self._unit.stop()
                self._unit = None
            for name, value in self._saved_env.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
            self._saved_env.clear()
            if self._folder is not None:
                self._folder.cleanup()
                self._folder = None
            with _guard:
                if _current is self:
                    _current = None

    @property
    def closed(self) -> bool:
        """True once the session has been closed."""
        return self._closed

    def options(self) -> list[str]:
        """The connection's option lines (firmware, processor, port, ...), as the library lists
        them: fields separated by ";"."""
        slots = (ctypes.c_uint8 * (SHORT_TEXT * MAX_OPTIONS))()
        count = ctypes.c_int32(0)
        self._check_open()
        self.library.DBG_GET_OPTIONS(slots, ctypes.byref(count))
        lines = []
        for i in range(min(count.value, MAX_OPTIONS)):
            slot = (ctypes.c_uint8 * SHORT_TEXT).from_buffer(slots, i * SHORT_TEXT)
            lines.append(from_short_text(slot))
        return lines

    # -- programming -------------------------------------------------------------------------

    def target_name(self) -> str:
        """The name of the target chip on the ICD's cable (e.g. "PIC16F877A")."""
        name = _message()
        msg = _message()
        ok = self._call(
            self.library.DBG_GET_TARGET_NAME, name, _MSG_CAPACITY, 0, msg, _MSG_CAPACITY
        )
        self._check(ok, msg)
        return from_short_text(name)

    def program(
        self, file: PathLike, *, progress: Optional[Progress] = None, debug: bool = False
    ) -> None:
        """Erases the chip, writes the HEX or COFF file into it and verifies it.

        ``debug=True`` also downloads the debug executive, which :meth:`reset`, :meth:`step` and
        :meth:`run` need. Raises :class:`FileError` for a file the library cannot use and
        :class:`VerifyError` when the chip differs from the file after programming.
        """
        name = self._file_to_read(file)
        self._take_verification_report()  # what an earlier verify left is not this download's
        debug_download = ctypes.c_uint8(1 if debug else 0)
        callback = self._progress(progress)
        msg = _message()
        ok = self._call(
            self.library.DBG_DOWNLOAD_TO_TARGET,
            name,
            ctypes.byref(debug_download),
            callback,
            msg,
            _MSG_CAPACITY,
        )
        self._check(ok, msg)
        differences = self._take_verification_report()
        if differences:
            raise VerifyError("the chip differs from the file after programming", differences)

    def verify(
        self, file: PathLike, *, progress: Optional[Progress] = None, strict: bool = False
    ) -> list[str]:
        """Compares the chip with the HEX or COFF file; the library's report lines of the
        differences, ``[]`` when the chip matches. With ``strict=True`` differences raise
        :class:`VerifyError` instead."""
        name = self._file_to_read(file)
        self._take_verification_report()
        callback = self._progress(progress)
        msg = _message()
        ok = self._call(self.library.DBG_VERIFY_HEX_FILE, name, callback, msg, _MSG_CAPACITY)
        self._check(ok, msg)
        differences = self._take_verification_report()
        if differences and strict:
            raise VerifyError("the chip differs from the file", differences)
        return differences

    def read(self, file: PathLike, *, progress: Optional[Progress] = None) -> None:
        """Reads the chip's memories into a HEX file."""
        path = os.fspath(file)
        target = Path(path).absolute()
        if target.is_dir():
            raise FileError(f"cannot write {path}: it is a folder")
        checked = target if target.exists() else target.parent
        if not os.access(checked, os.W_OK):
            raise FileError(f"cannot write {path}: {os.strerror(13)}")
        name = self._name(path)
        callback = self._progress(progress)
        msg = _message()
        ok = self._call(self.library.DBG_UPLOAD_FROM_TARGET, name, callback, msg, _MSG_CAPACITY)
        self._check(ok, msg)

    def erase(self, region: Literal["all", "program", "eeprom"] = "all") -> None:
        """Erases the whole chip, or only its program memory or its data EEPROM."""
        if region not in _ERASE_KINDS:
            raise ValueError(f"region must be one of {', '.join(_ERASE_KINDS)}: {region!r}")
        msg = _message()
        ok = self._call(self.library.DBG_ERASE_CHIP, _ERASE_KINDS[region], msg, _MSG_CAPACITY)
        self._check(ok, msg)

    # -- debugging ---------------------------------------------------------------------------

    def reset(self) -> None:
        """Resets the target into the debugger, halted at its reset vector (the chip must have
        been programmed with ``debug=True``)."""
        msg = _message()
        self._check(self._call(self.library.DBG_RESET, msg, _MSG_CAPACITY), msg)

    def step(self, count: int = 1) -> int:
        """Executes ``count`` instructions one at a time; the program counter afterwards."""
        if count < 1:
            raise ValueError("count must be at least 1")
        stop = ctypes.c_int32(0)
        status = ctypes.c_uint8(0)
        for _ in range(count):
            msg = _message()
            step = self.library.DBG_STEP
            ok = self._call(step, ctypes.byref(stop), ctypes.byref(status), 0, msg, _MSG_CAPACITY)
            self._check(ok, msg)
        return stop.value & 0xFFFFFF

    def run(self, until: Optional[int] = None, timeout: Optional[float] = None) -> int:
        """Runs the target until it stops; the program counter where it stopped.

        ``until`` sets a breakpoint at that address for this run only. ``timeout`` (seconds)
        stops the target when it has not stopped by then: with ``until`` that raises
        :class:`RunTimeout` (carrying the stop address), without it the run simply ends there.
        Without either the run lasts until the target stops by itself or the idle callback
        raises (a KeyboardInterrupt during the run stops the target too).
        """
        if until is not None:
            msg = _message()
            self._check(self._call(self.library.DBG_SET_BREAK, until, msg, _MSG_CAPACITY), msg)
        stop = ctypes.c_int32(0)
        status = ctypes.c_uint8(0)
        reached = ctypes.c_uint8(0)
        msg = _message()
        self._timed_out = False
        self._deadline = time.monotonic() + timeout if timeout is not None else None
        self._running = True
        try:
            ok = self._call(
                self.library.DBG_GO,
                ctypes.byref(stop),
                ctypes.byref(status),
                ctypes.byref(reached),
                msg,
                _MSG_CAPACITY,
            )
        finally:
            self._running = False
            self._deadline = None
            if until is not None:
                # The breakpoint belongs to this run only.
                self.library.DBG_CLEAR_BREAK(until, _message(), _MSG_CAPACITY)
        self._check(ok, msg)
        pc = stop.value & 0xFFFFFF
        if until is not None and self._timed_out and not reached.value:
            raise RunTimeout(
                f"the target did not reach 0x{until:04X} within {timeout} s; stopped at 0x{pc:04X}",
                pc,
            )
        return pc

    def read_ram(self, address: int, count: int) -> bytes:
        """``count`` bytes of the target's data memory from ``address``."""
        buffer = (ctypes.c_uint8 * max(count, 1))()
        msg = _message()
        ok = self._call(self.library.DBG_READ_RAM, address, count, buffer, msg, _MSG_CAPACITY)
        self._check(ok, msg)
        return bytes(buffer[:count])

    def write_ram(self, address: int, data: bytes) -> None:
        """Writes ``data`` into the target's data memory from ``address``."""
        buffer = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(bytes(data) or b"\0")
        msg = _message()
        ok = self._call(self.library.DBG_WRITE_RAM, address, len(data), buffer, msg, _MSG_CAPACITY)
        self._check(ok, msg)

    # -- inside ------------------------------------------------------------------------------

    def _check_open(self) -> None:
        if self._closed:
            raise Error("the unit has been closed")

    def _call(self, function: Callable[..., int], *arguments: object) -> bool:
        """Calls an export with the session's per-call state reset; true on success. An exception
        that a callback raised during the call is raised here."""
        self._check_open()
        self._pending = None
        self._target_missing = False
        ok = bool(function(*arguments))
        pending, self._pending = self._pending, None
        if pending is not None:
            raise pending
        return ok

    def _check(self, ok: bool, msg: "ctypes.Array[ctypes.c_uint8]") -> None:
        if not ok:
            raise classify(from_short_text(msg), self._target_missing)

    def _progress(self, progress: Optional[Progress]) -> Any:
        """The C callback for an operation's progress callable; a null one for none."""
        if progress is None:
            return PROGRESS_CALLBACK()

        def call(position: int, cancelable: int, text: "ctypes._Pointer[ctypes.c_uint8]") -> int:
            # An answer of 0 asks the library to stop the operation.
            if self._pending is not None:
                return 0
            try:
                progress(position, from_short_text(text) if text else "")
            except BaseException as error:  # noqa: B036 - handed to the caller of the operation
                self._pending = error
                return 0
            return 1

        return PROGRESS_CALLBACK(call)

    def _idle_pass(self) -> None:
        """Called by the library on every pass of its waits."""
        if self._pending is None and self._idle is not None:
            try:
                self._idle()
            except BaseException as error:  # noqa: B036 - handed to the caller of the operation
                self._pending = error
        if self._running and self._deadline is not None and time.monotonic() >= self._deadline:
            self._deadline = None
            self._timed_out = True
        # A stop asked for before the run has started waiting is not kept by the library, so it
        # is asked again on every pass until the run returns.
        if self._running and (self._pending is not None or self._timed_out):
            self.library.DBG_STOP(_message(), _MSG_CAPACITY)

    def _name(self, path: str) -> "ctypes.Array[ctypes.c_uint8]":
        try:
            return short_text(path)
        except ValueError as error:
            raise FileError(f"{path}: the library takes file names of at most 255 bytes") from error

    def _file_to_read(self, file: PathLike) -> "ctypes.Array[ctypes.c_uint8]":
        # Only a regular file is handed to the library: a FIFO would block it and a device would
        # feed it without end.
        path = os.fspath(file)
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as error:
            raise FileError(f"cannot read {path}: {error.strerror}") from error
        try:
            mode = os.fstat(descriptor).st_mode
        finally:
            os.close(descriptor)
        if stat.S_ISDIR(mode):
            raise FileError(f"cannot read {path}: it is a folder")
        if not stat.S_ISREG(mode):
            raise FileError(f"cannot read {path}: it is not a regular file")
        return self._name(path)

    def _take_verification_report(self) -> list[str]:
        get = self.library.DBG_GET_VERIFICATION_RESULTS
        needed = ctypes.c_int32(0)
        text = _message()
        if not get(None, 0, ctypes.byref(needed), text):
            raise Error(plain_lines(from_short_text(text)))
        if needed.value <= 0:
            return []
        buffer = ctypes.create_string_buffer(needed.value)
        if not get(buffer, needed.value, ctypes.byref(needed), text):
            raise Error(plain_lines(from_short_text(text)))
        report = buffer.value.decode("utf-8", "replace")
        return [line.rstrip("\t ") for line in plain_lines(report).split("\n") if line.strip()]

    def _connect(
        self,
        simulate: Optional[str],
        serial: Optional[int],
        port: Optional[str],
        usb: Optional[str],
        baud: Optional[int],
        part: Optional[str],
    ) -> None:
        self._folder = tempfile.TemporaryDirectory(prefix="tethra.")
        folder = Path(self._folder.name)
        ports = folder / "ports"
        ports.mkdir()
        if simulate is not None:
            self._unit = SimulatedUnit(simulate, ports)  # it writes ports/com1
        elif port is not None:
            entry = ports / "com1"
            if port.startswith("rfc2217://"):
                entry.write_text(port + "\n", encoding="utf-8")
            else:
                entry.symlink_to(Path(port).absolute())
        if simulate is not None or port is not None:
            self._set_env("TETHRA_PORTS_DIR", str(ports))

        lib = self.library
        lib.DBG_SET_TARGET_ERROR_CALLBACK(_TARGET_ERROR, _message(), _MSG_CAPACITY)
        lib.DBG_SET_WARNING_CALLBACK(_WARNING, _message(), _MSG_CAPACITY)
        lib.DBG_SET_IDLE_CALLBACK(_IDLE)

        # The library reads its settings from the section named after itself.
        section = lib.name().upper().replace(" ", "_")
        setting = f"Com{serial}" if serial is not None else usb if usb is not None else "Com1"
        lines = [f"[{section}]", f"PORT={setting}"]
        if baud is not None:
            lines.append(f"BAUD_RATE={baud}")
        settings = folder / "quill.ini"
        settings.write_text("\n".join(lines) + "\n", encoding="utf-8")

        msg = _message()
        self._connected = True
        ok = self._call(
            lib.DBG_ESTABLISH_COMMUNICATION1, short_text(str(settings)), msg, _MSG_CAPACITY
        )
        if not ok:
            raise NoUnitError(plain_lines(from_short_text(msg)) or "no connection")
        # A unit whose firmware must be reloaded connects but can do nothing else; say so.
        if msg[0]:
            self.warnings.append(plain_lines(from_short_text(msg)))
        if part is not None:
            msg = _message()
            if not self._call(lib.DBG_FORCE_CHIP, short_text(part), msg, _MSG_CAPACITY):
                raise NoTargetError(f"part {part}: " + plain_lines(from_short_text(msg)))

    def _set_env(self, name: str, value: str) -> None:
        if name not in self._saved_env:
            self._saved_env[name] = os.environ.get(name)
        os.environ[name] = value


def open(
    *,
    simulate: Optional[str] = None,
    serial: Optional[int] = None,
    port: Optional[str] = None,
    usb: Optional[str] = None,
    baud: Optional[int] = None,
    part: Optional[str] = None,
    idle: Optional[Callable[[], object]] = None,
    library: Optional[str] = None,
) -> Icd:
    """Connects to an ICD unit and returns it; use it in a ``with`` block or call ``close()``.

    Exactly one of these names the unit:

    - ``simulate="PIC16F877A"``: a simulated unit (icdsim) with that part on its cable, started
      for this session on a loopback port and ended with it; a text of icdsim's unit keys
      (``"model=Rook40,chip=PIC18F452,vdd=3.3"``) describes the unit in full;
    - ``serial=N``: COM port N of the user's port map;
    - ``port="rfc2217://HOST:PORT"`` (a network serial port) or a device path (``"/dev/ttyUSB0"``);
    - ``usb="DESCRIPTION #SERIAL"``: a USB unit, through libtethrau.so (the serial number after
      "#" selects the device).

    ``baud`` sets the line rate, ``part`` names the target chip instead of detecting it, ``idle``
    is called on every pass of the library's waits (many times a second during an operation; an
    exception it raises stops the operation and is raised by it), ``library`` loads another
    library file than the installation's.

    Raises :class:`AlreadyOpenError` while another unit is open in this process,
    :class:`NoUnitError` when no unit answers and :class:`NoTargetError` for a ``part`` the
    library does not know.
    """
    global _current
    named = {"simulate": simulate, "serial": serial, "port": port, "usb": usb}
    chosen = [name for name, value in named.items() if value is not None]
    if len(chosen) != 1:
        raise ValueError("name the unit with exactly one of simulate=, serial=, port= and usb=")
    with _guard:
        if _current is not None:
            raise AlreadyOpenError(
                "a unit is already open in this process (the driver library keeps one session "
                "per process): close it first"
            )
        try:
            loaded = _library.load(usb is not None, library)
        except OSError as error:
            raise Error(str(error)) from error
        icd = Icd(loaded, idle)
        _current = icd
    try:
        icd._connect(simulate, serial, port, usb, baud, part)
    except BaseException:
        icd.close()
        raise
    return icd
