"""The exceptions, by kind: a caller tells a missing file from a damaged tape
by its class, not by the English of its message.

Every class pickles with all it carries (its ``__reduce__`` names its own
arguments), so that a failure raised in a worker process reaches the caller
of a ``ProcessPoolExecutor`` whole."""
from __future__ import annotations

import errno as _errno
import os
from typing import Any, Dict, List, Optional, Tuple


class Error(Exception):
    """Every failure of the package. ``code`` is the library's result code (a
    Windows system error code) where the library gave one, else None;
    ``text`` says what failed."""

    def __init__(self, code: Optional[int] = None, text: str = ""):
        super().__init__(code, text)
        self.code = code
        self.text = text

    def __str__(self) -> str:
        return f"error {self.code}: {self.text}" if self.code is not None else self.text

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.code, self.text)

    def __reduce__(self) -> Any:
        return (type(self), self._arguments(), self.__dict__)


class ArgumentError(Error, ValueError):
    """An argument the library refused (code 87: a path too long for its
    name fields)."""


class FormatError(Error):
    """What was given is no recording cassix can read: not a format it
    reads, or (for ``convert``) not the library's own. ``report`` is the
    reader's report where it looked at the file, else empty."""

    def __init__(self, text: str, report: Optional[Dict[str, Any]] = None, code: Optional[int] = None):
        super().__init__(code, text)
        self.report = report if report is not None else {}

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.text, self.report, self.code)


class DecodeError(Error):
    """The recording was read, but no program on it gave an image that can
    be trusted. ``report`` is the reader's report (as ``analyze`` returns
    it) and ``programs`` every program it found, each with its statuses and
    its ``failure``."""

    def __init__(self, text: str, report: Optional[Dict[str, Any]] = None, programs: Optional[List[Any]] = None,
                 code: Optional[int] = None):
        super().__init__(code, text)
        self.report = report if report is not None else {}
        self.programs = list(programs) if programs is not None else []

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.text, self.report, self.programs, self.code)


class FileError(Error, OSError):
    """A file that cannot be read or written, as the system's ``OSError``
    (``errno``, ``strerror``, ``filename``) and with the library's ``code``
    for the same failure."""

    def __init__(self, number: Optional[int], strerror: str, filename: Any = None, code: Optional[int] = None,
                 text: Optional[str] = None):
        OSError.__init__(self, number, strerror, filename)
        self.code = code
        self.text = text if text is not None else strerror

    __str__ = OSError.__str__

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.errno, self.strerror, self.filename, self.code, self.text)


class NotFoundError(FileError, FileNotFoundError):
    """The recording, or a folder on its path, does not exist."""


class FolderError(FileError, IsADirectoryError):
    """The path names a folder, not a recording."""


class AccessError(FileError, PermissionError):
    """The system refused access to the file."""


# The library's codes for file failures and the errno of each (Linux's
# layer maps the errno of a failing call to these codes); the first row of a
# code gives its errno, the first row of an errno its code.
_FILE_CODES = [
    (2, _errno.ENOENT), (3, _errno.ENOENT), (3, _errno.ENOTDIR), (4, _errno.EMFILE), (4, _errno.ENFILE),
    (5, _errno.EACCES), (5, _errno.EPERM), (5, _errno.EISDIR), (19, _errno.EROFS), (32, _errno.EBUSY),
    (80, _errno.EEXIST), (112, _errno.ENOSPC), (112, _errno.EDQUOT), (206, _errno.ENAMETOOLONG),
    (1117, _errno.EIO),
]
_CLASSES = {_errno.ENOENT: NotFoundError, _errno.EISDIR: FolderError, _errno.EACCES: AccessError,
            _errno.EPERM: AccessError}


def file_error(number: Optional[int], filename: Any, code: Optional[int] = None,
               text: Optional[str] = None) -> FileError:
    """The exception for a file failure of this errno (None: none known)."""
    if code is None:
        code = next((c for c, n in _FILE_CODES if n == number), None)
        if number == _errno.ENOENT and filename is not None:
            # As the library tells them: the file missing, or its folder.
            folder = os.path.dirname(os.fsdecode(filename))
            if folder and not os.path.isdir(folder):
                code = 3
    strerror = os.strerror(number) if number is not None else (text or "the system failed")
    kind = _CLASSES.get(number, FileError) if number is not None else FileError
    return kind(number, strerror, filename, code, text)


def errno_of_code(code: int) -> Optional[int]:
    """The errno for a library code of a file failure; None for other codes."""
    return next((n for c, n in _FILE_CODES if c == code), None)


# Shown and pickled under the package's own name, where callers find them.
for _class in (Error, ArgumentError, FormatError, DecodeError, FileError, NotFoundError, FolderError, AccessError):
    _class.__module__ = "cassix"
