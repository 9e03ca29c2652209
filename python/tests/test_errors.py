"""Bad input gets a Python exception with the command line's message, never a crash or a hang:
missing and broken models, a model that hangs, wrong shapes, types and values."""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import numpy as np

import ormalin
from support import CLI, example, fixture, signal


class ModelsThatCannotRun(unittest.TestCase):
    def test_missing_broken_and_refused_models_raise_with_the_cli_message(self):
        with tempfile.TemporaryDirectory() as folder:
            not_a_model = os.path.join(folder, "notes.pt")
            with open(not_a_model, "w") as file:
                file.write("not a model")
            missing = os.path.join(folder, "none.pt")

            cases = [
                (missing, FileNotFoundError, "model file not found: " + missing),
                (not_a_model, ormalin.Error, "cannot load the model " + not_a_model),
                (fixture("no_forward"), ormalin.Error, 'no "forward_bt" method'),
                (fixture("latency_1e9"), ormalin.Error, "model delay 1000000000"),
            ]
            for path, error, message in cases:
                with self.subTest(path=path):
                    with self.assertRaises(error) as raised:
                        ormalin.Effect(path)
                    self.assertIn(message, str(raised.exception))

    def test_a_hanging_model_raises_stalled_within_the_bound_in_warm_up_and_mid_render(self):
        # Its own process: the model's thread still spins after the exception.
        script = textwrap.dedent("""
            import sys, time, numpy as np, ormalin
            path, p4 = sys.argv[1], float(sys.argv[2])
            started = time.monotonic()
            try:
                ormalin.Effect(path, p4=p4).process(np.zeros((2, 48000), np.float32))
                print("no error")
            except ormalin.StalledError as error:
                print("%.1f|%s" % (time.monotonic() - started, error), flush=True)
        """)
        for model, p4 in ((fixture("hangs_always"), 0.0), (fixture("hangs_on_p4"), 1.0)):
            with self.subTest(model=model):
                run = subprocess.run([sys.executable, "-c", script, model, str(p4)], capture_output=True, text=True, timeout=120)
                seconds, _, message = run.stdout.strip().partition("|")
                self.assertIn("the model has not answered for 2 s", message, run.stdout + run.stderr)
                # The bound and the model's load, with room for a busy machine; the fixture
                # itself spins for far longer.
                self.assertLess(float(seconds), 15.0)


class BadInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The dry path alone plays its input exactly (the wet path high-passes).
        cls.fx = ormalin.Effect(example("passthrough"), wet=0.0, dry=1.0)

    def test_wrong_shapes_types_and_samples_raise_and_the_effect_still_works(self):
        cases = [
            (np.zeros((2, 100), np.float64), TypeError, "expected float32 samples, got float64"),
            (np.zeros((2, 100), np.int16), TypeError, "expected float32 samples, got int16"),
            (np.zeros(100, np.float32), ValueError, "expected an array of shape [channels, n], got 1 dimensions"),
            (np.zeros((3, 100), np.float32), ValueError, "the input has 3 channels; only mono and stereo are supported"),
            (np.zeros((100, 2), np.float32), ValueError, "soundfile gives [n, channels], pass its transpose"),
            (np.array([[0.0, np.nan, 0.0]], np.float32), ValueError, "the input holds NaN at channel 0, sample 1"),
            (np.array([[0.0], [np.inf]], np.float32), ValueError, "the input holds infinity at channel 1, sample 0"),
        ]
        for x, error, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    self.fx.process(x)
                self.assertIn(message, str(raised.exception))

        x = signal(2, 1000)
        self.assertTrue(np.array_equal(self.fx.process(x), x))

    def test_a_strided_view_is_taken_as_its_values(self):
        x = signal(2, 2000)
        self.assertTrue(np.array_equal(self.fx.process(x[:, ::2]), x[:, ::2]))

    def test_a_stream_keeps_its_channel_count(self):
        self.fx.process(signal(2, 100), final=False)
        with self.assertRaises(ormalin.Error) as raised:
            self.fx.process(signal(1, 100), final=False)
        self.assertIn("this stream has 2 channels", str(raised.exception))
        self.fx.reset()
        self.assertEqual(self.fx.process(signal(1, 100)).shape, (1, 100))

    def test_values_out_of_range_and_unknown_controls_raise(self):
        cases = [
            (lambda: ormalin.Effect(example("passthrough"), wet=1.5), ValueError, "wet must be from 0 to 1, not 1.5"),
            (lambda: ormalin.Effect(example("passthrough"), input_gain_db=-31), ValueError, "input_gain_db must be from -30 to 30 dB, not -31"),
            (lambda: ormalin.Effect(example("passthrough"), p2=float("nan")), ValueError, "p2 must be from 0 to 1, not nan"),
            (lambda: ormalin.Effect(example("passthrough"), block=8), ValueError, "block must be from 16 to 8192 samples, not 8"),
            (lambda: ormalin.Effect(example("passthrough"), sample_rate=1000), ValueError, "unsupported sample rate 1000"),
            (lambda: self.fx.set(p5=0.5), TypeError, "unknown control p5"),
            (lambda: self.fx.set(dry=-0.1), ValueError, "dry must be from 0 to 1"),
        ]
        for make, error, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    make()
                self.assertIn(message, str(raised.exception))


class Check(unittest.TestCase):
    def test_check_returns_what_the_cli_prints_as_json(self):
        for model in (example("neural_drive"), fixture("no_forward"), fixture("latency_1e9"), "/no/such/model.pt"):
            with self.subTest(model=model):
                report = ormalin.check(model, calls=3)
                printed = json.loads(subprocess.run([CLI, "check", model, "--json", "--calls", "3"],
                                                    capture_output=True, text=True, timeout=120).stdout)
                # The timings differ from run to run; everything else is the same report.
                for key in ("timings", "smallest_realtime_block"):
                    self.assertEqual(key in report, key in printed)
                    report.pop(key, None), printed.pop(key, None)
                self.assertEqual(report, printed)
        self.assertTrue(ormalin.check(example("neural_drive"), calls=3)["contract_ok"])
        self.assertFalse(ormalin.check(fixture("no_forward"), calls=3)["contract_ok"])


if __name__ == "__main__":
    unittest.main()
