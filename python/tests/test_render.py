"""Effect.process is `ormalin-cli render`, sample for sample: the example models and models that
delay, mono and stereo, in one call and in uneven pieces, latency shifted back or kept."""
import unittest

import numpy as np

import ormalin
from support import EXAMPLES, example, fixture, render_array, same_bytes, signal

RATE = 44100


def in_pieces(fx: "ormalin.Effect", x: np.ndarray, sizes) -> np.ndarray:
    """Streams x in pieces of the given sizes (cycled), the last with final=True."""
    outputs, start, index = [], 0, 0
    while start < x.shape[1]:
        end = min(x.shape[1], start + sizes[index % len(sizes)])
        outputs.append(fx.process(x[:, start:end], final=end == x.shape[1]))
        start, index = end, index + 1
    return np.concatenate(outputs, axis=1)


class SameAsTheCommandLine(unittest.TestCase):
    # model, channels, frames, block, options
    CASES = [
        (example(name), channels, 30011, 512, {}) for name in EXAMPLES for channels in (1, 2)
    ] + [
        (example("neural_drive"), 2, 20000, 128, {"p1": 0.9, "wet": 0.7, "dry": 0.3, "input_gain_db": -6.0, "output_gain_db": 3.5}),
        (example("tremolo"), 1, 20000, 256, {"p1": 0.2, "p2": 0.8}),
        (fixture("delaying_64"), 2, 10000, 512, {"wet": 1.0, "dry": 0.5}),
        (fixture("delays_1024_256"), 2, 10000, 512, {"wet": 1.0, "dry": 0.5}),
        (fixture("delays_1024_256"), 1, 10000, 512, {"dry": 0.5, "keep_latency": True}),
        (fixture("gain_half_buffered_256"), 2, 3000, 64, {"dry": 0.25}),
    ]

    def test_one_call_and_uneven_pieces_equal_render(self):
        for model, channels, frames, block, options in self.CASES:
            with self.subTest(model=model, channels=channels, block=block, options=options):
                x = signal(channels, frames)
                expected = render_array(x, RATE, model, block=block, **options)
                fx = ormalin.Effect(model, sample_rate=RATE, block=block, **options)

                self.assertTrue(same_bytes(fx.process(x), expected))
                # The same effect again, now streamed: each stream starts as a new render does.
                self.assertTrue(same_bytes(in_pieces(fx, x, [1, 700, 3, block, 4999, 129]), expected))
                self.assertTrue(same_bytes(in_pieces(fx, x, [frames]), expected))

    def test_a_stream_gives_what_is_complete_and_flush_the_rest(self):
        model, block = fixture("delays_1024_256"), 512
        x = signal(2, 5000)
        fx = ormalin.Effect(model, block=block, sample_rate=RATE)
        self.assertEqual(fx.latency, 1280)

        first = fx.process(x[:, :3000], final=False)
        # Whole blocks only, and the latency's worth stays behind.
        self.assertEqual(first.shape, (2, (3000 // block) * block - 1280))
        second = fx.process(x[:, 3000:], final=False)
        rest = fx.flush()
        joined = np.concatenate([first, second, rest], axis=1)
        self.assertTrue(same_bytes(joined, render_array(x, RATE, model, block=block)))
        self.assertEqual(fx.flush().shape, (2, 0))

    def test_one_effect_renders_file_after_file_as_render_does_each(self):
        # A dataset's way: one effect, many files, values changed between them.
        fx = ormalin.Effect(example("neural_drive"), sample_rate=RATE)
        for seed, channels, p1 in ((1, 2, None), (2, 1, 0.9), (3, 2, 0.1)):
            with self.subTest(seed=seed, channels=channels, p1=p1):
                x = signal(channels, 9000 + seed, seed)
                if p1 is not None:
                    fx.set(p1=p1)
                options = {"p1": p1} if p1 is not None else {}
                self.assertTrue(same_bytes(fx.process(x), render_array(x, RATE, example("neural_drive"), **options)))

    def test_reset_drops_a_stream_and_the_next_starts_afresh(self):
        model = fixture("delaying_64")
        x = signal(2, 4000)
        fx = ormalin.Effect(model, sample_rate=RATE, dry=0.5)
        fx.process(signal(1, 3000, seed=9), final=False)
        fx.reset()
        self.assertTrue(same_bytes(fx.process(x), render_array(x, RATE, model, dry=0.5)))

    def test_a_change_within_a_stream_is_ramped_not_stepped(self):
        # The dry path: the wet one high-passes, which a constant would show instead of the gain.
        fx = ormalin.Effect(example("passthrough"), sample_rate=RATE, wet=0.0, dry=1.0)
        x = np.full((1, 8192), 0.5, dtype=np.float32)
        first = fx.process(x[:, :4096], final=False)
        fx.set(output_gain_db=-30.0)
        second = np.concatenate([fx.process(x[:, 4096:], final=False), fx.flush()], axis=1)
        gain_steps = np.diff(second[0, :3000])
        self.assertTrue(np.all(gain_steps <= 0.0))
        self.assertGreater(second[0, 10], 0.1)  # not at once
        self.assertLess(second[0, -1], 0.5 * 0.04)  # arrived
        self.assertEqual(first.shape[1] + second.shape[1], 8192)

    def test_model_defaults_apply_when_a_value_is_not_given(self):
        model = fixture("delaying_64_defaults")
        x = signal(2, 3000)
        self.assertTrue(same_bytes(ormalin.Effect(model, sample_rate=RATE).process(x), render_array(x, RATE, model)))
        self.assertTrue(same_bytes(ormalin.Effect(model, sample_rate=RATE, dry=1.0).process(x),
                                   render_array(x, RATE, model, dry=1.0)))


if __name__ == "__main__":
    unittest.main()
