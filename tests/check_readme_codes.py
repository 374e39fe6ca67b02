#!/usr/bin/env python3
"""Fails unless the README's table of result codes lists every code the
library and its platform layers can give (src/platform/codes.h), and the ones
the Windows layer passes on from the system that users meet (123), so that no
code a program prints is missing from the table; unless cassix.h has a macro
for each code of the table, named CASSIX_ and the table's Windows name, with
the table's value, and none besides; and unless every code the manual page
lists is among them."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text()
section = re.search(r"^### Result codes\n(.*?)^#", readme, re.S | re.M)
if section is None:
    sys.exit("README has no section 'Result codes'")
table = {int(code): name for code, name in re.findall(r"^\| (\d+) \| `(ERROR_\w+)` \|", section.group(1), re.M)}
documented = set(table)
header = (root / "src/platform/codes.h").read_text()
produced = {int(code) for code in re.findall(r"kError\w+ = (\d+);", header)}
if len(produced) < 10:
    sys.exit(f"read only {len(produced)} codes from codes.h")
missing = sorted((produced | {123}) - documented)
if missing:
    sys.exit(f"codes missing from the README's table: {missing}")

public = (root / "include/cassix.h").read_text()
macros = {name: int(value) for name, value in re.findall(r"^#define CASSIX_(ERROR_\w+) (\d+)u\b", public, re.M)}
expected = {name: code for code, name in table.items()}
if macros != expected:
    wrong = sorted(set(macros.items()) ^ set(expected.items()))
    sys.exit(f"cassix.h's result-code macros and the README's table differ in: {wrong}")

page = (root / "cmake/man/cassix.h2m").read_text()
codes = re.search(r"^\[RESULT CODES\]\n(.*?)^\[", page, re.S | re.M)
if codes is None:
    sys.exit("the manual page has no section RESULT CODES")
listed = {int(code) for code in re.findall(r"^\.B (\d+)$", codes.group(1), re.M)}
if len(listed) < 10 or listed - documented:
    sys.exit(f"the manual page lists {sorted(listed)}; without a macro: {sorted(listed - documented)}")
print(f"README documents all {len(produced)} codes of codes.h and 123; cassix.h names all {len(macros)};"
      f" the manual page's {len(listed)} are among them")
