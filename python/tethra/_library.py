"""Loading the driver libraries and the ctypes prototypes of the exports this package uses."""

from __future__ import annotations

import ctypes
import os
import tempfile
from pathlib import Path
from typing import Any, Optional

from . import _location

__all__ = ["SHORT_TEXT", "Library", "prefix", "short_text", "from_short_text"]

SHORT_TEXT = 256  # a length byte and up to 255 characters
MAX_OPTIONS = 7  # option lines DBG_GET_OPTIONS may write

ShortText = ctypes.c_uint8 * SHORT_TEXT

# Callback types of the interface (the platform's C calling convention).
WARNING_CALLBACK = ctypes.CFUNCTYPE(
    ctypes.c_uint8, ctypes.POINTER(ctypes.c_uint8), ctypes.POINTER(ctypes.c_uint8)
)
TARGET_ERROR_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_uint8)
PROGRESS_CALLBACK = ctypes.CFUNCTYPE(
    ctypes.c_uint8, ctypes.c_int32, ctypes.c_uint8, ctypes.POINTER(ctypes.c_uint8)
)
IDLE_CALLBACK = ctypes.CFUNCTYPE(None)

_u8 = ctypes.c_uint8
_u16 = ctypes.c_uint16
_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_text = ctypes.POINTER(ctypes.c_uint8)  # a ShortText or a byte buffer
_msg = (_text, _i32)  # the message pair: buffer and capacity

# name: (result, argument types) of every export the package calls.
_PROTOTYPES: dict[str, tuple[object, tuple[object, ...]]] = {
    "DBG_NAME": (None, (_text,)),
    "DBG_DLL_VERSION": (None, (_text,)),
    "DBG_SET_WARNING_CALLBACK": (_u8, (WARNING_CALLBACK, *_msg)),
    "DBG_SET_TARGET_ERROR_CALLBACK": (_u8, (TARGET_ERROR_CALLBACK, *_msg)),
    "DBG_SET_IDLE_CALLBACK": (None, (IDLE_CALLBACK,)),
    "DBG_GET_OPTIONS": (_u8, (_text, ctypes.POINTER(_i32))),
    "DBG_ESTABLISH_COMMUNICATION1": (_u8, (_text, *_msg)),
    "DBG_DISCONNECT": (_u8, _msg),
    "DBG_DOWNLOAD_TO_TARGET": (_u8, (_text, ctypes.POINTER(_u8), PROGRESS_CALLBACK, *_msg)),
    "DBG_VERIFY_HEX_FILE": (_u8, (_text, PROGRESS_CALLBACK, *_msg)),
    "DBG_GET_VERIFICATION_RESULTS": (
        _u8,
        (ctypes.c_char_p, _i32, ctypes.POINTER(_i32), _text),
    ),
    "DBG_ERASE_CHIP": (_u8, (_u8, *_msg)),
    "DBG_UPLOAD_FROM_TARGET": (_u8, (_text, PROGRESS_CALLBACK, *_msg)),
    "DBG_FORCE_CHIP": (_u8, (_text, *_msg)),
    "DBG_GET_TARGET_NAME": (_u8, (_text, _i32, _u8, *_msg)),
    "DBG_RESET": (_u8, _msg),
    "DBG_GO": (_u8, (ctypes.POINTER(_i32), ctypes.POINTER(_u8), ctypes.POINTER(_u8), *_msg)),
    "DBG_STEP": (_u8, (ctypes.POINTER(_i32), ctypes.POINTER(_u8), _u8, *_msg)),
    "DBG_STOP": (_u8, _msg),
    "DBG_SET_BREAK": (_u8, (_u32, *_msg)),
    "DBG_CLEAR_BREAK": (_u8, (_u32, *_msg)),
    "DBG_READ_RAM": (_u8, (_u16, _u16, _text, *_msg)),
    "DBG_WRITE_RAM": (_u8, (_u16, _u16, _text, *_msg)),
}


def prefix() -> Path:
    """The folder the package's libraries, programs and chip database are found in.

    In the build tree it is the build folder; in an installation it is the installation's prefix,
    found from the package's own location.
    """
    if _location.BUILD_TREE:
        return Path(_location.BUILD_TREE)
    return (Path(__file__).resolve().parent / _location.PREFIX_FROM_PACKAGE).resolve()


def short_text(text: str) -> ctypes.Array[ctypes.c_uint8]:
    """A ShortText holding text; ValueError when it has more than 255 characters."""
    data = text.encode("utf-8", "surrogateescape")
    if len(data) > SHORT_TEXT - 1:
        raise ValueError(f"the library takes texts of at most 255 bytes: {text}")
    buffer = ShortText()
    buffer[0] = len(data)
    ctypes.memmove(ctypes.addressof(buffer) + 1, data, len(data))
    return buffer


def from_short_text(buffer: Any) -> str:
    """The characters of a ShortText."""
    length = buffer[0]
    return bytes(buffer[1 : 1 + length]).decode("utf-8", "surrogateescape")


class Library:
    """One driver library, loaded by path with its exports bound by name."""

    def __init__(self, path: Path) -> None:
        self.path = path
        try:
            self._dll = ctypes.CDLL(str(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
        except OSError as error:
            raise OSError(f"cannot load the driver library {path}: {error}") from error
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(self._dll, name)
            function.restype = result
            function.argtypes = list(arguments)

    def __getattr__(self, name: str) -> Any:
        if name not in _PROTOTYPES:
            raise AttributeError(name)
        return getattr(self._dll, name)

    def name(self) -> str:
        """DBG_NAME: "ICD-Serial" or "ICD-USB"."""
        buffer = ShortText()
        self._dll.DBG_NAME(buffer)
        return from_short_text(buffer)

    def version(self) -> str:
        """DBG_DLL_VERSION."""
        buffer = ShortText()
        self._dll.DBG_DLL_VERSION(buffer)
        return from_short_text(buffer)


_loaded: dict[str, Library] = {}
_data_folder: Optional[tempfile.TemporaryDirectory[str]] = None


def _point_at_chip_database() -> None:
    """Makes the library find the chip database of the package's installation or build tree.

    The library looks for its chip database in the per-user data folder first, then in the
    share/tethra folder beside the host program, which for a Python script is the interpreter's
    folder. When neither holds one and the interpreter's folder is not this installation's, the
    per-user data folder the library sees is a private one that names this installation's
    database (the environment variable is read once, by the library's first use of the folder).
    """
    global _data_folder
    if _data_folder is not None:
        return
    database = prefix() / "share" / "tethra" / "devices4.dat"
    data_home = os.environ.get("XDG_DATA_HOME", "")
    if not data_home.startswith("/"):
        data_home = os.path.join(os.environ.get("HOME", ""), ".local", "share")
    user = Path(data_home) / "tethra"
    if (user / "devices4.dat").is_file() or (user / "devices4p.dat").is_file():
        return
    program = Path(os.path.realpath("/proc/self/exe")).parent
    install = program if (program / "lib").is_dir() else program.parent
    beside = install / "share" / "tethra" / "devices4.dat"
    if beside.is_file() or not database.is_file():
        return
    _data_folder = tempfile.TemporaryDirectory(prefix="tethra-python.")
    folder = Path(_data_folder.name) / "tethra"
    folder.mkdir()
    (folder / "devices4.dat").symlink_to(database)
    os.environ["XDG_DATA_HOME"] = _data_folder.name


def load(usb: bool, path: Optional[str] = None) -> Library:
    """The serial (libtethra.so) or USB (libtethrau.so) library, loaded once per process."""
    file = Path(path) if path else prefix() / "lib" / ("libtethrau.so" if usb else "libtethra.so")
    key = str(file.resolve())
    if key not in _loaded:
        _point_at_chip_database()
        _loaded[key] = Library(file)
    return _loaded[key]


def program(name: str) -> Path:
    """A program of the installation or build tree (bin/NAME)."""
    return prefix() / "bin" / name
