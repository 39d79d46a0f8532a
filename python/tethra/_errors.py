"""The exceptions of the package and how a message of the driver library is classified."""

from __future__ import annotations

from typing import Sequence

__all__ = [
    "Error",
    "NoUnitError",
    "NoTargetError",
    "FileError",
    "VerifyError",
    "RunTimeout",
    "AlreadyOpenError",
]


class Error(Exception):
    """A failure of the ICD, the target or the library; ``message`` is the library's text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class NoUnitError(Error):
    """No ICD answered: the port could not be opened, or the unit stopped answering."""


class NoTargetError(Error):
    """The ICD answered but found no target chip it knows on its cable."""


class FileError(Error):
    """A HEX or COFF file could not be read, recognised or written."""


class VerifyError(Error):
    """The chip differs from the file; ``differences`` holds the library's report lines."""

    def __init__(self, message: str, differences: Sequence[str]) -> None:
        super().__init__(message)
        self.differences = list(differences)


class RunTimeout(Error):
    """A run did not reach its stop address in time; the target was stopped at ``pc``."""

    def __init__(self, message: str, pc: int) -> None:
        super().__init__(message)
        self.pc = pc


class AlreadyOpenError(Error):
    """A unit is already open in this process: the library keeps one session per process."""


# The library's texts that decide a failure's class, where the interface offers no structured
# fact to decide by. These are copies of the driver's texts; the package's tests check that each
# is one of them verbatim.

# Messages of files the library could not recognise, load or write.
FILE_ERROR_TEXTS = (
    "Unrecognized file format for file: ",
    "Could not open file: ",
    "Bad file format or checksum",
    "Error loading the COF file: ",
    "Could not write the file: ",
    "Bad HEX file config bits",
    "The file holds no data: ",
    "The file ends without its end record: ",
    "The file holds data the chip has no memory for, first at file address ",
)

# Warnings about a file that loaded; the package answers them with a stop, so that the operation
# fails with the warning as its message.
FILE_WARNING_TEXTS = FILE_ERROR_TEXTS[-3:]

# An operation that found the library without a connection.
NO_LINK_TEXT = "No communication has been established"

# The link's failures when the ICD left a request unanswered (up to the first '%' of each format).
NO_ANSWER_TEXTS = (
    "Did not ack message %.2X",
    "No response from the ICD",
    "The ICD did not respond to a MC command %.4X",
)


def plain_lines(text: str) -> str:
    """The text with each line break ("\\r\\n", "\\n\\r", "\\r", "\\n") as one "\\n"."""
    lines: list[str] = []
    current = ""
    i = 0
    while i < len(text):
        c = text[i]
        if c in "\r\n":
            following = text[i + 1] if i + 1 < len(text) else ""
            if following in "\r\n" and following and following != c:
                i += 1
            lines.append(current)
            current = ""
        else:
            current += c
        i += 1
    lines.append(current)
    return "\n".join(lines).rstrip("\n")


def classify(message: str, target_missing: bool) -> Error:
    """The exception for a failed operation's message.

    ``target_missing`` tells that the library reported, through its target-error callback, that
    it found no target chip during the operation.
    """
    text = plain_lines(message)
    if target_missing:
        return NoTargetError(text)
    if text.startswith(FILE_ERROR_TEXTS):
        return FileError(text)
    if text.startswith(NO_LINK_TEXT):
        return NoUnitError(text)
    for pattern in NO_ANSWER_TEXTS:
        if pattern.split("%")[0] in text:
            return NoUnitError(text)
    return Error(text)
