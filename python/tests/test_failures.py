"""Failures by kind, every one pickled, and arguments refused before the
native code sees them."""
import concurrent.futures
import multiprocessing
import os
import pickle
import shutil
import subprocess

import pytest

import cassix
from helpers import image_of, lose_body, samples_of, side_of, wave_of

GAPS = {"header_gap": 3000, "body_gap": 1500}


def roundtrip(error):
    """The exception after a trip through pickle: same class, text and
    everything it carries."""
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is type(error) and str(copy) == str(error)
    assert vars(copy).keys() == vars(error).keys()
    for name in ("code", "text", "errno", "filename", "report"):
        assert getattr(copy, name, None) == getattr(error, name, None), name
    return copy


@pytest.fixture(scope="module")
def files(tmp_path_factory, sample):
    """One file of each kind a user hands over by mistake or by bad luck."""
    folder = tmp_path_factory.mktemp("kinds")
    recording, _ = sample
    (folder / "notes.wav").write_text("not a recording at all, just some words\n" * 4)
    (folder / "empty.wav").write_bytes(b"")
    (folder / "cut.wav").write_bytes(recording.read_bytes()[:3000])
    (folder / "folder.wav").mkdir()
    (folder / "silence.wav").write_bytes(wave_of(bytes([0x80]) * 44100))
    (folder / "lost.wav").write_bytes(wave_of(lose_body(image_of(300, 7), 7, **GAPS)))
    # A byte's pulses lost in both copies: the library reads on to the end.
    (folder / "both-copies.wav").write_bytes(wave_of(lose_body(image_of(300, 8), 8, hush=20, **GAPS)))
    return folder


# name: (decode's class, its code, convert's class, its code)
KINDS = {
    "missing.wav": (FileNotFoundError, 2, FileNotFoundError, 2),
    "no-folder/tape.wav": (FileNotFoundError, 3, FileNotFoundError, 3),
    "folder.wav": (IsADirectoryError, 5, IsADirectoryError, 5),
    "notes.wav": (cassix.FormatError, None, cassix.FormatError, 13),
    "empty.wav": (cassix.FormatError, None, cassix.FormatError, 1006),
    "cut.wav": (cassix.DecodeError, None, cassix.DecodeError, 259),
    "silence.wav": (cassix.DecodeError, None, cassix.DecodeError, 259),
    "lost.wav": (cassix.DecodeError, None, cassix.DecodeError, 259),
    "both-copies.wav": (cassix.DecodeError, None, cassix.DecodeError, 13),
}


@pytest.mark.parametrize("name", KINDS)
def test_each_failure_has_its_kind_and_code(files, name, check_report):
    decoded_as, decode_code, converted_as, convert_code = KINDS[name]
    path = files / name
    with pytest.raises(decoded_as) as decoding:
        cassix.decode(path)
    with pytest.raises(converted_as) as converting:
        cassix.convert(path)
    for raised, code in ((decoding.value, decode_code), (converting.value, convert_code)):
        assert isinstance(raised, cassix.Error)
        assert raised.code == code
        roundtrip(raised)
        if isinstance(raised, OSError):
            assert raised.filename == str(path) and raised.errno is not None
    if isinstance(decoding.value, cassix.FormatError):
        assert name in str(decoding.value) and decoding.value.report["verdict"] == "failed"
        check_report(decoding.value.report, "recording")
    if isinstance(decoding.value, cassix.DecodeError):
        # The account: the reader's report and every program it found.
        assert decoding.value.report["verdict"] == "failed"
        check_report(decoding.value.report, "recording")
        assert len(decoding.value.programs) == len(decoding.value.report["programs"])
        assert all(not program.decoded and program.image is None for program in decoding.value.programs)
    if name == "cut.wav":
        assert "ends early" in str(decoding.value)
    if name == "lost.wav":
        assert "program 1: body" in str(decoding.value)
        assert decoding.value.programs[0].statuses[1] == "failed"
    # analyze reports on whatever it could open, and raises as decode does otherwise.
    if issubclass(decoded_as, OSError):
        with pytest.raises(decoded_as):
            cassix.analyze(path)
    else:
        report = cassix.analyze(path)
        check_report(report, "recording")
        assert report["verdict"] == "failed"


def test_access_denied_is_a_permission_error(tmp_path, sample):
    recording, _ = sample
    folder = tmp_path / "shared"
    folder.mkdir()
    locked = folder / "locked.wav"
    shutil.copyfile(recording, locked)
    locked.chmod(0)
    folder.chmod(0o755)
    tmp_path.chmod(0o755)
    # Root reads every file: the check runs as nobody in a child of its own.
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(reader)
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            outcome = []
            for call in (cassix.decode, cassix.convert):
                try:
                    call(str(locked))
                    outcome.append(None)
                except Exception as error:  # carried back whole, as pickles
                    outcome.append(error)
            os.write(writer, pickle.dumps(outcome))
        finally:
            os._exit(0)
    os.close(writer)
    with os.fdopen(reader, "rb") as pipe:
        outcome = pickle.loads(pipe.read())
    os.waitpid(child, 0)
    for error in outcome:
        assert isinstance(error, PermissionError) and isinstance(error, cassix.Error)
        assert error.code == 5 and error.filename == str(locked)


def test_a_side_whose_first_program_fails(tmp_path, program, check_report):
    lost, kept = image_of(300, 11), image_of(120, 12)
    side = tmp_path / "side.wav"
    side.write_bytes(wave_of(side_of([lose_body(lost, 11, **GAPS), samples_of(kept, **GAPS)])))
    tape = cassix.decode(side)
    assert tape.number == 2 and tape.decoded and tape.image == kept
    first, second = tape.programs
    assert second is tape
    assert not first.decoded and first.image is None and first.header is None and first.body is None
    assert first.statuses[1] == "failed" and first.failure.startswith("body")
    assert first.account["status"] == "failed" and first.account is tape.report["programs"][0]
    check_report(tape.report, "recording")
    # The cassix program keeps the same program and names it by its place.
    run = subprocess.run([program, str(side)], capture_output=True, text=True)
    assert run.returncode != 0
    assert not (tmp_path / "side.csx").exists()
    assert (tmp_path / "side-2.csx").read_bytes() == kept
    # Stopping after the first program leaves nothing that decodes.
    with pytest.raises(cassix.DecodeError) as failed:
        cassix.decode(side, first=True)
    assert [program.number for program in failed.value.programs] == [1]


def test_a_side_where_every_program_fails(tmp_path):
    pieces = [lose_body(image_of(200, seed), seed, **GAPS) for seed in (21, 22)]
    with pytest.raises(cassix.DecodeError) as failed:
        cassix.decode(wave_of(side_of(pieces)))
    assert [program.number for program in failed.value.programs] == [1, 2]
    assert "program 1: body" in str(failed.value) and "program 2: body" in str(failed.value)
    copy = roundtrip(failed.value)
    assert [program.statuses for program in copy.programs] == [program.statuses for program in failed.value.programs]


def test_a_process_pool_over_good_and_failing_recordings(files, sample, tmp_path, check_report):
    recording, image = sample
    kept = image_of(90, 31)
    side = tmp_path / "side.wav"
    side.write_bytes(wave_of(side_of([lose_body(image_of(150, 30), 30, **GAPS), samples_of(kept, **GAPS)])))
    jobs = [str(recording), str(files / "missing.wav"), str(files / "notes.wav"), str(files / "lost.wav"), str(side),
            str(files / "folder.wav"), recording.read_bytes()]
    # Fresh interpreters: every result and failure crosses as a pickle.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        futures = [pool.submit(cassix.decode, job) for job in jobs]
        outcomes = []
        for future in futures:
            try:
                outcomes.append(future.result(timeout=120))
            except cassix.Error as error:
                outcomes.append(error)
    good, missing, notes, lost, two, folder, as_bytes = outcomes
    assert good.image == image and as_bytes.image == image and good.programs == [good]
    assert isinstance(missing, FileNotFoundError) and missing.code == 2
    assert isinstance(notes, cassix.FormatError) and notes.report["verdict"] == "failed"
    assert isinstance(lost, cassix.DecodeError) and lost.programs[0].statuses[1] == "failed"
    for report in (good.report, notes.report, lost.report, two.report):
        check_report(report, "recording")
    assert two.image == kept and [p.decoded for p in two.programs] == [False, True] and two.programs[1] is two
    assert isinstance(folder, IsADirectoryError) and folder.code == 5


def wrote_nothing(folder):
    return [path.name for path in folder.iterdir() if path.suffix != ".wav"] == []


@pytest.mark.parametrize("call, error", [
    (lambda path: cassix.convert(f"{path}\0junk"), ValueError),
    (lambda path: cassix.convert(path, skip=2**32 + 6), OverflowError),
    (lambda path: cassix.convert(path, threshold=-2**31 - 1), OverflowError),
    (lambda path: cassix.convert(path, skip=6.9), TypeError),
    (lambda path: cassix.convert(path, polarity=5), ValueError),
    (lambda path: cassix.convert(path, polarity=2**32 + 1), ValueError),
    (lambda path: cassix.convert(path, dead_band_level=-1), ValueError),
    (lambda path: cassix.convert(path, split="yes"), TypeError),
    (lambda path: cassix.convert(path, auto=2), ValueError),
    (lambda path: cassix.convert(""), ValueError),
    (lambda path: cassix.convert(42), TypeError),
    (lambda path: cassix.decode(f"{path}\0junk"), ValueError),
    (lambda path: cassix.decode(path, channel="both"), ValueError),
    (lambda path: cassix.decode(path, channel=2), ValueError),
    (lambda path: cassix.decode(path, channel=1.0), TypeError),
    (lambda path: cassix.decode(path, first=3), ValueError),
    (lambda path: cassix.decode(12345), TypeError),
    (lambda path: cassix.analyze(path, channel=-2), ValueError),
    (lambda path: cassix.message(2**40), OverflowError),
    (lambda path: cassix.message(-1), OverflowError),
    (lambda path: cassix.message(2.0), TypeError),
    (lambda path: cassix.encode(image_of(5, 1), header_gap=2**31), OverflowError),
    (lambda path: cassix.encode(image_of(5, 1), high=200.5), TypeError),
    (lambda path: cassix.encode(image_of(5, 1), long=(10,)), ValueError),
    (lambda path: cassix.encode(image_of(5, 1), short=5), TypeError),
    (lambda path: cassix.encode(image_of(5, 1), polarity=3), ValueError),
])
def test_bad_arguments_are_refused_before_anything_runs(tmp_path, sample, call, error):
    recording, _ = sample
    path = tmp_path / "tape.wav"
    shutil.copyfile(recording, path)
    with pytest.raises(error):
        call(str(path))
    assert wrote_nothing(tmp_path)


def test_the_library_refuses_a_path_too_long_for_its_names(tmp_path):
    long_name = tmp_path / ("t" * 200) / ("t" * 100 + ".wav")
    with pytest.raises(ValueError) as refused:
        cassix.convert(long_name)
    assert isinstance(refused.value, cassix.ArgumentError) and refused.value.code == 87
    roundtrip(refused.value)
