"""A recording as a path the front door can open: a file the package
opened itself, or bytes in a file that has no name.

The package opens a named recording itself, so that a file that cannot be
read raises the system's own error (FileNotFoundError, PermissionError,
...), and hands the front door /proc/self/fd/N of that very file. Bytes and
file objects go into a memfd (or, where there is none, a temporary file
unlinked at once): nothing is left in any folder however the process ends,
so the package needs no signal handler to clean up."""
from __future__ import annotations

import contextlib
import errno
import io
import os
import stat
import tempfile
from typing import Any, Iterator, Optional, Tuple

from . import _checks, _errors, _native

# Bytes at a time when copying into a temporary: never the whole recording
# twice in memory.
CHUNK = 1 << 20


def _descriptor_path(fd: int) -> bytes:
    # A fresh open of /proc/self/fd/N reads the file from its start with an
    # offset of its own, whoever else reads it.
    folder = "/proc/self/fd" if os.path.isdir("/proc/self/fd") else "/dev/fd"
    return os.fsencode(f"{folder}/{fd}")


def _nameless() -> int:
    if hasattr(os, "memfd_create"):
        try:
            return os.memfd_create("cassix-recording", os.MFD_CLOEXEC)
        except OSError:
            pass  # a kernel without memfd: a temporary file then
    # O_TMPFILE where the system has it, else a file unlinked right away.
    with tempfile.TemporaryFile(prefix="cassix-") as temporary:
        return os.dup(temporary.fileno())


def _write_all(fd: int, data: memoryview) -> None:
    while data:
        written = os.write(fd, data)
        data = data[written:]


def _chunks_of_bytes(recording: Any) -> Iterator[memoryview]:
    view = memoryview(recording)
    if view.c_contiguous:
        flat = view.cast("B") if view.format != "B" or view.ndim != 1 else view
        for start in range(0, flat.nbytes, CHUNK):
            yield flat[start:start + CHUNK]
    else:
        yield memoryview(view.tobytes())


def _chunks_of_file(stream: Any) -> Iterator[memoryview]:
    while True:
        chunk = stream.read(CHUNK)
        if chunk is None:  # a non-blocking stream with nothing to give yet
            raise _errors.FormatError("the file object gave no bytes (a non-blocking stream): give a blocking one")
        if isinstance(chunk, str):
            raise TypeError("a recording's file object must be opened in binary mode ('rb'), not text mode")
        if not chunk:
            return
        yield memoryview(chunk)


def _regular_file_at_start(stream: Any) -> Optional[int]:
    """The descriptor of a file object that reads a plain file from its
    start, to be read where it lies; None for any other stream."""
    try:
        fd: int = stream.fileno()
        at_start = stream.seekable() and stream.tell() == 0 and stream.readable()
    except (AttributeError, OSError, ValueError):
        return None
    if not at_start or not stat.S_ISREG(os.fstat(fd).st_mode):
        return None
    return fd


def _open_named(path: bytes) -> int:
    name = _native.open_name(path)
    try:
        fd = os.open(name, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError as error:
        raise _errors.file_error(error.errno, os.fsdecode(name)) from None
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise _errors.file_error(errno.EISDIR, os.fsdecode(name))
        if not stat.S_ISREG(mode):
            # A pipe or a device may never end; its bytes or a file object
            # of it are read as they come.
            raise _errors.FormatError(f"{os.fsdecode(name)}: not a plain file (a pipe, a device or a socket): "
                                      "give its bytes or a file object of it instead")
    except BaseException:
        os.close(fd)
        raise
    return fd


@contextlib.contextmanager
def opened(recording: Any) -> Iterator[Tuple[bytes, bytes]]:
    """(the path the front door reads, the name its report gives) for a
    path, bytes or a binary file object; the name is empty for bytes, as
    for frames in memory."""
    if isinstance(recording, (str, os.PathLike)):
        given = _checks.path(recording)
        fd = _open_named(given)
        try:
            yield _descriptor_path(fd), given
        finally:
            os.close(fd)
        return
    if isinstance(recording, (bytes, bytearray, memoryview)):
        chunks, name = _chunks_of_bytes(recording), b""
    elif hasattr(recording, "read"):
        if isinstance(recording, io.TextIOBase):
            raise TypeError("a recording's file object must be opened in binary mode ('rb'), not text mode")
        label = getattr(recording, "name", None)
        name = os.fsencode(label) if isinstance(label, (str, bytes)) else b""
        shared = _regular_file_at_start(recording)
        if shared is not None:
            yield _descriptor_path(shared), name
            return
        chunks = _chunks_of_file(recording)
    else:
        raise TypeError("a recording is a path, bytes or a binary file object, "
                        f"not {type(recording).__name__}")
    fd = _nameless()
    try:
        for chunk in chunks:
            _write_all(fd, chunk)
        yield _descriptor_path(fd), name
    finally:
        os.close(fd)
