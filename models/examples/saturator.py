"""Drive and tone: a soft clipper with a tilt between a darker and a brighter sound."""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ormalin_kit import Defaults, OrmalinModel, export  # noqa: E402


class Saturator(OrmalinModel):
    def __init__(self):
        super().__init__(Defaults(p1=0.4, p2=0.5, p3=0.7, wet=1.0, dry=0.0))
        self.previous = torch.zeros(2, 1)

    def process(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        drive = 1.0 + 29.0 * controls[0] * controls[0]          # p1, per sample
        tone = controls[1]                                      # p2: 0 dark, 1 bright
        level = controls[2]                                     # p3
        shaped = torch.tanh(audio * drive) / torch.tanh(drive)
        # A two-tap average is the dark side; the difference the bright one.
        joined = torch.cat([self.previous, shaped], 1)
        self.previous = shaped[:, -1:].clone()
        dark = 0.5 * (joined[:, 1:] + joined[:, :-1])
        bright = joined[:, 1:] - 0.5 * joined[:, :-1]
        return (dark * (1.0 - tone) + bright * tone) * level

    def on_reset(self) -> None:
        self.previous = torch.zeros(2, 1)


if __name__ == "__main__":
    export(Saturator(), sys.argv[1], "saturator", "Soft clipping with drive and tone.", [("Drive", "How hard the signal hits the curve"), ("Tone", "Dark to bright"),
                                     ("Level", "Output level after the curve"), "unused"])
