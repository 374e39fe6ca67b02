"""Recordings made by our own writer, with seeded damage, for the tests."""
import io
import random
import wave

import cassix

RATE = 22050
SILENCE = 0x80


def image_of(body_length, seed):
    """A tape image whose header announces its body, from a seeded pattern."""
    draw = random.Random(seed)
    header = bytearray(draw.randrange(256) for _ in range(128))
    header[18:20] = body_length.to_bytes(2, "little")
    return bytes(header) + bytes(draw.randrange(256) for _ in range(body_length))


def samples_of(image, **settings):
    """The 8-bit samples of the writer's recording of image."""
    with wave.open(io.BytesIO(cassix.encode(image, **settings))) as recording:
        return bytearray(recording.readframes(recording.getnframes()))


def wave_of(samples, rate=RATE):
    """Mono 8-bit samples as the bytes of a WAVE file."""
    out = io.BytesIO()
    with wave.open(out, "wb") as recording:
        recording.setnchannels(1)
        recording.setsampwidth(1)
        recording.setframerate(rate)
        recording.writeframes(bytes(samples))
    return out.getvalue()


def lose_body(image, seed, hush=None, **settings):
    """The recording of image with the same stretch of both body copies
    hushed (hush samples, else a tenth to three tenths of a second), as a
    dropout that hits a tape twice: the reader cannot settle the body from
    either copy."""
    samples = samples_of(image, **settings)
    report = cassix.analyze(wave_of(samples))
    body = report["programs"][0]["blocks"][1]
    draw = random.Random(seed)
    # The same place in each copy, somewhere in its first half.
    offset = draw.uniform(0.1, 0.5) * (body["copies"][0]["end_seconds"] - body["copies"][0]["start_seconds"])
    length = hush if hush is not None else int(draw.uniform(0.1, 0.3) * RATE)
    for copy in body["copies"]:
        start = int((copy["start_seconds"] + offset) * RATE)
        samples[start:start + length] = bytes([SILENCE]) * length
    return samples


def side_of(pieces, pause_seconds=1.0):
    """Programs' samples one after another with a pause between them, as
    a side of a tape holds them."""
    side = bytearray()
    for piece in pieces:
        if side:
            side += bytes([SILENCE]) * int(pause_seconds * RATE)
        side += piece
    return side
