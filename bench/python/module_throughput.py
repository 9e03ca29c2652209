"""Throughput of ormalin.Effect.process against `ormalin-cli render` on one file, in the same run:
a stereo noise file through a model, interleaved, best of three. Render is timed as a user runs it
(a process that loads the model, reads, renders, writes); the module both as a whole job (load,
read, render, write) and as process() alone on an effect already made.

    PYTHONPATH=build/python/module /usr/bin/python3 bench/python/module_throughput.py CLI MODEL [SECONDS] [--results FILE]
"""
import argparse
import json
import os
import subprocess
import tempfile
import time

import numpy as np
import soundfile

import ormalin


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("model")
    parser.add_argument("seconds", type=float, nargs="?", default=30.0)
    parser.add_argument("--results")
    arguments = parser.parse_args()
    rate = 44100
    x = (np.random.default_rng(11).uniform(-0.5, 0.5, (2, int(arguments.seconds * rate)))).astype(np.float32)

    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.wav")
        soundfile.write(source, x.T, rate, subtype="FLOAT")
        times = {"render": [], "module_job": [], "module_process": []}
        effect = ormalin.Effect(arguments.model, sample_rate=rate)

        for _ in range(3):
            started = time.perf_counter()
            subprocess.run([arguments.cli, "render", source, os.path.join(folder, "cli.wav"), "--model", arguments.model, "--quiet"],
                           check=True, capture_output=True)
            times["render"].append(time.perf_counter() - started)

            started = time.perf_counter()
            data, file_rate = soundfile.read(source, dtype="float32", always_2d=True)
            y = ormalin.Effect(arguments.model, sample_rate=file_rate).process(np.ascontiguousarray(data.T))
            soundfile.write(os.path.join(folder, "module.wav"), y.T, file_rate, subtype="FLOAT")
            times["module_job"].append(time.perf_counter() - started)

            started = time.perf_counter()
            effect.process(x)
            times["module_process"].append(time.perf_counter() - started)

        same = np.array_equal(soundfile.read(os.path.join(folder, "cli.wav"), dtype="float32")[0],
                              soundfile.read(os.path.join(folder, "module.wav"), dtype="float32")[0])

    best = {name: min(values) for name, values in times.items()}
    figures = {
        "model": os.path.basename(arguments.model),
        "audio_seconds": arguments.seconds,
        "render_seconds": best["render"],
        "module_job_seconds": best["module_job"],
        "module_process_seconds": best["module_process"],
        # Above 1: the module is faster than render.
        "module_job_vs_render": best["render"] / best["module_job"],
        "module_process_vs_render": best["render"] / best["module_process"],
        "outputs_identical": bool(same),
    }
    print(f"{arguments.seconds:g} s of stereo audio through {figures['model']}, best of 3, interleaved:")
    print(f"  ormalin-cli render (process, load, read, render, write)  {best['render']:7.3f} s  1.00")
    print(f"  ormalin module (load, read, render, write)               {best['module_job']:7.3f} s  {figures['module_job_vs_render']:.2f} x render's speed")
    print(f"  Effect.process alone (effect already made)               {best['module_process']:7.3f} s  {figures['module_process_vs_render']:.2f} x render's speed")
    print(f"  outputs identical: {same}")
    if arguments.results:
        with open(arguments.results, "w") as file:
            json.dump(figures, file, indent=2)
            file.write("\n")


if __name__ == "__main__":
    main()
