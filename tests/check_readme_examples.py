#!/usr/bin/env python3
"""Fails unless every example the README shows is, line for line, the file it
names: the examples the tests run are the ones readers copy."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text()
pattern = re.compile(r"<!-- example: (\S+) -->\n```\w*\n(.*?)```\n", re.S)
found = pattern.findall(readme)
if len(found) < 3:
    sys.exit(f"README shows {len(found)} examples; expected the C, C++ and Python ones")
for name, shown in found:
    actual = (root / name).read_text()
    if shown != actual:
        sys.exit(f"README's copy of {name} differs from the file")
    print(f"{name}: the README shows it as it stands")
