"""Models for the wrapper contract and the processor's preparation."""
import torch
from fixture_kit import ContractModel, save


class Gain(ContractModel):
    """Scales the audio by a fixed factor."""

    def __init__(self, factor: float, buffering_delay: int = 0):
        super().__init__(buffering_delay, 0)
        self.factor = factor

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio * self.factor


class Counting(ContractModel):
    """Counts its forward_bt calls; reset does not clear the count."""

    def __init__(self):
        super().__init__()
        self.forward_count = 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        self.forward_count += 1
        return audio.clone()

    @torch.jit.export
    def get_forward_count(self) -> int:
        return self.forward_count


class SlowWarmUp(ContractModel):
    """Each call does a lot of arithmetic: its warm-up takes a long while."""

    def __init__(self):
        super().__init__()
        self.work = torch.ones(256, 256) / 256.0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        product = self.work
        for _ in range(2):
            product = torch.mm(product, self.work)
        return audio.clone() + product[0, 0] * 0.0


class WithoutReset(torch.nn.Module):
    """Everything but "reset"."""

    def forward(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio.clone()

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        return 64

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        return 0

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> int:
        return 0


class Throwing(ContractModel):
    """Every contract method raises."""

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        raise RuntimeError("forward_bt always fails")

    @torch.jit.export
    def reset(self) -> None:
        raise RuntimeError("reset always fails")

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        raise RuntimeError("buffering delay always fails")

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        raise RuntimeError("model delay always fails")

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> int:
        raise RuntimeError("set_daw always fails")


class WrongTypes(ContractModel):
    """Delays as floats, no integer from set_daw (its arguments are still stored)."""

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> float:
        return 512.0

    @torch.jit.export
    def calc_model_delay_samples(self) -> str:
        return "256"

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> None:
        self.sample_rate = sample_rate
        self.buffer_size = buffer_size


save(ContractModel(), "identity")
save(Gain(0.5), "gain_half")
save(Gain(0.5, 256), "gain_half_buffered_256")
save(SlowWarmUp(), "slow_warm_up")
save(ContractModel(1024, 256), "delays_1024_256")
save(ContractModel(256, 0), "delays_256_0")
save(Counting(), "counting")
save(WithoutReset(), "without_reset")
save(Throwing(), "throwing")
save(WrongTypes(), "wrong_types")
