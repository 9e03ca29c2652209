"""A folder rendered on a dask.distributed LocalCluster of two workers, one effect per worker,
gives what `ormalin-cli render` gives for each file."""
import os
import tempfile
import unittest

from dask.distributed import Client, LocalCluster

import batch_dask
from support import example, read_wav, render, same_bytes, signal, write_wav


class OnALocalCluster(unittest.TestCase):
    def test_a_folder_renders_as_the_command_line_renders_each_file(self):
        model, values = example("neural_drive"), {"p1": 0.75, "dry": 0.2}
        with tempfile.TemporaryDirectory() as folder:
            sources, outputs, references = (os.path.join(folder, name) for name in ("in", "out", "reference"))
            os.makedirs(sources), os.makedirs(references)
            files = {"a.wav": (2, 30000, 44100), "b.wav": (1, 17001, 44100), "c.wav": (2, 512, 44100),
                     "d.wav": (2, 22050, 48000), "e.wav": (1, 40000, 44100), "f.wav": (2, 9999, 44100)}
            for seed, (name, (channels, frames, rate)) in enumerate(sorted(files.items())):
                write_wav(os.path.join(sources, name), signal(channels, frames, seed), rate)

            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, Client(cluster) as client:
                done = batch_dask.render_folder(client, model, sources, outputs, **values)

            for name in files:
                with self.subTest(file=name):
                    render(os.path.join(sources, name), os.path.join(references, name), model, **values)
                    self.assertTrue(same_bytes(read_wav(os.path.join(outputs, name)), read_wav(os.path.join(references, name))))

            # Effects are per worker and sample rate, not per file.
            self.assertLessEqual(len({entry["worker"] for entry in done}), 2)
            self.assertTrue(all(entry["effects_on_worker"] <= 2 for entry in done))


if __name__ == "__main__":
    unittest.main()
