"""Fixtures that declare the sample rate they run at, for the resampling engine."""
import math

import torch

from fixture_kit import ContractModel, save


class NativeRate(ContractModel):
    """Identity at its own rate, with an optional model delay (a real one, in its own samples)."""

    def __init__(self, native_rate: int, model_delay: int = 0):
        super().__init__(0, model_delay)
        self.native_rate = native_rate
        self.delay_line = torch.zeros(2, model_delay)

    @torch.jit.export
    def get_native_sample_rate(self) -> int:
        return self.native_rate

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        if self.model_delay == 0:
            return audio.clone()
        joined = torch.cat([self.delay_line, audio], 1)
        self.delay_line = joined[:, joined.size(1) - self.model_delay:].clone()
        return joined[:, :audio.size(1)].clone()

    @torch.jit.export
    def reset(self) -> None:
        self.reset_count += 1
        self.delay_line = torch.zeros(2, self.model_delay)


class Oscillator48k(ContractModel):
    """Ignores its input and plays a 1 kHz sine, its phase counted in 48 kHz samples as a model
    trained at that rate would have it."""

    def __init__(self):
        super().__init__()
        self.phase = 0

    @torch.jit.export
    def get_native_sample_rate(self) -> int:
        return 48000

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        n = torch.arange(audio.size(1), dtype=torch.float64) + float(self.phase)
        self.phase = (self.phase + audio.size(1)) % 48000
        tone = (0.5 * torch.sin(n * (2.0 * math.pi * 1000.0 / 48000.0))).to(torch.float32)
        return torch.stack([tone, tone])

    @torch.jit.export
    def reset(self) -> None:
        self.reset_count += 1
        self.phase = 0


if __name__ == "__main__":
    save(NativeRate(48000), "native_48k")
    save(NativeRate(48000, 7), "native_48k_delay_7")
    save(NativeRate(0), "native_host_rate")
    save(Oscillator48k(), "oscillator_48k")
    save(NativeRate(1000000), "native_absurd_high")
    save(NativeRate(4000), "native_absurd_low")
