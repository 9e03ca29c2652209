"""The app test's signal: `make FILE` writes deterministic broadband noise (stereo, 48 kHz, 10 s);
`compare FILE GAIN LATENCY BLOCK` checks a recording of channel pairs (the signal as played, the
app's output; one pair, or one per audio channel) for output = GAIN x signal delayed by LATENCY,
plus whole blocks that late blocks may have added."""
import sys
import wave

import numpy as np

RATE = 48000


def make(path: str) -> None:
    generator = np.random.default_rng(5)
    white = generator.uniform(-0.5, 0.5, size=(10 * RATE, 2))
    signal = 0.5 * np.diff(white, axis=0, prepend=0.0)  # no low frequencies for the wet high-pass to shape
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes((signal * 32767).astype("<i2").tobytes())


def read(path: str) -> np.ndarray:
    with wave.open(path, "rb") as recording:
        width = recording.getsampwidth()
        frames = recording.readframes(recording.getnframes())
        channels = recording.getnchannels()
    kind = {2: "<i2", 4: "<i4"}[width]
    data = np.frombuffer(frames, dtype=kind).astype(np.float64) / float(2 ** (8 * width - 1))
    return data.reshape(-1, channels)


def compare(path: str, gain: float, latency: int, block: int) -> int:
    data = read(path)
    failures = 0
    for pair in range(data.shape[1] // 2):
        if data.shape[1] > 2:
            print(f"channel {pair + 1}:")
        failures += compare_pair(data[:, 2 * pair], data[:, 2 * pair + 1], gain, latency, block)
    return 1 if failures else 0


def block_errors(played: np.ndarray, output: np.ndarray, start: int, end: int, gain: float, lag: int, block: int):
    """The relative error of each whole block in [start, end) against GAIN x played delayed by LAG."""
    count = (end - start) // block
    reference = gain * played[start - lag:start - lag + count * block].reshape(count, block)
    got = output[start:start + count * block].reshape(count, block)
    return np.sqrt(np.mean((got - reference) ** 2, axis=1) / np.maximum(np.mean(reference ** 2, axis=1), 1e-12))


def best_lag(played: np.ndarray, output: np.ndarray, start: int, end: int, gain: float, most: int, block: int):
    """The lag at which the most blocks of the window match (ties: the smaller median error), with
    the share of blocks that match there and their median error. On a busy machine a late block
    silences a block and shifts what follows by a block; the blocks around it may not match, the
    rest do."""
    best = None
    for lag in range(0, min(most, start) + 1):
        errors = block_errors(played, output, start, end, gain, lag, block)
        matched = float(np.mean(errors <= 0.05))
        key = (matched, -float(np.median(errors)))
        if best is None or key > best[0]:
            best = (key, lag)
    (matched, negative_median), lag = best
    return lag, matched, -negative_median


def compare_pair(played: np.ndarray, output: np.ndarray, gain: float, latency: int, block: int) -> int:
    active = np.nonzero(np.abs(output) > 1e-4)[0]
    if len(active) < RATE:
        print(f"the app's output is (nearly) silent: {len(active)} active samples")
        return 1
    # Half-second windows from the end back to just past the model's fade-in; the latest window in
    # which most blocks match at an aligned delay decides. How many blocks come late depends on the
    # machine, not on the processing, so a late block or two never fails the comparison.
    window = RATE // 2
    first = active[0] + RATE // 4
    best = None
    for end in range(active[-1] - 2 * block, first + window - 1, -window):
        lag, matched, error = best_lag(played, output, end - window, end, gain, latency + 8 * block, block // 4)
        aligned = lag >= latency and (lag - latency) % block == 0
        if best is None or (aligned, matched) > (best[3], best[1]):
            best = (lag, matched, error, aligned, end)
        if aligned and matched >= 0.5:
            break
    lag, matched, error, aligned, end = best
    print(f"output = {gain} x input delayed by {lag} samples in {100 * matched:.0f} % of the window's blocks,"
          f" median relative error {error:.4f} (in the half second before {end / RATE:.2f} s)")
    if matched < 0.5:
        print("the output is not the model's processing of the input")
        return 1
    if not aligned:
        print(f"expected a delay of {latency} samples (plus whole blocks of {block})")
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(compare(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])))
