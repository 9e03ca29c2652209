"""A small neural network: a causal dilated convolution net trained to play a warm, asymmetric
overdrive whose drive follows p1. The training is deterministic and takes seconds on one core."""
import math
import os
import sys
import time

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ormalin_kit import Defaults, OrmalinModel, export  # noqa: E402

DILATIONS = [1, 2, 4, 8]
KERNEL = 3
CHANNELS = 8
TRAINING_RATE = 48000
HISTORY = sum((KERNEL - 1) * d for d in DILATIONS)


class DriveNet(torch.nn.Module):
    """Input channels: audio and drive; one output channel. Causal: no padding, the caller
    supplies HISTORY samples of the past."""

    def __init__(self):
        super().__init__()
        layers = []
        inputs = 2
        for dilation in DILATIONS:
            layers.append(torch.nn.Conv1d(inputs, CHANNELS, KERNEL, dilation=dilation))
            inputs = CHANNELS
        self.layers = torch.nn.ModuleList(layers)
        self.mix = torch.nn.Conv1d(CHANNELS * len(DILATIONS), 1, 1)
        self.history_length = HISTORY

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        skips = []
        length = x.size(2) - self.history_length
        for layer in self.layers:
            x = torch.tanh(layer(x))
            skips.append(x[:, :, x.size(2) - length:])
        return self.mix(torch.cat(skips, 1))


def target(audio: torch.Tensor, drive: torch.Tensor) -> torch.Tensor:
    """What the network learns: asymmetric soft clipping, then a gentle low-pass."""
    gain = 1.0 + 15.0 * drive
    shaped = torch.tanh(gain * (audio + 0.2 * audio * audio)) / torch.tanh(gain)
    smoothed = 0.6 * shaped
    smoothed[..., 1:] += 0.3 * shaped[..., :-1]
    smoothed[..., 2:] += 0.1 * shaped[..., :-2]
    return 0.7 * smoothed


def training_batch(generator: torch.Generator, batch: int, length: int):
    t = torch.arange(length, dtype=torch.float32) / TRAINING_RATE
    frequency = 60.0 * torch.pow(2.0, 6.0 * torch.rand(batch, 1, generator=generator))
    amplitude = 0.05 + 0.9 * torch.rand(batch, 1, generator=generator)
    audio = amplitude * torch.sin(2.0 * math.pi * frequency * t)
    audio = audio + 0.1 * amplitude * torch.randn(batch, length, generator=generator)
    start = torch.rand(batch, 1, generator=generator)
    end = torch.rand(batch, 1, generator=generator)
    drive = start + (end - start) * torch.linspace(0.0, 1.0, length)
    return audio, drive


def train() -> DriveNet:
    torch.manual_seed(0)
    torch.set_num_threads(1)
    generator = torch.Generator().manual_seed(0)
    net = DriveNet()
    optimiser = torch.optim.Adam(net.parameters(), lr=4e-3)
    started = time.time()
    steps = 400
    for step in range(1, steps + 1):
        audio, drive = training_batch(generator, 8, 2048)
        wanted = target(audio, drive)[:, HISTORY:]
        result = net(torch.stack([audio, drive], 1))[:, 0]
        loss = torch.mean((result - wanted) ** 2)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        if step % 100 == 0:
            print(f"neural_drive: step {step}/{steps}, training loss {loss.item():.6f}", flush=True)
    print(f"neural_drive: trained in {time.time() - started:.1f} s", flush=True)
    return net


class NeuralDrive(OrmalinModel):
    def __init__(self, net: DriveNet):
        # Trained on audio at 48 kHz: the engine runs it at that rate whatever the host's.
        super().__init__(Defaults(p1=0.5, wet=1.0, dry=0.0), sample_rate=TRAINING_RATE)
        self.net = net
        self.history_length = HISTORY
        self.history = torch.zeros(2, 2, HISTORY)

    def process(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        # Both channels as a batch of two, each with the drive (p1) as its second input.
        block = torch.stack([audio, controls[0].unsqueeze(0).expand(2, -1)], 1)
        joined = torch.cat([self.history, block], 2)
        self.history = joined[:, :, joined.size(2) - self.history_length:].clone()
        return self.net(joined)[:, 0]

    def on_reset(self) -> None:
        self.history = torch.zeros(2, 2, self.history_length)


if __name__ == "__main__":
    model = NeuralDrive(train())
    with torch.no_grad():
        export(model, sys.argv[1], "neural_drive", "A trained convolutional overdrive; p1 sets the drive.",
               [("Drive", "Input level into the network"), "unused", "unused", "unused"])
