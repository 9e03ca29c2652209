"""Models that answer the contract with values the engine cannot use: latencies the dry path
cannot align and tensors that hold no readable numbers."""
import torch
from fixture_kit import ContractModel, DefaultMethods, save


class MetaOutput(ContractModel, DefaultMethods):
    """forward_bt and the macro defaults return tensors without storage."""

    def __init__(self):
        super().__init__()
        self.set_defaults([0.1, 0.2, 0.3, 0.4], 0.0, 1.0, 0.5, 0.5)

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return torch.empty(audio.shape, device=torch.device("meta"))

    @torch.jit.export
    def get_default_param_values(self) -> torch.Tensor:
        return torch.empty([4], device=torch.device("meta"))


class SparseOutput(ContractModel, DefaultMethods):
    """forward_bt and the macro defaults return sparse tensors."""

    def __init__(self):
        super().__init__()
        self.set_defaults([0.1, 0.2, 0.3, 0.4], 0.0, 1.0, 0.5, 0.5)

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio.to_sparse()

    @torch.jit.export
    def get_default_param_values(self) -> torch.Tensor:
        return self.default_macros.to_sparse()


class HugeDelays(ContractModel):
    """Delays as 64-bit numbers, which may not fit the engine's integers."""

    def __init__(self, buffering_delay: int, model_delay: int):
        super().__init__()
        self.huge_buffering = buffering_delay
        self.huge_model = model_delay

    @torch.jit.export
    def calc_buffering_delay_samples(self) -> int:
        return self.huge_buffering

    @torch.jit.export
    def calc_model_delay_samples(self) -> int:
        return self.huge_model


save(MetaOutput(), "meta_output")
save(SparseOutput(), "sparse_output")
save(HugeDelays(0, 1000000000), "latency_1e9")
save(HugeDelays(64, 95936), "latency_96000")
save(HugeDelays(48000, 47999), "latency_95999")
save(HugeDelays(2147483647, 2147483647), "latency_sum_overflows")
save(HugeDelays(0, 4294967296 + 128), "latency_beyond_32_bits")
save(HugeDelays(-64, 0), "latency_negative")
