"""What decode and decode_frames take: samples of every type in every
layout a buffer has, file objects, and bytes that leave nothing behind."""
import io
import os
import pkgutil
import random
import signal
import subprocess
import sys
import threading
import time
import tracemalloc
from array import array
from importlib import metadata
from pathlib import Path

import pytest

import cassix
from helpers import wave_of

ROOT = Path(__file__).resolve().parents[2]
FULL_SCALE = {"h": 32768, "i": 2**31, "f": 1.0, "d": 1.0}


@pytest.fixture(scope="module")
def levels(sample):
    """The sample recording's samples as levels of full scale 1.0."""
    recording, image = sample
    raw = recording.read_bytes()
    samples = raw[raw.index(b"data") + 8:]
    return [(byte - 128) / 128.0 for byte in samples], image


def typed(levels, code, gain):
    scale = FULL_SCALE[code] * gain
    if code in "hi":
        top = FULL_SCALE[code] - 1
        return array(code, (max(-top - 1, min(top, round(level * scale))) for level in levels))
    return array(code, (level * scale for level in levels))


def interleave(left, right):
    frames = array(left.typecode, bytes(left.itemsize * 2 * len(left)))
    frames[0::2], frames[1::2] = left, right
    return frames


@pytest.mark.parametrize("code", "hifd")
def test_every_sample_type_by_its_own_type(levels, code, check_report):
    values, image = levels
    # Any gain a sound card gives; the reader finds the levels itself.
    gain = random.Random(code).uniform(0.2, 1.0)
    mono = typed(values, code, gain)
    tape = cassix.decode_frames(mono, 22050)
    assert tape.image == image
    assert tape.report["duration_seconds"] == pytest.approx(len(values) / 22050, abs=0.01)
    check_report(tape.report, "recording")
    # The same bytes seen through a read-only memoryview of that type.
    assert cassix.decode_frames(memoryview(mono.tobytes()).cast(code), 22050).image == image
    # Stereo, the right channel inverted and a sample late.
    late = array(code, [mono[0]]) + mono[:-1]
    stereo = interleave(mono, array(code, (-value if code in "fd" else min(-value, FULL_SCALE[code] - 1)
                                           for value in late)))
    assert cassix.decode_frames(stereo, 22050, 2).image == image
    assert cassix.decode_frames(stereo, 22050, 2, channel="right", polarity=1).image == image


@pytest.mark.parametrize("frames", [
    array("b", [0] * 64), array("B", [0] * 64), array("H", [0] * 64), array("q", [0] * 64), array("Q", [0] * 64),
    b"\0" * 64, bytearray(64), memoryview(b"\0" * 64).cast("c"),
])
def test_other_sample_types_are_refused(frames):
    with pytest.raises(TypeError, match="int16, int32, float32 or float64"):
        cassix.decode_frames(frames, 22050)


@pytest.mark.parametrize("call, error", [
    (lambda: cassix.decode_frames(array("f"), 22050, 0), ValueError),
    (lambda: cassix.decode_frames(array("f"), 22050, 65), ValueError),
    (lambda: cassix.decode_frames(array("f", [0.0] * 3), 22050, 2), ValueError),
    (lambda: cassix.decode_frames(array("f"), 3999), ValueError),
    (lambda: cassix.decode_frames(array("f"), float("nan")), ValueError),
    (lambda: cassix.decode_frames(array("f"), "22050"), TypeError),
    (lambda: cassix.decode_frames(array("f", [0.0] * 4), 22050, 2, channel=2), ValueError),
    (lambda: cassix.decode_frames(array("f"), 22050, 2**40), OverflowError),
    (lambda: cassix.decode_frames(array("f"), 22050, polarity=-1), ValueError),
    (lambda: cassix.decode_frames([0.0] * 10, 22050), TypeError),
])
def test_frames_arguments_are_checked(call, error):
    with pytest.raises(error):
        call()


def test_no_frames_decode_to_an_account_of_nothing(check_report):
    with pytest.raises(cassix.DecodeError) as empty:
        cassix.decode_frames(array("h"), 22050)
    assert empty.value.programs == [] and empty.value.report["verdict"] == "failed"
    check_report(empty.value.report, "recording")


@pytest.fixture(scope="module")
def numpy(pytestconfig):
    if os.environ.get("CASSIX_REQUIRE_NUMPY"):
        import numpy
        return numpy
    return pytest.importorskip("numpy")


@pytest.mark.parametrize("dtype", ["<i2", ">i2", "=i4", ">i4", "<f4", ">f4", "=f8", ">f8"])
def test_numpy_arrays_in_every_layout(numpy, levels, dtype):
    values, image = levels
    scale = {"i2": 32767, "i4": 2**31 - 1, "f4": 1.0, "f8": 1.0}[dtype[1:]]
    mono = (numpy.asarray(values) * scale * 0.7).astype(dtype)
    assert cassix.decode_frames(mono, 22050).image == image
    # One row a frame, its channel count from the shape; C and Fortran order.
    stereo = numpy.stack([mono, mono], axis=1)
    for frames in (stereo, numpy.asfortranarray(stereo)):
        assert cassix.decode_frames(frames, 22050).image == image
    # A view with a stride, and a read-only one.
    doubled = numpy.repeat(mono, 2)
    strided = doubled[::2]
    assert not strided.flags.c_contiguous
    assert cassix.decode_frames(strided, 22050).image == image
    mono.flags.writeable = False
    assert cassix.decode_frames(mono, 22050).image == image
    with pytest.raises(ValueError, match="2 channels"):
        cassix.decode_frames(stereo, 22050, 1)


@pytest.mark.parametrize("dtype", ["u1", "i1", "u2", "i8", "f2", "c8", "?", "U1"])
def test_numpy_arrays_of_other_types_are_refused(numpy, dtype):
    with pytest.raises(TypeError):
        cassix.decode_frames(numpy.zeros(64, dtype=dtype), 22050)


def test_a_long_buffer_is_never_copied_whole(levels):
    values, image = levels
    # Six programs, 23.7 MB of float64: the package holds a block at a time.
    once = typed(values, "d", 0.8)
    frames = once * 6
    tracemalloc.start()
    try:
        tape = cassix.decode_frames(frames, 22050)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert [program.image for program in tape.programs] == [image] * 6
    size = len(frames) * frames.itemsize
    assert peak < size / 8, f"{peak} bytes held at once for a buffer of {size}"


def test_file_objects_of_every_kind(sample, tmp_path, check_report):
    recording, image = sample
    data = recording.read_bytes()
    assert cassix.decode(io.BytesIO(data)).image == image
    with open(recording, "rb") as whole:
        tape = cassix.decode(whole)
    assert tape.image == image and tape.report["recording"] == str(recording)
    check_report(tape.report, "recording")
    # Read from where the object stands, not from the start of its file.
    prefixed = tmp_path / "prefixed.bin"
    prefixed.write_bytes(b"junk" + data)
    with open(prefixed, "rb") as shifted:
        shifted.seek(4)
        assert cassix.decode(shifted).image == image
    # A pipe, which comes as it comes and cannot seek.
    reader, writer = os.pipe()
    feeder = threading.Thread(target=lambda: (os.write(writer, data), os.close(writer)))
    feeder.start()
    with os.fdopen(reader, "rb") as pipe:
        assert cassix.decode(pipe).image == image
    feeder.join()
    account = cassix.analyze(io.BytesIO(data))
    check_report(account, "recording")
    assert account["recording"] == ""
    with open(recording, "r", encoding="latin-1") as text, pytest.raises(TypeError, match="binary mode"):
        cassix.decode(text)


def test_a_path_without_extension_opens_as_the_library_does(sample, tmp_path):
    recording, image = sample
    (tmp_path / "tape.wav").write_bytes(recording.read_bytes())
    assert cassix.decode(tmp_path / "tape").image == image


CHILD = """
import sys, cassix
data = open(sys.argv[1], "rb").read()
print("ready", flush=True)
while True:
    try:
        cassix.decode(data)
    except cassix.DecodeError:
        pass
"""


def test_bytes_leave_nothing_in_the_temporary_folder_whatever_ends_it(tmp_path, sample):
    # Noise with no tape on it, long enough to be read for a while, in a
    # format that goes through libsndfile.
    draw = random.Random(5)
    noise = tmp_path / "noise.wav"
    pcm = bytes(draw.getrandbits(8) for _ in range(44100 * 2 * 20))
    import wave
    with wave.open(str(noise), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(pcm)
    private = tmp_path / "tmp"
    private.mkdir()
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(noise)], stdout=subprocess.PIPE,
                             env=dict(os.environ, TMPDIR=str(private)))
    try:
        assert child.stdout.readline().strip() == b"ready"
        seen_memfd = False
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            assert list(private.iterdir()) == []
            for fd in Path(f"/proc/{child.pid}/fd").iterdir():
                try:
                    seen_memfd |= os.readlink(fd).startswith("/memfd:cassix-recording")
                except OSError:
                    pass
            time.sleep(0.01)
        assert seen_memfd, "the recording's bytes were not seen in a memfd"
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=30)
    assert child.returncode == -signal.SIGTERM
    assert list(private.iterdir()) == []
    # A recording that decodes: its scratch work is gone once decode returns.
    recording, image = sample
    run = subprocess.run([sys.executable, "-c", "import sys, cassix; "
                          "print(cassix.decode(open(sys.argv[1], 'rb').read()).image.hex())", str(recording)],
                         capture_output=True, text=True, env=dict(os.environ, TMPDIR=str(private)), check=True)
    assert bytes.fromhex(run.stdout.strip()) == image
    assert list(private.iterdir()) == []


def test_the_package_installs_no_signal_handler(sample):
    recording, _ = sample
    script = """
import signal, sys
def caught():
    return [line for line in open("/proc/self/status") if line.startswith(("SigCgt", "SigIgn", "SigBlk"))]
def handlers():
    return {number: signal.getsignal(number) for number in signal.valid_signals()
            if number not in (signal.SIGKILL, signal.SIGSTOP)}
before, python_before = caught(), handlers()
import cassix
cassix.decode(open(sys.argv[1], "rb").read())
cassix.decode(sys.argv[1])
assert caught() == before, (before, caught())
assert handlers() == python_before
"""
    subprocess.run([sys.executable, "-c", script, str(recording)], check=True)


def test_help_lists_only_the_python_modules():
    modules = {module.name for module in pkgutil.iter_modules(cassix.__path__)}
    assert modules == {"_checks", "_errors", "_frames", "_inputs", "_native"}
    with pytest.raises(ImportError):
        __import__("cassix.libcassix_front")
    import pydoc
    assert "libcassix" not in pydoc.render_doc(cassix)


def test_the_installed_distribution_carries_its_licence_and_tag():
    distribution = metadata.distribution("cassix")
    fields = distribution.metadata
    assert fields["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in fields.get_all("Classifier")
    assert len(fields.get_all("Project-URL") or []) >= 2
    licences = [path for path in distribution.files if path.name == "LICENSE"]
    assert licences and licences[0].read_text() == (ROOT / "LICENSE").read_text()
    tags = [line.split(": ", 1)[1] for line in distribution.read_text("WHEEL").splitlines()
            if line.startswith("Tag: ")]
    assert len(tags) == 1 and tags[0].startswith("py3-none-") and "linux" in tags[0]
