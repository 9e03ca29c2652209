"""Writes the demo signal: an open E major chord strummed down, then up, on a plucked-string
model (Karplus-Strong), 48 kHz stereo, 24-bit. Plucks show what an effect does to attacks, decays
and harmonics far better than a steady sine. Standard library only, and the same bytes on every
run (the pluck noise has a fixed seed).

usage: strum.py OUT.wav
"""
import random
import struct
import sys
import wave

SAMPLE_RATE = 48000
SECONDS = 4.0
# Open E major, low string first: E2 B2 E3 G#3 B3 E4.
STRINGS_HZ = [82.41, 123.47, 164.81, 207.65, 246.94, 329.63]
STRUM_GAP = 0.018  # seconds between two strings of one strum
STRUMS = [(0.0, False, 1.0), (2.0, True, 0.8)]  # start, upwards, loudness
PEAK = 0.7


def pluck(frequency, frames, rng, brightness=0.5, loss=0.996):
    """One string: a burst of noise circulating in a delay line whose averaging filter takes the
    high harmonics away first, as a real string loses them."""
    period = max(2, int(round(SAMPLE_RATE / frequency)))
    # Soften the excitation a little: a pick is not a hammer.
    noise = [rng.uniform(-1.0, 1.0) for _ in range(period)]
    line = [noise[i] * brightness + noise[i - 1] * (1.0 - brightness) for i in range(period)]
    out = [0.0] * frames
    index = 0
    previous = line[-1]
    for n in range(frames):
        current = line[index]
        out[n] = current
        line[index] = loss * 0.5 * (current + previous)
        previous = current
        index = (index + 1) % period
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)

    rng = random.Random(1234)
    frames = int(SAMPLE_RATE * SECONDS)
    left = [0.0] * frames
    right = [0.0] * frames

    for start, upwards, loudness in STRUMS:
        order = list(reversed(range(len(STRINGS_HZ)))) if upwards else list(range(len(STRINGS_HZ)))
        for position, string in enumerate(order):
            offset = int((start + position * STRUM_GAP) * SAMPLE_RATE)
            # Low strings a little left, high strings a little right.
            pan = 0.25 + 0.5 * string / (len(STRINGS_HZ) - 1)
            sound = pluck(STRINGS_HZ[string], frames - offset, rng)
            for n, sample in enumerate(sound):
                left[offset + n] += sample * loudness * (1.0 - pan)
                right[offset + n] += sample * loudness * pan

    # Fade the last 50 ms so the file ends in silence rather than mid-ring.
    fade = int(0.05 * SAMPLE_RATE)
    for n in range(fade):
        gain = 1.0 - (n + 1) / fade
        left[frames - fade + n] *= gain
        right[frames - fade + n] *= gain

    scale = PEAK / max(max(abs(s) for s in left), max(abs(s) for s in right))
    full_scale = (1 << 23) - 1
    data = bytearray()
    for l, r in zip(left, right):
        for sample in (l, r):
            data += struct.pack("<i", int(round(sample * scale * full_scale)))[:3]

    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(3)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(data))


if __name__ == "__main__":
    main()
