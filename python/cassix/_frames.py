"""Samples in memory, by their type: any buffer of int16, int32, float32 or
float64 (array.array, memoryview, a NumPy array, through the buffer
protocol alone), fed to the front door a block at a time, so that a long
recording is never copied whole."""
from __future__ import annotations

import ctypes
import sys
from array import array
from typing import Any, Iterator, Optional, Tuple

from . import _checks, _native

# Bytes handed over at a time.
BLOCK = 1 << 20

# struct letters by (kind, size): a signed integer of 2 or 4 bytes, or a
# float of 4 or 8.
_TYPES = {("int", 2): _native.SAMPLE_INT16, ("int", 4): _native.SAMPLE_INT32,
          ("float", 4): _native.SAMPLE_FLOAT32, ("float", 8): _native.SAMPLE_FLOAT64}
_ARRAY_CODES = {_native.SAMPLE_INT16: "h", _native.SAMPLE_INT32: "i", _native.SAMPLE_FLOAT32: "f",
                _native.SAMPLE_FLOAT64: "d"}
_NATIVE_ORDER = "<" if sys.byteorder == "little" else ">"


def sample_type(view: memoryview) -> Tuple[int, bool]:
    """(the front door's sample type, whether bytes must be swapped)."""
    form = view.format
    order = form[0] if form[:1] in ("@", "=", "<", ">", "!") else "@"
    letter = form.lstrip("@=<>!")
    kind = "int" if letter in ("h", "i", "l", "q") else "float" if letter in ("f", "d") else None
    if kind is not None:
        sample = _TYPES.get((kind, view.itemsize))
        if sample is not None:
            swap = order in "<>!" and (">" if order == "!" else order) != _NATIVE_ORDER
            return sample, swap
    raise TypeError(f"frames must hold int16, int32, float32 or float64 samples, not {_describe(form, view.itemsize)}")


def _describe(form: str, itemsize: int) -> str:
    letter = form.lstrip("@=<>!")
    if letter in ("b", "h", "i", "l", "q"):
        return f"int{itemsize * 8}"
    if letter in ("B", "H", "I", "L", "Q"):
        return f"uint{itemsize * 8}"
    if letter in ("e", "f", "d"):
        return f"float{itemsize * 8}"
    if letter == "?":
        return "bool"
    return f"items of format {form!r}"


def layout(view: memoryview, channels: Optional[int]) -> Tuple[int, int]:
    """(channels, frames) from the buffer's shape and the channels given."""
    shape = view.shape or ()
    if len(shape) not in (1, 2):
        raise ValueError(f"frames must be one row of interleaved samples or one row a frame, not {view.ndim}-dimensional")
    from_shape = shape[1] if len(shape) == 2 else None
    if channels is None:
        channels = from_shape if from_shape is not None else 1
    channels = _checks.integer("channels", channels)
    if not 1 <= channels <= 64:
        raise ValueError(f"channels must be 1 to 64, not {channels}")
    if from_shape is not None and from_shape != channels:
        raise ValueError(f"frames has {from_shape} channels a row, but channels is {channels}")
    items = shape[0] * (from_shape or 1)
    if items % channels:
        raise ValueError(f"{items} samples are no whole number of frames of {channels} channels")
    return channels, items // channels


def _pieces(view: memoryview, frame_bytes: int) -> Iterator[memoryview]:
    """The buffer's bytes in order, in pieces of whole frames."""
    rows = BLOCK // frame_bytes or 1
    if view.c_contiguous:
        flat = view.cast("B") if view.ndim > 1 or view.format != "B" else view
        step = rows * frame_bytes
        for start in range(0, flat.nbytes, step):
            yield flat[start:start + step]
        return
    # Strided (a slice with a step, a transposed array): a block of rows at
    # a time in C order.
    shape = view.shape or (0,)
    row_bytes = view.itemsize * (shape[1] if len(shape) == 2 else 1)
    step = max(1, BLOCK // row_bytes)
    for start in range(0, shape[0], step):
        yield memoryview(view[start:start + step].tobytes())


def feed(stream: int, frames: Any, channels: int, sample: int, swap: bool) -> None:
    view = memoryview(frames)
    item = view.itemsize
    frame_bytes = item * channels
    scratch = (ctypes.c_char * max(frame_bytes, (BLOCK // frame_bytes or 1) * frame_bytes))()
    target = memoryview(scratch).cast("B")
    for piece in _pieces(view, frame_bytes):
        size = piece.nbytes
        if swap:
            swapped = array(_ARRAY_CODES[sample])
            if swapped.itemsize != item:
                raise TypeError(f"this system has no {item}-byte array type to swap the samples' byte order")
            swapped.frombytes(piece)
            swapped.byteswap()
            piece = memoryview(swapped).cast("B")
        target[:size] = piece
        _native.front.cassix_stream_feed_samples(stream, scratch, size // frame_bytes, sample)
    del target

