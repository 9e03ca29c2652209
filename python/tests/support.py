"""What the module's tests share: where the programs and models are, a reproducible test signal,
and `ormalin-cli render` run as a separate process, the reference every output is held to."""
import os
import subprocess
import tempfile

import numpy as np
import soundfile

CLI = os.environ["ORMALIN_CLI"]
EXAMPLE_MODELS = os.environ["ORMALIN_EXAMPLE_MODELS_DIR"]
TEST_MODELS = os.environ["ORMALIN_TEST_MODELS_DIR"]

EXAMPLES = ("passthrough", "saturator", "tremolo", "neural_drive")

# ormalin.Effect's keywords and the command line's options for the same controls.
FLAGS = {"p1": "--p1", "p2": "--p2", "p3": "--p3", "p4": "--p4", "wet": "--wet", "dry": "--dry",
         "input_gain_db": "--input-gain", "output_gain_db": "--output-gain"}


def example(name: str) -> str:
    return os.path.join(EXAMPLE_MODELS, name + ".pt")


def fixture(name: str) -> str:
    return os.path.join(TEST_MODELS, name + ".pt")


def signal(channels: int, frames: int, seed: int = 7) -> np.ndarray:
    """Noise under a slow swell, [channels, frames] float32, the same on every run."""
    generator = np.random.default_rng(seed)
    swell = 0.2 + 0.6 * np.abs(np.sin(np.linspace(0.0, 7.0, frames)))
    return (generator.uniform(-0.8, 0.8, (channels, frames)) * swell).astype(np.float32)


def write_wav(path: str, x: np.ndarray, sample_rate: int) -> None:
    """32-bit float, so that the command line reads exactly these samples and writes floats."""
    soundfile.write(path, x.T, sample_rate, subtype="FLOAT")


def read_wav(path: str) -> np.ndarray:
    data, _ = soundfile.read(path, dtype="float32", always_2d=True)
    return np.ascontiguousarray(data.T)


def render(input_path: str, output_path: str, model: str, block: int = 512, keep_latency: bool = False, **values) -> None:
    arguments = [CLI, "render", input_path, output_path, "--model", model, "--block", str(block), "--quiet"]
    for keyword, value in values.items():
        arguments += [FLAGS[keyword], repr(float(value))]
    if keep_latency:
        arguments.append("--keep-latency")
    subprocess.run(arguments, check=True, capture_output=True, timeout=120)


def render_array(x: np.ndarray, sample_rate: int, model: str, **options) -> np.ndarray:
    with tempfile.TemporaryDirectory() as folder:
        source, rendered = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        write_wav(source, x, sample_rate)
        render(source, rendered, model, **options)
        return read_wav(rendered)


def same_bytes(a: np.ndarray, b: np.ndarray) -> bool:
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
