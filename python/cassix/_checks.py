"""Arguments checked before ctypes sees them: ctypes cuts a path at its
first NUL, wraps an integer to its C width and truncates a float, so each
would silently run something other than what was asked."""
from __future__ import annotations

import math
import numbers
import operator
import os
from typing import Any, Sequence, Tuple

INT32 = (-2**31, 2**31 - 1)
UINT32 = (0, 2**32 - 1)


def integer(name: str, value: Any, bounds: Tuple[int, int] = INT32) -> int:
    """A whole number (not a bool, not a float) that the C side holds as it is."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    number = operator.index(value)
    if not bounds[0] <= number <= bounds[1]:
        raise OverflowError(f"{name} {number} is outside {bounds[0]}..{bounds[1]}")
    return number


def choice(name: str, value: Any, allowed: Sequence[int]) -> int:
    """One of a few integers (a bool counts as 0 or 1)."""
    if isinstance(value, bool):
        value = int(value)
    if not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be one of {', '.join(map(str, allowed))}, not {type(value).__name__}")
    number = operator.index(value)
    if number not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(map(str, allowed))}, not {number}")
    return number


def flag(name: str, value: Any) -> int:
    """True or False (or 1 or 0) as the library's 1 or 0."""
    return choice(name, value, (0, 1))


def rate(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"rate must be a number of samples a second, not {type(value).__name__}")
    number = float(value)
    if not math.isfinite(number) or not 4000 <= number <= 768000:
        raise ValueError(f"rate must be 4,000 to 768,000 samples a second, not {value}")
    return number


def path(value: Any) -> bytes:
    """A recording's path as the bytes the C side is given."""
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"a recording's path is a str or a path-like object, not {type(value).__name__}")
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"a path holds no NUL character: {os.fsdecode(encoded)!r}")
    if not encoded:
        raise ValueError("the path is empty")
    return encoded
