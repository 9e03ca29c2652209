"""Renders every WAV file of a folder through one model on a dask.distributed cluster, with one
ormalin.Effect per worker (made when the worker starts, reused for every file it is given).

    /usr/bin/python3 batch_dask.py MODEL IN_FOLDER OUT_FOLDER [--p1 0.8 ...] [--scheduler tcp://host:8786]

Without --scheduler it starts a LocalCluster of two worker processes on this machine. Each output
is what `ormalin-cli render` writes for the same file, written as 32-bit float WAV.
"""
import argparse
import os
import sys

import soundfile
from dask.distributed import Client, LocalCluster, WorkerPlugin, get_worker

CONTROLS = ("p1", "p2", "p3", "p4", "wet", "dry", "input_gain_db", "output_gain_db")


class OrmalinEffects(WorkerPlugin):
    """Gives each worker its effects: one per sample rate met, each made once and kept."""

    name = "ormalin-effects"

    def __init__(self, model: str, block: int = 512, **values):
        self.model, self.block, self.values = model, block, values

    def setup(self, worker):
        worker.ormalin_effects = {}
        worker.ormalin_settings = (self.model, self.block, self.values)

    def teardown(self, worker):
        worker.ormalin_effects.clear()


def effect_for(sample_rate: int):
    import ormalin

    worker = get_worker()
    if sample_rate not in worker.ormalin_effects:
        model, block, values = worker.ormalin_settings
        worker.ormalin_effects[sample_rate] = ormalin.Effect(model, sample_rate=sample_rate, block=block, **values)
    return worker.ormalin_effects[sample_rate]


def render_file(source: str, target: str) -> dict:
    """One file through this worker's effect; returns what was done, and by whom."""
    data, sample_rate = soundfile.read(source, dtype="float32", always_2d=True)
    effect = effect_for(sample_rate)
    output = effect.process(data.T.copy())
    soundfile.write(target, output.T, sample_rate, subtype="FLOAT")
    worker = get_worker()
    return {"file": target, "worker": worker.address, "effects_on_worker": len(worker.ormalin_effects)}


def render_folder(client: Client, model: str, in_folder: str, out_folder: str, block: int = 512, **values) -> list:
    """Renders in_folder/*.wav into out_folder, one task per file, on the client's cluster."""
    client.register_worker_plugin(OrmalinEffects(os.path.abspath(model), block, **values))
    os.makedirs(out_folder, exist_ok=True)
    names = sorted(name for name in os.listdir(in_folder) if name.lower().endswith(".wav"))
    tasks = [client.submit(render_file, os.path.join(in_folder, name), os.path.join(out_folder, name), pure=False)
             for name in names]
    return client.gather(tasks)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("model")
    parser.add_argument("in_folder")
    parser.add_argument("out_folder")
    parser.add_argument("--block", type=int, default=512)
    parser.add_argument("--scheduler", help="a running scheduler's address; a LocalCluster of two workers when not given")
    for control in CONTROLS:
        parser.add_argument("--" + control.replace("_", "-"), dest=control, type=float)
    arguments = parser.parse_args()
    values = {control: getattr(arguments, control) for control in CONTROLS if getattr(arguments, control) is not None}

    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        # One thread per worker: an effect renders one stream at a time.
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, processes=True))

    with client:
        for done in render_folder(client, arguments.model, arguments.in_folder, arguments.out_folder, arguments.block, **values):
            print("wrote", done["file"], "on", done["worker"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
