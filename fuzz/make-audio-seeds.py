#!/usr/bin/env python3
"""Writes the audio-file fuzz target's seeds into corpus/audio-file: small WAV, RF64 and AIFF
files laid out byte by byte, with the chunks the framework's readers parse (format, data,
metadata) and a header that claims more audio than the file holds. Run again after changing it;
the files are kept in the repository."""
import math
import os
import struct

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "audio-file")
os.makedirs(folder, exist_ok=True)


def sine(frames, channels):
    return [[math.sin(2 * math.pi * (i / 16 + c / 4)) * 0.5 for c in range(channels)] for i in range(frames)]


def pcm(frames, bits):
    out = bytearray()
    for frame in frames:
        for sample in frame:
            if bits == 8:
                out += struct.pack("<B", int(128 + sample * 127))
            elif bits == 16:
                out += struct.pack("<h", int(sample * 32767))
            elif bits == 24:
                out += struct.pack("<i", int(sample * 8388607))[:3]
            else:
                out += struct.pack("<f", sample)
    return bytes(out)


def chunk(name, body):
    return name + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def fmt(channels, rate, bits, tag=1, extensible=False):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        guid = struct.pack("<IHH", tag, 0x0000, 0x0010) + bytes([0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
        body += struct.pack("<HHI", 22, bits, 3 if channels == 2 else 4) + guid
    return chunk(b"fmt ", body)


def wav(chunks, riff=b"RIFF", size=None):
    body = b"WAVE" + b"".join(chunks)
    return riff + struct.pack("<I", len(body) if size is None else size) + body


def write(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("mono-16.wav", wav([fmt(1, 44100, 16), chunk(b"data", pcm(sine(64, 1), 16))]))
write("unsigned-8bit-8k.wav", wav([fmt(1, 8000, 8), chunk(b"data", pcm(sine(48, 1), 8))]))
write("stereo-24.wav", wav([fmt(2, 48000, 24), chunk(b"data", pcm(sine(32, 2), 24))]))
write("stereo-float-extensible.wav", wav([fmt(2, 96000, 32, tag=3, extensible=True), chunk(b"data", pcm(sine(24, 2), 32))]))

# Metadata chunks the reader parses before the audio.
info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"strum\0") + chunk(b"ICMT", b"seed\0"))
cue = chunk(b"cue ", struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 8))
smpl = chunk(b"smpl", struct.pack("<9I", 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 4, 20, 0, 0))
labl = chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"mark\0"))
acid = chunk(b"acid", struct.pack("<IHHfIHHf", 1, 60, 0x8000, 0.0, 4, 4, 4, 120.0))
bext = chunk(b"bext", b"desc".ljust(256, b"\0") + b"orig".ljust(32, b"\0") + b"ref".ljust(32, b"\0")
             + b"2026-01-01" + b"12:00:00" + struct.pack("<IIH", 0, 0, 1) + bytes(254))
write("metadata-chunks.wav", wav([fmt(1, 44100, 16), info, cue, smpl, labl, acid, bext, chunk(b"data", pcm(sine(32, 1), 16))]))

# A header that claims far more frames than the file holds.
frames = pcm(sine(40, 2), 16)
write("lying-data-length.wav", wav([fmt(2, 44100, 16), b"data" + struct.pack("<I", 0x7FFFFFF0) + frames], size=0xFFFFFFF0))

# RF64: the sizes live in the ds64 chunk; the RIFF and data lengths say 0xFFFFFFFF.
data = pcm(sine(32, 1), 16)
ds64 = chunk(b"ds64", struct.pack("<QQQI", 4 + 8 + 28 + 8 + 16 + 8 + len(data), len(data), 32, 0))
write("rf64.wav", wav([ds64, fmt(1, 48000, 16), b"data" + struct.pack("<I", 0xFFFFFFFF) + data], riff=b"RF64", size=0xFFFFFFFF))
ds64_lying = chunk(b"ds64", struct.pack("<QQQI", 1 << 40, 1 << 40, 1 << 38, 0))
write("rf64-lying.wav", wav([ds64_lying, fmt(1, 48000, 16), b"data" + struct.pack("<I", 0xFFFFFFFF) + data], riff=b"RF64", size=0xFFFFFFFF))


def extended80(value):
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value / 2 ** exponent * 2 ** 63)
    return struct.pack(">HQ", 16383 + exponent, mantissa)


def aiff(channels, rate, frames, form=b"AIFF"):
    sound = b"".join(struct.pack(">h", int(s * 32767)) for f in sine(frames, channels) for s in f)
    comm = struct.pack(">hIh", channels, frames, 16) + extended80(rate)
    if form == b"AIFC":
        comm += b"NONE" + b"\x0enot compressed\0"
    body = form + (b"FVER" + struct.pack(">II", 4, 0xA2805140) if form == b"AIFC" else b"")
    body += b"COMM" + struct.pack(">I", len(comm)) + comm
    body += b"SSND" + struct.pack(">III", len(sound) + 8, 0, 0) + sound
    return b"FORM" + struct.pack(">I", len(body)) + body


write("mono-16.aiff", aiff(1, 44100, 48))
write("stereo-16.aifc", aiff(2, 22050, 24, form=b"AIFC"))
