#!/usr/bin/env python3
"""The JSON documents cassix writes, checked against the schema it ships
(report/report.schema.json) with Debian's python3-jsonschema: one checker
for the programs' suite, the Python package's tests and the page's tests.

    check_report_schema.py [--definition NAME] [--schema FILE] DOCUMENT...
        each DOCUMENT (a file, or - for standard input) against the whole
        schema, or against one of its $defs (recording: the per-recording
        object the front door hands the Python package and the page)
    check_report_schema.py --documented FILE...
        the schema itself: every object closed and its fields required, and
        every field named in each FILE (the manual's pages)

As a module: problems(document, definition=None) gives the faults in words,
check(document, definition=None) raises AssertionError with them."""
import argparse
import json
import re
import sys
from pathlib import Path

import jsonschema

SCHEMA = Path(__file__).resolve().parents[1] / "report" / "report.schema.json"
# Fields a document may leave out: they carry something only some have.
OPTIONAL = {"recording_bytes"}


def load(path=SCHEMA):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def _validator(schema, definition):
    if definition is not None:
        if definition not in schema.get("$defs", {}):
            raise KeyError(f"the schema has no definition {definition!r}")
        schema = {"$defs": schema["$defs"], "$ref": f"#/$defs/{definition}"}
    return jsonschema.Draft202012Validator(schema)


def problems(document, definition=None, schema=None):
    """The ways document breaks the schema (or its definition), each as
    'at PLACE: WHAT'; empty when it holds."""
    validator = _validator(schema if schema is not None else load(), definition)
    found = []
    for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
        place = "/".join(str(part) for part in error.absolute_path) or "the top"
        # A oneOf names no branch; the branch whose own faults are fewest
        # is the one the entry meant to be.
        if error.validator == "oneOf" and error.context:
            branches = {}
            for sub in error.context:
                branches.setdefault(sub.relative_schema_path[0], []).append(sub)
            closest = min(branches.values(), key=len)
            for sub in closest:
                inner = "/".join(str(part) for part in sub.absolute_path) or place
                found.append(f"at {inner}: {sub.message}")
            continue
        found.append(f"at {place}: {error.message}")
    return found


def check(document, definition=None, schema=None):
    found = problems(document, definition, schema)
    if found:
        raise AssertionError("the document breaks the report's schema:\n  " + "\n  ".join(found))


def _objects(node, place="the schema"):
    """Every object schema in the schema, with where it is."""
    if isinstance(node, dict):
        if "properties" in node:
            yield place, node
        for key, value in node.items():
            yield from _objects(value, f"{place}/{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            yield from _objects(value, f"{place}/{i}")


def schema_problems(schema, documented=()):
    """What keeps the schema from describing every field: a field without a
    type, an object open to fields it does not name, a field not required,
    a field the manual's pages do not name."""
    found = [f"the schema: {error.message}" for error in
             jsonschema.Draft202012Validator(jsonschema.Draft202012Validator.META_SCHEMA).iter_errors(schema)]
    typed = ("type", "const", "enum", "$ref", "oneOf")
    fields = set()
    for place, node in _objects(schema):
        if node.get("type") != "object":
            found.append(f"{place}: an object schema without type object")
        if node.get("additionalProperties") is not False:
            found.append(f"{place}: additionalProperties must be false")
        required = set(node.get("required", []))
        for name, field in node["properties"].items():
            fields.add(name)
            if not any(key in field for key in typed):
                found.append(f"{place}/properties/{name}: no type")
            if name not in required and name not in OPTIONAL:
                found.append(f"{place}/properties/{name}: not required")
        for name in required - set(node["properties"]):
            found.append(f"{place}: requires {name}, which it does not describe")
    for page in documented:
        text = Path(page).read_text(encoding="utf-8")
        # A troff page escapes the underscore's neighbours, not the name.
        text = text.replace("\\fB", "").replace("\\fR", "").replace("\\fI", "").replace("\\-", "-")
        for name in sorted(fields):
            if not re.search(rf"(?<![A-Za-z0-9_]){re.escape(name)}(?![A-Za-z0-9_])", text):
                found.append(f"{page}: the field {name} is not documented")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--definition", help="check against this one of the schema's $defs")
    parser.add_argument("--schema", default=str(SCHEMA), help="the schema file (default: the source tree's)")
    parser.add_argument("--documented", action="store_true",
                        help="check the schema itself, and that each FILE names every field")
    parser.add_argument("files", nargs="+", metavar="FILE")
    arguments = parser.parse_args()
    schema = load(arguments.schema)
    if arguments.documented:
        found = schema_problems(schema, arguments.files)
        for line in found:
            print(line, file=sys.stderr)
        return 1 if found else 0
    failed = False
    for name in arguments.files:
        text = sys.stdin.read() if name == "-" else Path(name).read_text(encoding="utf-8")
        try:
            document = json.loads(text)
        except ValueError as error:
            print(f"{name}: not JSON: {error}", file=sys.stderr)
            failed = True
            continue
        for line in problems(document, arguments.definition, schema):
            print(f"{name}: {line}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
