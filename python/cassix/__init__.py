"""Cassette tape recordings to tape files, from Python.

``convert`` runs the cassix library on a recording, as ``LoadCassix`` does,
and writes the tape files beside it. ``decode`` reads a recording in any
format the ``cassix`` program reads with the tape reader, which settles every
block from both of its recorded copies, and returns the tape files as bytes;
``analyze`` returns the reader's report alone; ``encode`` writes the
recording of a tape image.

A recording that does not decode raises an exception that says why: a
wrong image is never returned as decoded.
"""
from __future__ import annotations

import ctypes
import json
import os
import tempfile
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from . import _native

__all__ = ["Error", "DecodeError", "Tape", "convert", "decode", "decode_frames", "analyze", "encode",
           "message"]
try:
    from importlib.metadata import version as _version

    __version__ = _version("cassix")
except Exception:  # run from a source tree that was never installed
    __version__ = "unknown"

Recording = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]

# The library's passes must not overlap within one process (its hold mode
# remembers the last level across calls), and making a tape runs one.
_passes = threading.Lock()

_CHANNELS = {"mix": -1, "left": 0, "right": 1}
_FILES = {"image": 0, "header": 1, "body": 2}


class Error(Exception):
    """A failure: ``code`` is the library's result code (a Windows system
    error code) where there is one, else None; ``text`` says what failed."""

    def __init__(self, code: Optional[int], text: str):
        super().__init__(f"error {code}: {text}" if code is not None else text)
        self.code = code
        self.text = text


class DecodeError(Error):
    """The recording was read but gave no image that can be trusted.
    ``report`` is the reader's report, as ``analyze`` returns it."""

    def __init__(self, text: str, report: Dict[str, Any]):
        super().__init__(None, text)
        self.report = report


def message(code: int) -> str:
    """The library's one line of text for a result code."""
    buffer = ctypes.create_string_buffer(512)
    line = _native.library.GetMessageString(code, buffer, len(buffer))
    return line.decode(errors="replace").strip() if line else f"(no text for code {code})"


def convert(path: Union[str, "os.PathLike[str]"], *, auto: bool = False, polarity: int = 0, hold: bool = False,
            split: bool = False, dead_band_level: int = 0, skip: int = 6, threshold: int = 20) -> None:
    """Converts a mono 8-bit 22,050 Hz WAVE recording with the library alone.

    Writes ``BASE.csx`` (and with ``split``, ``BASE_head.dat`` and
    ``BASE_body.dat``) beside the recording, as ``LoadCassix`` does with the
    same settings. Raises ``Error`` with the library's code and text when the
    pass fails (2: the recording was not found; 13 and 259: its content).
    """
    with _passes:
        code = _native.library.LoadCassix(os.fsencode(path), 1 if auto else 0, 1 if polarity else 0,
                                          1 if hold else 0, 1 if split else 0, 1 if dead_band_level else 0,
                                          int(skip), int(threshold))
    if code != 0:
        raise Error(code, message(code))


@dataclass
class Tape:
    """One program of a recording, as the reader settled it.

    ``image`` is the tape image (header then body), ``header`` and ``body``
    the split files, all as the library writes them; None for a program that
    did not decode. ``report`` is the whole recording's report and
    ``programs`` every program on it, this one included (the first is the
    ``Tape`` that ``decode`` returns)."""

    number: int
    decoded: bool
    image: Optional[bytes] = field(repr=False)
    header: Optional[bytes] = field(repr=False)
    body: Optional[bytes] = field(repr=False)
    statuses: Tuple[str, str]
    # Not compared: every program of a side holds the same report and list.
    report: Dict[str, Any] = field(repr=False, compare=False)
    programs: List["Tape"] = field(default_factory=list, repr=False, compare=False)


def _options(channel: Union[str, int], series: bool = False, first: bool = False,
             polarity: Optional[int] = None) -> _native.ReadOptions:
    options = _native.ReadOptions()
    _native.front.cassix_read_options_default(ctypes.byref(options))
    if isinstance(channel, str):
        if channel not in _CHANNELS:
            raise ValueError(f"channel is 'mix', 'left' or 'right', not {channel!r}")
        options.channel = _CHANNELS[channel]
    else:
        if channel < -1:
            raise ValueError(f"channel is -1 (mix) or a channel number, not {channel}")
        options.channel = int(channel)
    if polarity is not None:
        if polarity not in (0, 1):
            raise ValueError(f"polarity is 0, 1 or None (found from the signal), not {polarity!r}")
        options.polarity = polarity
    options.firstOnly = 1 if first else 0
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
        return json.loads(_native.front.cassix_tape_json(self.pointer).decode("utf-8", errors="surrogateescape"))

    def series(self) -> Dict[str, Any]:
        return json.loads(_native.front.cassix_tape_series_json(self.pointer).decode())

    def file(self, program: int, which: str) -> Optional[bytes]:
        size = ctypes.c_size_t(0)
        data = _native.front.cassix_tape_file(self.pointer, program, _FILES[which], ctypes.byref(size))
        return ctypes.string_at(data, size.value) if data else None


def _read(recording: Recording, options: _native.ReadOptions) -> _Handle:
    if isinstance(recording, (bytes, bytearray, memoryview)):
        # The program's reading takes files: the bytes go through one, so
        # that every format it reads is read the same way.
        with tempfile.TemporaryDirectory(prefix="cassix-") as folder:
            # With an extension, so that the naming rule adds none.
            path = Path(folder) / "recording.dat"
            path.write_bytes(bytes(recording))
            return _read(str(path), options)
    with _passes:
        return _Handle(_native.front.cassix_read_file(os.fsencode(recording), ctypes.byref(options)))


def _failure(report: Dict[str, Any]) -> str:
    if report.get("error"):
        return str(report["error"])
    programs = report.get("programs") or []
    if not programs:
        return "no program was found on the recording"
    causes = [f"{block['name']}: {block['cause']}" for block in programs[0]["blocks"] if block.get("cause")]
    return "; ".join(causes) or "the first program did not decode"


def _tapes(handle: _Handle, report: Dict[str, Any]) -> List[Tape]:
    tapes: List[Tape] = []
    for index, program in enumerate(report.get("programs") or []):
        code = _native.front.cassix_tape_program_code(handle.pointer, index)
        blocks = {block["name"]: block["status"] for block in program["blocks"]}
        tapes.append(Tape(number=program["number"], decoded=code == 0,
                          image=handle.file(index, "image"), header=handle.file(index, "header"),
                          body=handle.file(index, "body"),
                          statuses=(blocks.get("header", "failed"), blocks.get("body", "failed")),
                          report=report))
    for tape in tapes:
        tape.programs = tapes
    return tapes


def _settle(handle: _Handle) -> Tape:
    report = handle.json()
    tapes = _tapes(handle, report)
    if not tapes or not tapes[0].decoded:
        raise DecodeError(_failure(report), report)
    return tapes[0]


def decode(recording: Recording, *, channel: Union[str, int] = "mix", first: bool = False) -> Tape:
    """Reads a recording (a path, or the bytes of a file in any format the
    ``cassix`` program reads) with the tape reader and returns its first
    program; ``.programs`` holds every program of the side.

    ``channel``: ``"mix"`` (the channels lined up and averaged), ``"left"``
    or ``"right"``. ``first``: stop after the first program. Raises
    ``DecodeError`` (with the report) when the first program gives no image
    that can be trusted."""
    with _read(recording, _options(channel, first=first)) as handle:
        return _settle(handle)


def decode_frames(frames: Any, rate: float, channels: int = 1, *, polarity: Optional[int] = None,
                  channel: Union[str, int] = "mix", first: bool = False) -> Tape:
    """Decodes samples already in memory: ``frames`` is a buffer of 32-bit
    floats of full scale 1.0 (an ``array('f')``, a float32 NumPy array),
    interleaved when ``channels`` is above 1. ``polarity`` None finds it
    from the signal."""
    view = memoryview(frames).cast("B")
    if view.nbytes % (4 * channels) != 0:
        raise ValueError("frames must hold whole frames of 32-bit floats")
    count = view.nbytes // (4 * channels)
    buffer = (ctypes.c_char * view.nbytes).from_buffer_copy(view)
    stream = _native.front.cassix_stream_open(float(rate), int(channels),
                                              ctypes.byref(_options(channel, first=first, polarity=polarity)))
    if not stream:
        raise ValueError(f"cassix: cannot read {channels} channels at {rate} samples a second "
                         "(rate 4,000 to 768,000, 1 to 64 channels, channel among them)")
    _native.front.cassix_stream_feed(stream, buffer, count)
    with _passes:
        pointer = _native.front.cassix_stream_finish(stream)
    with _Handle(pointer) as handle:
        return _settle(handle)


def analyze(recording: Recording, *, channel: Union[str, int] = "mix", series: bool = False) -> Dict[str, Any]:
    """The reader's report on a recording as a dict, the same fields as
    ``cassix analyze --json`` (``verdict`` is "decoded" or "failed"). With
    ``series``, also ``"series"``: the envelope, the histogram of pulse
    durations and the speed that the picture shows."""
    with _read(recording, _options(channel, series=series)) as handle:
        report = handle.json()
        if series:
            report["series"] = handle.series()
        return report


def encode(image: Union[bytes, bytearray, memoryview], *, polarity: int = 0, header_gap: int = 22000,
           body_gap: int = 11000, long: Sequence[int] = (10, 11), short: Sequence[int] = (5, 6),
           high: int = 200, low: int = 56) -> bytes:
    """The recording of a tape image (128 header bytes, then the body its
    header announces) as the bytes of a mono 8-bit 22,050 Hz WAVE file,
    written by the same tape-signal writer as ``cassix-encode``. ``long``
    and ``short`` are a pulse's samples at its leading and trailing level.
    Raises ``ValueError`` for an image or a setting the writer refuses."""
    options = _native.EncodeOptions(int(polarity), int(header_gap), int(body_gap), int(long[0]), int(long[1]),
                                    int(short[0]), int(short[1]), int(high), int(low))
    data = bytes(image)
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
