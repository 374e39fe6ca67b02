"""Finds and loads the two native libraries, and declares their functions.

They sit in the package's lib/ folder, which is no package itself: a
shared library named like an extension module would be listed among the
package's modules (by help() and pkgutil) and could be imported as one."""
from __future__ import annotations

import ctypes
import os
from pathlib import Path

HERE = Path(__file__).resolve().parent / "lib"


class ReadOptions(ctypes.Structure):
    _fields_ = [("polarity", ctypes.c_int32), ("channel", ctypes.c_int32),
                ("firstOnly", ctypes.c_int32), ("series", ctypes.c_int32)]


class EncodeOptions(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in (
        "polarity", "headerGap", "bodyGap", "longLeading", "longTrailing",
        "shortLeading", "shortTrailing", "high", "low")]


def _candidates(variable: str, name: str, beside: Path | None) -> list[Path]:
    given = os.environ.get(variable)
    if given:
        return [Path(given)]
    places = [HERE / name]
    if beside is not None:
        places.append(beside / name)
    return places


def _load(variable: str, name: str, beside: Path | None = None) -> tuple[ctypes.CDLL, Path]:
    tried = []
    for path in _candidates(variable, name, beside):
        if path.exists():
            # Global, so that the front door finds the library already loaded.
            return ctypes.CDLL(str(path), mode=ctypes.RTLD_GLOBAL), path
        tried.append(str(path))
    raise ImportError(f"cassix: {name} not found (looked at {', '.join(tried)}); "
                      f"set {variable} to its path")


library, library_path = _load("CASSIX_LIBRARY", "libcassix.so.1")
front, front_path = _load("CASSIX_FRONT_LIBRARY", "libcassix_front.so", library_path.parent)

library.LoadCassix.argtypes = [ctypes.c_char_p] + [ctypes.c_int32] * 7
library.LoadCassix.restype = ctypes.c_uint32
library.GetMessageString.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_int32]
library.GetMessageString.restype = ctypes.c_char_p

_tape = ctypes.c_void_p
_stream = ctypes.c_void_p
_declarations = {
    "cassix_read_options_default": ([ctypes.POINTER(ReadOptions)], None),
    "cassix_stream_open": ([ctypes.c_double, ctypes.c_int32, ctypes.POINTER(ReadOptions)], _stream),
    "cassix_stream_feed": ([_stream, ctypes.c_void_p, ctypes.c_size_t], None),
    "cassix_stream_feed_samples": ([_stream, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32], ctypes.c_uint32),
    "cassix_stream_finish": ([_stream], _tape),
    "cassix_read_file": ([ctypes.c_char_p, ctypes.POINTER(ReadOptions)], _tape),
    "cassix_read_path": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ReadOptions)], _tape),
    "cassix_recording_open_name": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t], ctypes.c_size_t),
    "cassix_recording_kind": ([ctypes.c_char_p], ctypes.c_int32),
    "cassix_tape_json": ([_tape], ctypes.c_char_p),
    "cassix_tape_series_json": ([_tape], ctypes.c_char_p),
    "cassix_tape_decoded": ([_tape], ctypes.c_int32),
    "cassix_tape_program_count": ([_tape], ctypes.c_size_t),
    "cassix_tape_program_code": ([_tape, ctypes.c_size_t], ctypes.c_uint32),
    "cassix_tape_program_failure": ([_tape, ctypes.c_size_t], ctypes.c_char_p),
    "cassix_tape_file": ([_tape, ctypes.c_size_t, ctypes.c_int32, ctypes.POINTER(ctypes.c_size_t)],
                         ctypes.POINTER(ctypes.c_uint8)),
    "cassix_tape_free": ([_tape], None),
    "cassix_encode_options_default": ([ctypes.POINTER(EncodeOptions)], None),
    "cassix_encode": ([ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(EncodeOptions),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p)],
                      ctypes.POINTER(ctypes.c_uint8)),
    "cassix_bytes_free": ([ctypes.POINTER(ctypes.c_uint8)], None),
}
for _name, (_arguments, _result) in _declarations.items():
    _function = getattr(front, _name)
    _function.argtypes = _arguments
    _function.restype = _result

# The front door's enumerations (cassix_front.h).
SAMPLE_INT16, SAMPLE_INT32, SAMPLE_FLOAT32, SAMPLE_FLOAT64 = 0, 1, 2, 3
KIND_NATIVE, KIND_FOREIGN, KIND_UNOPENABLE = 0, 1, 2
FILE_IMAGE, FILE_HEADER, FILE_BODY = 0, 1, 2


def open_name(path: bytes) -> bytes:
    """The file the library opens for path (".wav" added where the naming
    rule adds it)."""
    length = front.cassix_recording_open_name(path, None, 0)
    buffer = ctypes.create_string_buffer(length + 1)
    front.cassix_recording_open_name(path, buffer, len(buffer))
    return buffer.value
