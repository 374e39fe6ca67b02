#!/usr/bin/env python3
"""Fails unless the README's table of result codes lists every code the
library and its platform layers can give (src/platform/codes.h), and the ones
the Windows layer passes on from the system that users meet (123), so that no
code a program prints is missing from the table."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text()
section = re.search(r"^### Result codes\n(.*?)^#", readme, re.S | re.M)
if section is None:
    sys.exit("README has no section 'Result codes'")
documented = {int(code) for code in re.findall(r"^\| (\d+) \|", section.group(1), re.M)}
header = (root / "src/platform/codes.h").read_text()
produced = {int(code) for code in re.findall(r"kError\w+ = (\d+);", header)}
if len(produced) < 10:
    sys.exit(f"read only {len(produced)} codes from codes.h")
missing = sorted((produced | {123}) - documented)
if missing:
    sys.exit(f"codes missing from the README's table: {missing}")
print(f"README documents all {len(produced)} codes of codes.h and 123")
