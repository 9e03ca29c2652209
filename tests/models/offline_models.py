"""Models for offline rendering and the command-line tools."""
from typing import List

import torch
from fixture_kit import ContractModel, DefaultMethods, save


class SlowIdentity(ContractModel):
    """Plays its input after arithmetic far longer than a short audio block."""

    def __init__(self, size: int, rounds: int):
        super().__init__()
        self.work = torch.ones(size, size) / float(size)
        self.rounds = rounds

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        product = self.work
        for _ in range(self.rounds):
            product = torch.mm(product, self.work)
        return audio.clone() + product[0, 0] * 0.0


class CostPerSample(ContractModel):
    """The same work per call at every block size: too slow for small blocks, fine for large ones."""

    def __init__(self):
        super().__init__()
        self.work = torch.ones(96, 96) / 96.0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        # A fixed cost per call: small blocks pay it far more often per second of audio.
        product = self.work
        for _ in range(6):
            product = torch.mm(product, self.work)
        return audio.clone() + product[0, 0] * 0.0


class NoForward(torch.nn.Module):
    """Has the delays but no forward_bt and no reset."""

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        return x

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        return 0

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        return 0


class StringDelays(ContractModel):
    """Its delay methods answer with text and its forward_bt with a list."""

    @torch.jit.export
    def calc_model_delay_samples(self) -> str:
        return "none"

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> List[int]:
        return [1, 2]


class WithKitDefaults(ContractModel, DefaultMethods):
    def __init__(self):
        super().__init__()
        self.set_defaults([0.2, 0.4, 0.6, 0.8], 0.0, 0.5, 0.5, 0.5)


save(SlowIdentity(128, 3), "offline_slow")
save(CostPerSample(), "cost_per_call")
save(NoForward(), "no_forward")
save(StringDelays(), "string_delays")
save(WithKitDefaults(), "half_wet_defaults")
