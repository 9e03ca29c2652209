"""Base of the test fixture models: a TorchScript module with the whole method contract.

Each fixture overrides what it needs and is saved with save(); tests load the files."""
import os
import sys
from typing import List

import torch


class ContractModel(torch.nn.Module):
    """Identity on audio, delays 0, no default-value methods."""

    def __init__(self, buffering_delay: int = 0, model_delay: int = 0):
        super().__init__()
        self.buffering_delay = buffering_delay
        self.model_delay = model_delay
        self.sample_rate = 0
        self.buffer_size = 0
        self.reset_count = 0

    def forward(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio.clone()

    @torch.jit.export
    def reset(self) -> None:
        self.reset_count += 1

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        return self.buffering_delay

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        return self.model_delay

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> int:
        self.sample_rate = sample_rate
        self.buffer_size = buffer_size
        return 0

    @torch.jit.export
    def get_sample_rate(self) -> int:
        return self.sample_rate

    @torch.jit.export
    def get_buffer_size(self) -> int:
        return self.buffer_size

    @torch.jit.export
    def get_reset_count(self) -> int:
        return self.reset_count


class DefaultMethods:
    """The default-value methods, answering what set_defaults() was given. Mixed into a
    ContractModel subclass: class Fixture(ContractModel, DefaultMethods)."""

    def set_defaults(self, macros: List[float], dry: float, wet: float, input_gain: float, output_gain: float) -> None:
        self.default_macros = torch.tensor(macros)
        self.default_dry = float(dry)
        self.default_wet = float(wet)
        self.default_input_gain = float(input_gain)
        self.default_output_gain = float(output_gain)

    @torch.jit.export
    def get_default_param_values(self) -> torch.Tensor:
        return self.default_macros

    @torch.jit.export
    def get_dry_default_value(self) -> float:
        return self.default_dry

    @torch.jit.export
    def get_wet_default_value(self) -> float:
        return self.default_wet

    @torch.jit.export
    def get_input_gain_default_value(self) -> float:
        return self.default_input_gain

    @torch.jit.export
    def get_output_gain_default_value(self) -> float:
        return self.default_output_gain


class Gated:
    """A gate a test opens through release(), for fixtures that wait in forward_bt. Mixed into a
    ContractModel subclass that calls init_gate() in its constructor."""

    def init_gate(self) -> None:
        self.gate = torch.zeros(1)

    @torch.jit.export
    def release(self) -> int:
        self.gate.fill_(1.0)
        return 0


def wait_for_release(gate: torch.Tensor) -> None:
    """Spins until a test sets gate[0] through the fixture's release(); bounded, so that a test
    that never releases cannot hang the worker for good."""
    spins = 0
    while bool(gate[0] < 0.5) and spins < 20000000:
        spins += 1


def output_folder() -> str:
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    return folder


def save(module: torch.nn.Module, name: str) -> None:
    torch.jit.script(module).save(os.path.join(output_folder(), name + ".pt"))
