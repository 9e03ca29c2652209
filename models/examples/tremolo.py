"""A stereo tremolo whose rate, depth and spread follow the controls sample by sample."""
import math
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ormalin_kit import Defaults, OrmalinModel, export  # noqa: E402


class Tremolo(OrmalinModel):
    def __init__(self):
        super().__init__(Defaults(p1=0.3, p2=0.6, p3=0.25, wet=1.0, dry=0.0))
        self.phase = 0.0

    def process(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        rate = 0.5 + 11.5 * controls[0]                   # p1: 0.5 to 12 Hz
        depth = controls[1]                               # p2
        spread = controls[2] * math.pi                    # p3: right channel's phase offset
        # The phase advances per sample with that sample's rate, and carries into the next block.
        phase = self.phase + torch.cumsum(rate * (2.0 * math.pi / float(self.sample_rate)), 0)
        self.phase = float(phase[-1].item()) % (2.0 * math.pi)
        left = 1.0 - depth * 0.5 * (1.0 + torch.sin(phase))
        right = 1.0 - depth * 0.5 * (1.0 + torch.sin(phase + spread))
        return audio * torch.stack([left, right])

    def on_reset(self) -> None:
        self.phase = 0.0


if __name__ == "__main__":
    export(Tremolo(), sys.argv[1], "tremolo", "Stereo tremolo; rate, depth and spread per sample.", [("Rate", "0.5 to 12 Hz"), ("Depth", "How deep the level dips"),
                                     ("Spread", "Phase offset of the right channel"), "unused"])
