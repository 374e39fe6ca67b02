import io
import json
import shutil
import subprocess
import wave
from array import array

import pytest

import cassix


def image_of(body_length, seed):
    """A tape image whose header announces its body, from a seeded pattern."""
    header = bytearray((seed * 31 + i * 7) & 0xFF for i in range(128))
    header[18:20] = body_length.to_bytes(2, "little")
    return bytes(header) + bytes((seed + i * 13) & 0xFF for i in range(body_length))


def test_sample_decodes_to_its_image(sample, check_report):
    recording, image = sample
    tape = cassix.decode(str(recording))
    assert tape.image == image
    assert tape.header == image[:128] and tape.body == image[128:]
    assert tape.statuses == ("confirmed", "confirmed")
    assert len(tape.programs) == 1 and tape.programs[0] is tape
    assert tape.report["verdict"] == "decoded"
    check_report(tape.report, "recording")
    # The same recording handed over as bytes reads the same.
    assert cassix.decode(recording.read_bytes()).image == image


@pytest.mark.parametrize("body_length, polarity, gaps", [
    (300, 0, {}),
    (1, 1, {}),
    (0, 0, {"header_gap": 2000, "body_gap": 1000}),
    (4000, 1, {"long": (12, 11), "short": (6, 5), "high": 230, "low": 30}),
])
def test_encode_then_decode_and_convert(tmp_path, body_length, polarity, gaps):
    image = image_of(body_length, body_length + polarity)
    recording = cassix.encode(image, polarity=polarity, **gaps)
    assert recording[:4] == b"RIFF" and recording[8:12] == b"WAVE"
    assert cassix.decode(recording).image == image
    path = tmp_path / "tape.wav"
    path.write_bytes(recording)
    if gaps.get("long", (10, 11)) == (10, 11):
        # The library itself, with the polarity the writer used.
        cassix.convert(str(path), polarity=polarity, split=True)
        if body_length:
            assert (tmp_path / "tape.csx").read_bytes() == image
        assert (tmp_path / "tape_head.dat").read_bytes() == image[:128]
        assert (tmp_path / "tape_body.dat").read_bytes() == image[128:]


def test_a_side_of_two_programs(tmp_path):
    first, second = image_of(200, 3), image_of(90, 4)
    frames = []
    for image in (first, second):
        with wave.open(io.BytesIO(cassix.encode(image, header_gap=3000, body_gap=1500))) as recording:
            frames.append(recording.readframes(recording.getnframes()))
    path = tmp_path / "side.wav"
    with wave.open(str(path), "wb") as side:
        side.setnchannels(1)
        side.setsampwidth(1)
        side.setframerate(22050)
        side.writeframes(frames[0] + b"\x80" * 22050 + frames[1])
    tape = cassix.decode(str(path))
    assert [program.image for program in tape.programs] == [first, second]
    assert tape.programs[0] is tape and tape.programs[1].number == 2
    assert cassix.decode(str(path), first=True).programs == [tape]


def test_decode_frames_of_a_stereo_float_recording(sample):
    recording, image = sample
    raw = recording.read_bytes()
    samples = raw[raw.index(b"data") + 8:]
    # Both channels, the right one inverted and a sample late.
    frames = array("f")
    previous = 0.0
    for byte in samples:
        value = (byte - 128) / 128.0
        frames.extend((value, -previous))
        previous = value
    tape = cassix.decode_frames(frames, 22050, 2)
    assert tape.image == image
    assert cassix.decode_frames(frames, 22050, 2, channel="left").image == image


def test_failures_raise_with_the_library_code_and_text(tmp_path, check_report):
    with pytest.raises(cassix.Error) as missing:
        cassix.convert("missing.wav")
    assert missing.value.code == 2 and missing.value.text == cassix.message(2)
    text = tmp_path / "notes.wav"
    text.write_text("not a recording at all, just some words\n" * 4)
    with pytest.raises(cassix.Error) as invalid:
        cassix.convert(str(text))
    assert invalid.value.code == 13
    with pytest.raises(cassix.FormatError) as unreadable:
        cassix.decode(str(text))
    assert unreadable.value.report["verdict"] == "failed"
    check_report(unreadable.value.report, "recording")
    assert "not a recording" in str(unreadable.value)
    # A recording with no tape on it: read, but nothing settled.
    silence = cassix.encode(image_of(10, 1), header_gap=0, body_gap=0)[:2000]
    with pytest.raises(cassix.DecodeError) as empty:
        cassix.decode(silence)
    assert empty.value.code is None and empty.value.programs == []


@pytest.mark.parametrize("image, options, words", [
    (b"\x00" * 127, {}, "128 bytes"),
    (image_of(5, 1)[:-1], {}, "body length"),
    (image_of(5, 1), {"high": 10, "low": 20}, "high above low"),
    (image_of(5, 1), {"long": (5, 11), "short": (5, 6)}, "shorter"),
    (image_of(5, 1), {"polarity": 2}, "polarity"),
])
def test_encode_refuses_what_the_writer_cannot_write(image, options, words):
    with pytest.raises(ValueError, match=words):
        cassix.encode(image, **options)


def test_report_of_a_dump_that_ends_in_the_header(dumps, check_report):
    recording, _ = dumps("ends-in-header")
    report = cassix.analyze(str(recording), series=True)
    assert report["verdict"] == "failed"
    header, body = report["programs"][0]["blocks"]
    assert header["status"] == "repaired"
    assert body["status"] == "failed" and "not found" in body["cause"]
    assert report["advice"], "a failed recording gets advice"
    assert report["format"] == {"rate": 44100, "channels": 2, "bits": 16}
    assert report["series"]["envelope"] and report["series"]["speed"]
    check_report({name: value for name, value in report.items() if name != "series"}, "recording")
    with pytest.raises(cassix.DecodeError) as failed:
        cassix.decode(str(recording))
    assert "body" in str(failed.value)


# Dumps the program decodes (some only with the copies' repairs) and some
# it does not; the package must agree with it on each.
TABLE = ["clean", "clean-flac", "dropout-80ms", "clicks-120", "mp3-32", "ends-clean", "ends-in-header", "pink-3",
         "phase-8"]


@pytest.mark.parametrize("case", TABLE)
def test_same_images_and_statuses_as_the_program(tmp_path, dumps, program, case, check_report):
    recording, expected = dumps(case)
    copy = tmp_path / recording.name
    shutil.copyfile(recording, copy)
    run = subprocess.run([program, "--report", str(tmp_path / "report.json"), str(copy)], capture_output=True)
    written = copy.with_suffix(".csx")
    document = json.loads((tmp_path / "report.json").read_text())
    check_report(document)
    document, = document["recordings"]
    statuses = [[block["status"] for block in p["blocks"]] for p in document["programs"]]

    report = cassix.analyze(str(recording))
    check_report(report, "recording")
    assert [[block["status"] for block in p["blocks"]] for p in report["programs"]] == statuses
    if run.returncode == 0:
        tape = cassix.decode(str(recording))
        assert tape.image == written.read_bytes() == expected
    else:
        assert not written.exists()
        with pytest.raises(cassix.DecodeError):
            cassix.decode(str(recording))


# The advice offers the package's own arguments, never the program's options.
@pytest.mark.parametrize("case, channel, words", [
    ("dead-channel", "left", 'try channel="right", or channel="mix"'),
    ("no-mark", "mix", 'try channel="left" or channel="right" alone, or record again'),
    ("mp3-32-hiss", "mix", "its lossy coding at 32 kbit/s blurs the pulses"),
])
def test_advice_names_the_packages_own_arguments(dumps, case, channel, words):
    recording, _ = dumps(case)
    advice = cassix.analyze(str(recording), channel=channel)["advice"]
    assert any(words in sentence for sentence in advice), advice
    assert not any("--" in sentence for sentence in advice), advice
