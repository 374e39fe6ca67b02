#!/usr/bin/env python3
"""decode_frames on a long recording in memory, for each sample type: the
time it takes and the most the package holds at once (tracemalloc), with
the sample recording's samples repeated (60 times: 22.4 minutes, 60
programs). Run with a Python that has the package and NumPy installed:

    VENV/bin/python bench/python_frames.py [REPEATS]
"""
import sys
import time
import tracemalloc
from pathlib import Path

import numpy

import cassix

ROOT = Path(__file__).resolve().parents[1]


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    raw = (ROOT / "examples" / "sample.wav").read_bytes()
    image = (ROOT / "examples" / "sample.csx").read_bytes()
    levels = (numpy.frombuffer(raw[raw.index(b"data") + 8:], dtype=numpy.uint8).astype(numpy.float64) - 128) / 128
    print("| type | array | time | most the package held at once |")
    print("|---|---|---|---|")
    for dtype, scale in (("float64", 1.0), ("float32", 1.0), ("int32", 2**31 - 1), ("int16", 32767)):
        frames = numpy.tile(levels * 0.8 * scale, repeats).astype(dtype)
        tracemalloc.start()
        start = time.perf_counter()
        tape = cassix.decode_frames(frames, 22050)
        seconds = time.perf_counter() - start
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        images = [program.image for program in tape.programs]
        if images != [image] * repeats:
            sys.exit(f"{dtype}: {sum(i == image for i in images)} of {repeats} programs came back as the image")
        print(f"| {dtype} | {frames.nbytes / 1e6:.1f} MB | {seconds:.2f} s | {peak / 1e6:.2f} MB |")


if __name__ == "__main__":
    main()
