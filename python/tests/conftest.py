"""Shared fixtures: the repository's sample and damaged dumps written by the
project's dump generator, and the cassix program to compare with."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def _tool(variable):
    value = os.environ.get(variable)
    if not value or not Path(value).exists():
        pytest.fail(f"{variable} must name the built program (scripts/test-python.sh sets it)")
    return value


@pytest.fixture(scope="session")
def check_report():
    """check_report(document, definition=None): fails unless a JSON document
    (or, with definition="recording", one recording's account) holds to the
    schema the program ships, by the checker every suite shares."""
    sys.path.insert(0, str(ROOT / "tests"))
    from check_report_schema import check
    return check


@pytest.fixture(scope="session")
def sample():
    return ROOT / "examples" / "sample.wav", (ROOT / "examples" / "sample.csx").read_bytes()


@pytest.fixture(scope="session")
def program():
    return _tool("CASSIX_PROGRAM")


@pytest.fixture(scope="session")
def dumps(tmp_path_factory):
    """dumps(case) -> (recording, expected image), written once per case."""
    writer = _tool("CASSIX_WRITE_DUMP")
    folder = tmp_path_factory.mktemp("dumps")
    written = {}

    def make(case):
        if case not in written:
            listing = subprocess.run([writer, str(folder), case], check=True, capture_output=True, text=True)
            written[case] = Path(listing.stdout.split()[-1])
        recording = written[case]
        return recording, (folder / f"{case}.expected.csx").read_bytes()

    return make
