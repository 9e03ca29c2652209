"""Ormalin model kit: write an effect as a small PyTorch module and export it as a model file
that Ormalin loads.

Subclass OrmalinModel, implement process(audio, controls), and call export(). The engine calls
forward_bt on a worker thread with one block at a time:

    audio     float tensor [2, N]  rows: left, right
    controls  float tensor [4, N]  rows: p1, p2, p3, p4, one smoothed value per sample, 0..1

and plays rows 0 and 1 of the result, which must be a float tensor [2, N]. Keep state between
blocks in tensor attributes and clear it in on_reset(). Report any delay your model adds with
model_delay (the dry signal is delayed to match) and any extra buffering with buffering_delay.

A network learns at the sample rate of its training audio: give that rate as sample_rate and the
engine runs the model at it whatever the host's rate, resampling in and out (the delays are then
counted in samples at that rate). 0, the default, runs the model at the host's rate.
"""
import json
import os
from typing import List, Sequence, Tuple, Union

import torch


# The rates a model may declare; the engine refuses a model declaring any other (but 0).
MIN_SAMPLE_RATE = 8000
MAX_SAMPLE_RATE = 384000


class Defaults:
    """Control values the engine applies after loading: macros 0..1, wet and dry 0..1, gains in dB
    (-30..30)."""

    def __init__(self, p1: float = 0.5, p2: float = 0.5, p3: float = 0.5, p4: float = 0.5,
                 wet: float = 1.0, dry: float = 0.0, input_gain_db: float = 0.0, output_gain_db: float = 0.0):
        self.macros = [p1, p2, p3, p4]
        self.wet = wet
        self.dry = dry
        self.input_gain_db = input_gain_db
        self.output_gain_db = output_gain_db

    @staticmethod
    def gain_position(decibels: float) -> float:
        """The engine takes gain defaults as a position on the -30..30 dB range."""
        return min(1.0, max(0.0, (decibels + 30.0) / 60.0))


class OrmalinModel(torch.nn.Module):
    """Base class with the whole method contract. Override process(); optionally on_reset() and
    on_settings()."""

    def __init__(self, defaults: Defaults = Defaults(), buffering_delay: int = 0, model_delay: int = 0,
                 sample_rate: int = 0):
        super().__init__()
        if sample_rate != 0 and not MIN_SAMPLE_RATE <= sample_rate <= MAX_SAMPLE_RATE:
            raise ValueError(f"sample_rate must be 0 (the host's) or {MIN_SAMPLE_RATE} to {MAX_SAMPLE_RATE} Hz, not {sample_rate}")
        self.native_sample_rate = int(sample_rate)
        self.sample_rate = sample_rate if sample_rate != 0 else 48000
        self.block_size = 512
        self.buffering_delay = buffering_delay
        self.model_delay = model_delay
        self.default_macros = torch.tensor(defaults.macros, dtype=torch.float32)
        self.default_wet = float(defaults.wet)
        self.default_dry = float(defaults.dry)
        self.default_input_position = Defaults.gain_position(defaults.input_gain_db)
        self.default_output_position = Defaults.gain_position(defaults.output_gain_db)

    # --- what an effect implements -------------------------------------------------------------
    def process(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio.clone()

    def on_reset(self) -> None:
        pass

    def on_settings(self) -> None:
        """Called after sample_rate and block_size change."""
        pass

    # --- the contract the engine calls ----------------------------------------------------------
    def forward(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return self.process(audio, controls)

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return self.process(audio, controls)

    @torch.jit.export
    def reset(self) -> None:
        self.on_reset()

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        return self.buffering_delay

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        return self.model_delay

    @torch.jit.export
    def get_native_sample_rate(self) -> int:
        return self.native_sample_rate

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> int:
        self.sample_rate = sample_rate
        self.block_size = buffer_size
        self.on_settings()
        return 0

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
        return self.default_input_position

    @torch.jit.export
    def get_output_gain_default_value(self) -> float:
        return self.default_output_position


def _check(scripted: torch.jit.ScriptModule, name: str) -> None:
    """Runs the model as the engine would and fails loudly on a contract breach."""
    native = scripted.get_native_sample_rate()
    if native != 0 and not MIN_SAMPLE_RATE <= native <= MAX_SAMPLE_RATE:
        raise ValueError(f"{name}: get_native_sample_rate must be 0 or {MIN_SAMPLE_RATE} to {MAX_SAMPLE_RATE}")
    # A model with its own rate is only ever told that rate.
    settings = ((44100, 64), (48000, 512), (96000, 1024)) if native == 0 else ((native, 64), (native, 512), (native, 1024))
    for sample_rate, block in settings:
        scripted.set_daw_sample_rate_and_buffer_size(sample_rate, block)
        scripted.reset()
        for _ in range(3):
            audio = torch.randn(2, block) * 0.5
            controls = torch.rand(4, block)
            with torch.inference_mode():
                result = scripted.forward_bt(audio, controls)
            if not isinstance(result, torch.Tensor) or result.dtype != torch.float32 or list(result.shape) != [2, block]:
                raise ValueError(f"{name}: forward_bt must return a float tensor [2, {block}]")
            if not torch.isfinite(result).all():
                raise ValueError(f"{name}: forward_bt returned NaN or infinity")
    for method in ("calc_buffering_delay_samples", "calc_model_delay_samples"):
        if getattr(scripted, method)() < 0:
            raise ValueError(f"{name}: {method} must not be negative")
    if scripted.get_default_param_values().numel() < 4:
        raise ValueError(f"{name}: four macro defaults are needed")
    scripted.reset()


Control = Union[str, Tuple[str, str]]


def _describe_control(control: Control) -> dict:
    if isinstance(control, str):
        return {"label": control, "description": ""}
    label, description = control
    return {"label": label, "description": description}


def export(model: OrmalinModel, folder: str, name: str, description: str = "",
           controls: Sequence[Control] = ("p1", "p2", "p3", "p4")) -> str:
    """Scripts the model, checks it, saves <folder>/<name>.pt and the sidecar <name>.json that
    describes it to the page. Each of the four controls is a label, or a (label, description)
    pair; the page names its knobs with them. Returns the model file's path."""
    if len(controls) != 4:
        raise ValueError(f"{name}: give four controls (p1 to p4), not {len(controls)}")
    os.makedirs(folder, exist_ok=True)
    model.eval()
    scripted = torch.jit.script(model)
    _check(scripted, name)

    path = os.path.join(folder, name + ".pt")
    scripted.save(path)

    sidecar = {
        "name": name,
        "description": description,
        "controls": {key: _describe_control(control) for key, control in zip(("p1", "p2", "p3", "p4"), controls)},
        "defaults": {
            "p1": float(model.default_macros[0]), "p2": float(model.default_macros[1]),
            "p3": float(model.default_macros[2]), "p4": float(model.default_macros[3]),
            "wet": model.default_wet, "dry": model.default_dry,
            "input_gain_db": model.default_input_position * 60.0 - 30.0,
            "output_gain_db": model.default_output_position * 60.0 - 30.0,
        },
        "latency_samples": model.buffering_delay + model.model_delay,
        "sample_rate": model.native_sample_rate,
    }
    with open(os.path.join(folder, name + ".json"), "w") as file:
        json.dump(sidecar, file, indent=2)
    return path
