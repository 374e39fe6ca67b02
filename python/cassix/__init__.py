"""Cassette tape recordings to tape files, from Python.

``convert`` runs the cassix library on a recording, as ``LoadCassix`` does,
and writes the tape files beside it. ``decode`` reads a recording in any
format the ``cassix`` program reads with the tape reader, which settles every
block from both of its recorded copies, and returns the tape files as bytes;
``analyze`` returns the reader's report alone; ``encode`` writes the
recording of a tape image.

Failures raise by kind: the system's ``FileNotFoundError``,
``IsADirectoryError`` and ``PermissionError`` for files, ``FormatError``
for what is no recording cassix reads, ``DecodeError`` for a recording with
no program that decodes, ``ValueError``, ``TypeError`` and ``OverflowError``
for arguments; all but the last three are ``cassix.Error``. A wrong image
is never returned as decoded, and no program that decoded is lost.
"""
from __future__ import annotations

import ctypes
import errno
import json
import os
import threading
from dataclasses import dataclass, field
from typing import Any, BinaryIO, Dict, List, Optional, Sequence, Tuple, Union

from . import _checks, _errors, _frames, _inputs, _native
from ._errors import (AccessError, ArgumentError, DecodeError, Error, FileError, FolderError, FormatError,
                      NotFoundError)

__all__ = ["Error", "FormatError", "DecodeError", "FileError", "NotFoundError", "FolderError", "AccessError",
           "ArgumentError", "Tape", "convert", "decode", "decode_frames", "analyze", "encode", "message"]
try:
    from importlib.metadata import version as _version

    __version__ = _version("cassix")
except Exception:  # run from a source tree that was never installed
    __version__ = "unknown"

Recording = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]

# The library's passes must not overlap within one process (its hold mode
# remembers the last level across calls), and making a tape runs one.
_passes = threading.Lock()

_CHANNELS = {"mix": -1, "left": 0, "right": 1}
_FILES = {"image": _native.FILE_IMAGE, "header": _native.FILE_HEADER, "body": _native.FILE_BODY}


def message(code: int) -> str:
    """The library's one line of text for a result code (0 to 2**32 - 1)."""
    code = _checks.integer("code", code, _checks.UINT32)
    buffer = ctypes.create_string_buffer(512)
    line: Optional[bytes] = _native.library.GetMessageString(code, buffer, len(buffer))
    return line.decode(errors="replace").strip() if line else f"(no text for code {code})"


def _library_failure(code: int, path: bytes) -> Error:
    """The exception for a code LoadCassix returned on path."""
    text = message(code)
    name = _native.open_name(path)
    shown = os.fsdecode(name)
    if code == 5 and os.path.isdir(name):
        return _errors.file_error(errno.EISDIR, shown, code, text)
    number = _errors.errno_of_code(code)
    if number is not None:
        return _errors.file_error(number, shown, code, text)
    if code in (31, 1117):
        return FileError(None, text, shown, code, text)
    if code == 87:
        return ArgumentError(code, f"{text} (the path is empty, or it or a name made from it is longer "
                                   "than 259 bytes)")
    if code == 1006:
        return FormatError(f"{shown}: the file is empty", code=code)
    if code == 13:
        if _native.front.cassix_recording_kind(name) == _native.KIND_NATIVE:
            return DecodeError(f"{shown}: a block failed its checksum in both copies", code=code)
        return FormatError(f"{shown}: not a recording the library reads (mono 8-bit 22,050 Hz RIFF WAVE); "
                           "decode() reads other formats", code=code)
    if code == 259:
        return DecodeError(f"{shown}: the recording ended before the tape was complete", code=code)
    return Error(code, text)


def convert(path: Union[str, "os.PathLike[str]"], *, auto: bool = False, polarity: int = 0, hold: bool = False,
            split: bool = False, dead_band_level: int = 0, skip: int = 6, threshold: int = 20) -> None:
    """Converts a mono 8-bit 22,050 Hz WAVE recording with the library alone.

    Writes ``BASE.csx`` (and with ``split``, ``BASE_head.dat`` and
    ``BASE_body.dat``) beside the recording, as ``LoadCassix`` does with the
    same settings. A failure raises with the library's code as ``code``:
    ``FileNotFoundError`` (2, 3), ``IsADirectoryError`` and
    ``PermissionError`` (5), another ``cassix.FileError`` for other file
    failures, ``FormatError`` (13 for no recording in the library's format,
    1006 for an empty file), ``DecodeError`` (13: a block failed its checksum
    in both copies; 259: the samples ran out), ``cassix.Error`` otherwise.
    """
    encoded = _checks.path(path)
    settings = (_checks.flag("auto", auto), _checks.choice("polarity", polarity, (0, 1)), _checks.flag("hold", hold),
                _checks.flag("split", split), _checks.choice("dead_band_level", dead_band_level, (0, 1)),
                _checks.integer("skip", skip), _checks.integer("threshold", threshold))
    with _passes:
        code = _native.library.LoadCassix(encoded, *settings)
    if code != 0:
        raise _library_failure(code, encoded)


@dataclass
class Tape:
    """One program of a recording, as the reader settled it.

    ``image`` is the tape image (header then body), ``header`` and ``body``
    the split files, all as the library writes them; None for a program that
    did not decode, whose ``failure`` says why. ``statuses`` are the
    header's and the body's (``confirmed``, ``repaired``, ``one-copy`` or
    ``failed``), ``account`` the program's part of the report, ``report``
    the whole recording's, and ``programs`` every program on it in order,
    this one included."""

    number: int
    decoded: bool
    image: Optional[bytes] = field(repr=False)
    header: Optional[bytes] = field(repr=False)
    body: Optional[bytes] = field(repr=False)
    statuses: Tuple[str, str]
    # Not compared: every program of a side holds the same report and list.
    report: Dict[str, Any] = field(repr=False, compare=False)
    programs: List["Tape"] = field(default_factory=list, repr=False, compare=False)
    failure: Optional[str] = None
    account: Dict[str, Any] = field(default_factory=dict, repr=False, compare=False)


def _channel(channel: Any, channels: Optional[int] = None) -> int:
    """The reader's channel: -1 mixes them all. A file names left and right
    only; frames in memory any channel they have."""
    if isinstance(channel, str):
        if channel not in _CHANNELS:
            raise ValueError(f"channel is 'mix', 'left' or 'right', not {channel!r}")
        number = _CHANNELS[channel]
    else:
        if isinstance(channel, bool) or not hasattr(type(channel), "__index__"):
            raise TypeError(f"channel is 'mix', 'left', 'right' or a channel number, not {type(channel).__name__}")
        number = _checks.integer("channel", channel)
    last = 1 if channels is None else channels - 1
    if not -1 <= number <= last:
        raise ValueError(f"channel is -1 (mix) or 0 to {last}, not {number}")
    return number


def _options(channel: int, series: bool = False, first: bool = False,
             polarity: Optional[int] = None) -> _native.ReadOptions:
    options = _native.ReadOptions()
    _native.front.cassix_read_options_default(ctypes.byref(options))
    options.channel = channel
    if polarity is not None:
        options.polarity = polarity
    options.firstOnly = _checks.flag("first", first)
    options.series = 1 if series else 0
    return options


class _Handle:
    """A tape of the front door, freed on every way out."""

    def __init__(self, pointer: Optional[int]):
        if not pointer:
            raise MemoryError("cassix: the front door could not make a tape")
        self.pointer = pointer

    def __enter__(self) -> "_Handle":
        return self

    def __exit__(self, *exception: object) -> None:
        _native.front.cassix_tape_free(self.pointer)

    def json(self) -> Dict[str, Any]:
        text: bytes = _native.front.cassix_tape_json(self.pointer)
        report: Dict[str, Any] = json.loads(text.decode("utf-8", errors="surrogateescape"))
        return report

    def series(self) -> Dict[str, Any]:
        series: Dict[str, Any] = json.loads(_native.front.cassix_tape_series_json(self.pointer).decode())
        return series

    def file(self, program: int, which: str) -> Optional[bytes]:
        size = ctypes.c_size_t(0)
        data = _native.front.cassix_tape_file(self.pointer, program, _FILES[which], ctypes.byref(size))
        return ctypes.string_at(data, size.value) if data else None


def _read(recording: Recording, options: _native.ReadOptions) -> _Handle:
    with _inputs.opened(recording) as (path, name):
        with _passes:
            return _Handle(_native.front.cassix_read_path(path, name, ctypes.byref(options)))


def _tapes(handle: _Handle, report: Dict[str, Any]) -> List[Tape]:
    tapes: List[Tape] = []
    for index, program in enumerate(report.get("programs") or []):
        code = _native.front.cassix_tape_program_code(handle.pointer, index)
        blocks = {block.get("name"): block.get("status") or "failed" for block in program.get("blocks") or []}
        failure = _native.front.cassix_tape_program_failure(handle.pointer, index).decode(errors="replace")
        tapes.append(Tape(number=program.get("number") or index + 1, decoded=code == 0,
                          image=handle.file(index, "image"), header=handle.file(index, "header"),
                          body=handle.file(index, "body"),
                          statuses=(blocks.get("header", "failed"), blocks.get("body", "failed")),
                          report=report, failure=None if code == 0 else failure or _no_files(code),
                          account=program))
    for tape in tapes:
        tape.programs = tapes
    return tapes


def _no_files(code: int) -> str:
    return f"its files could not be written (error {code}: {message(code)})"


def _failure(report: Dict[str, Any], tapes: List[Tape]) -> str:
    if tapes:
        return "; ".join(f"program {tape.number}: {tape.failure}" for tape in tapes)
    advice = report.get("advice") or []
    return "; ".join(str(line) for line in advice) or "no program was found on the recording"


def _settle(handle: _Handle) -> Tape:
    report = handle.json()
    if report.get("error"):
        name = report.get("recording")
        raise FormatError(f"{name}: {report['error']}" if name else str(report["error"]), report)
    tapes = _tapes(handle, report)
    decoded = [tape for tape in tapes if tape.decoded]
    if not decoded:
        raise DecodeError(_failure(report, tapes), report, tapes)
    return decoded[0]


def decode(recording: Recording, *, channel: Union[str, int] = "mix", first: bool = False) -> Tape:
    """Reads a recording with the tape reader and returns its first program
    that decoded; ``.programs`` holds every program of the side, each with
    its statuses, its image (None where it failed) and its account.

    ``recording`` is a path (".wav" added to a name with no extension, as
    the library does), the bytes of a recording file in any format the
    ``cassix`` program reads, or a binary file object (read from where it
    stands to its end). ``channel``: ``"mix"`` (the channels lined up and
    averaged), ``"left"`` or ``"right"``. ``first``: stop after the first
    program.

    Raises ``FileNotFoundError``, ``IsADirectoryError``, ``PermissionError``
    (as ``cassix.FileError``) for a file that cannot be opened,
    ``FormatError`` for what is no recording cassix reads, and
    ``DecodeError``, carrying the report and every program, when no program
    gives an image that can be trusted."""
    with _read(recording, _options(_channel(channel), first=first)) as handle:
        return _settle(handle)


def decode_frames(frames: Any, rate: float, channels: Optional[int] = None, *, polarity: Optional[int] = None,
                  channel: Union[str, int] = "mix", first: bool = False) -> Tape:
    """Decodes samples already in memory: ``frames`` is any buffer (a NumPy
    array, ``array.array``, ``memoryview``) of int16, int32, float32 or
    float64 samples, read by its own type (integers at their full scale,
    floats of full scale 1.0); one row of interleaved frames, or one row a
    frame (``channels`` then defaults to the row's length). It is read a
    block at a time, never copied whole. ``polarity`` None finds it from the
    signal. Raises ``TypeError`` for another sample type and ``DecodeError``
    as ``decode`` does."""
    view = memoryview(frames)
    sample, swap = _frames.sample_type(view)
    channels, _count = _frames.layout(view, channels)
    number = _channel(channel, channels)
    rate = _checks.rate(rate)
    if polarity is not None:
        polarity = _checks.choice("polarity", polarity, (0, 1))
    options = _options(number, first=first, polarity=polarity)
    stream = _native.front.cassix_stream_open(rate, channels, ctypes.byref(options))
    if not stream:
        raise MemoryError("cassix: the front door could not open a reader")
    try:
        _frames.feed(stream, view, channels, sample, swap)
    except BaseException:
        # Finishing is the one way to free a stream: on an interruption the
        # tape it gives goes at once.
        with _passes:
            _native.front.cassix_tape_free(_native.front.cassix_stream_finish(stream))
        raise
    with _passes:
        pointer = _native.front.cassix_stream_finish(stream)
    with _Handle(pointer) as handle:
        return _settle(handle)


def analyze(recording: Recording, *, channel: Union[str, int] = "mix", series: bool = False) -> Dict[str, Any]:
    """The reader's report on a recording as a dict, the same fields as
    ``cassix analyze --json`` (``verdict`` is "decoded" or "failed"). With
    ``series``, also ``"series"``: the envelope, the histogram of pulse
    durations and the speed that the picture shows. Takes what ``decode``
    takes and raises as it does for a file that cannot be opened; anything
    opened gets a report, also one that is no recording (its ``error``
    says why)."""
    with _read(recording, _options(_channel(channel), series=_checks.flag("series", series) == 1)) as handle:
        report = handle.json()
        if series:
            report["series"] = handle.series()
        return report


def _pulse(name: str, value: Any) -> Tuple[int, int]:
    try:
        leading, trailing = value
    except (TypeError, ValueError):
        raise (TypeError if not hasattr(value, "__iter__") else ValueError)(
            f"{name} is a pair (samples at the leading level, at the trailing level), not {value!r}") from None
    return _checks.integer(f"{name}[0]", leading), _checks.integer(f"{name}[1]", trailing)


def encode(image: Union[bytes, bytearray, memoryview], *, polarity: int = 0, header_gap: int = 22000,
           body_gap: int = 11000, long: Sequence[int] = (10, 11), short: Sequence[int] = (5, 6),
           high: int = 200, low: int = 56) -> bytes:
    """The recording of a tape image (128 header bytes, then the body its
    header announces) as the bytes of a mono 8-bit 22,050 Hz WAVE file,
    written by the same tape-signal writer as ``cassix-encode``. ``long``
    and ``short`` are a pulse's samples at its leading and trailing level.
    Raises ``ValueError`` for an image or a setting the writer refuses."""
    options = _native.EncodeOptions(_checks.choice("polarity", polarity, (0, 1)),
                                    _checks.integer("header_gap", header_gap), _checks.integer("body_gap", body_gap),
                                    *_pulse("long", long), *_pulse("short", short),
                                    _checks.integer("high", high), _checks.integer("low", low))
    data = bytes(memoryview(image).cast("B")) if not isinstance(image, bytes) else image
    size = ctypes.c_size_t(0)
    error = ctypes.c_char_p()
    pointer = _native.front.cassix_encode(data, len(data), ctypes.byref(options), ctypes.byref(size),
                                          ctypes.byref(error))
    if not pointer:
        raise ValueError("cassix.encode: " + (error.value or b"failed").decode())
    try:
        return ctypes.string_at(pointer, size.value)
    finally:
        _native.front.cassix_bytes_free(pointer)
