"""Several effects on several threads at once (the GIL is released while they render) give what
each gives alone; torch and ormalin live in one process, imported in either order."""
import os
import subprocess
import sys
import textwrap
import threading
import unittest

import numpy as np

import ormalin
from support import example, fixture, same_bytes, signal


class Threads(unittest.TestCase):
    def test_two_threads_with_two_effects_equal_serial_runs(self):
        jobs = [(example("neural_drive"), signal(2, 60000, 1), {"p1": 0.8}),
                (fixture("delays_1024_256"), signal(1, 50000, 2), {"dry": 0.5})]
        serial = [ormalin.Effect(model, **values).process(x) for model, x, values in jobs]

        effects = [ormalin.Effect(model, **values) for model, _, values in jobs]
        results = [None, None]
        inside = threading.Barrier(2)

        def run(index):
            inside.wait()
            model, x, _ = jobs[index]
            # Uneven pieces, so each thread crosses into the module many times.
            pieces = [effects[index].process(x[:, start:start + 3001], final=False) for start in range(0, x.shape[1], 3001)]
            results[index] = np.concatenate(pieces + [effects[index].flush()], axis=1)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
            self.assertFalse(thread.is_alive())

        for index in range(2):
            self.assertTrue(same_bytes(results[index], serial[index]))

    def test_python_runs_on_while_an_effect_renders_in_another_thread(self):
        # Held through the render, the GIL would stop this thread's counting until it ended.
        fx = ormalin.Effect(example("neural_drive"))
        x = signal(2, 44100 * 20)
        entered = threading.Event()

        def render():
            entered.set()
            fx.process(x)

        renderer = threading.Thread(target=render)
        renderer.start()
        entered.wait()
        count = 0
        while renderer.is_alive() and count < 2000000:
            count += 1
        counted_while_rendering = renderer.is_alive()
        renderer.join()
        self.assertTrue(counted_while_rendering, "the count ended with the render: the GIL was held")


class WithTorch(unittest.TestCase):
    def test_torch_and_ormalin_import_in_either_order_and_both_work(self):
        script = textwrap.dedent("""
            import sys
            order = sys.argv[1].split(",")
            for name in order:
                __import__(name)
            import numpy as np, torch, ormalin
            model = sys.argv[2]
            x = np.random.default_rng(3).uniform(-0.5, 0.5, (2, 4096)).astype(np.float32)
            y = ormalin.Effect(model, p1=0.7).process(x)
            # The same TorchScript file through Python's torch in the same process.
            scripted = torch.jit.load(model)
            z = scripted.forward_bt(torch.from_numpy(x), torch.full((4, 4096), 0.7))
            print(y.shape, tuple(z.shape), bool(torch.isfinite(z).all()), torch.get_num_threads())
        """)
        for order in ("torch,ormalin", "ormalin,torch"):
            with self.subTest(order=order):
                run = subprocess.run([sys.executable, "-c", script, order, example("saturator")],
                                     capture_output=True, text=True, timeout=120, env=os.environ)
                self.assertEqual(run.returncode, 0, run.stderr)
                # The engine's policy holds for the process: LibTorch's intra-op threads are one.
                self.assertEqual(run.stdout.strip(), "(2, 4096) (2, 4096) True 1")


if __name__ == "__main__":
    unittest.main()
