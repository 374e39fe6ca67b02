#!/usr/bin/env python3
"""Converts one recording with the library, from Python through ctypes."""
import ctypes
import ctypes.util
import os
import sys


def load_library():
    # CASSIX_LIBRARY names the library file when it is not installed where
    # the system looks.
    path = os.environ.get("CASSIX_LIBRARY") or ctypes.util.find_library("cassix")
    if not path:
        sys.exit("libcassix not found; set CASSIX_LIBRARY to its path")
    # On 32-bit Windows the functions use the stdcall convention.
    loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
    lib = loader(path)
    lib.LoadCassix.argtypes = [ctypes.c_char_p] + [ctypes.c_int32] * 7
    lib.LoadCassix.restype = ctypes.c_uint32
    lib.GetMessageString.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_int32]
    lib.GetMessageString.restype = ctypes.c_char_p
    return lib


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} RECORDING")
    lib = load_library()
    recording = os.fsencode(sys.argv[1])
    # One pass, split output, skip 6 samples, dead band of 20 around 128.
    code = lib.LoadCassix(recording, 0, 0, 0, 1, 0, 6, 20)
    if code != 0:
        buffer = ctypes.create_string_buffer(256)
        line = lib.GetMessageString(code, buffer, len(buffer))
        text = line.decode(errors="replace") if line else "(no text)"
        print(f"{sys.argv[1]}: error {code}: {text}", file=sys.stderr)
        return 1
    print(f"{sys.argv[1]}: converted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
