"""Models that misbehave in ways the engine must contain: they tamper with their input tensors,
take long to reset, answer with far more samples than asked, hang, or answer with huge values."""
import torch
from fixture_kit import ContractModel, Gated, save, wait_for_release


class TampersWithInputs(ContractModel):
    """Plays its input, then resizes it, points the controls at other storage, and keeps the
    audio tensor to shrink it again on the next call."""

    def __init__(self):
        super().__init__()
        self.kept = torch.zeros(1)

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        self.kept.resize_(0)
        out = audio.clone()
        audio.resize_(2, audio.size(1) * 64 + 1)
        controls.set_(torch.zeros(3))
        self.kept = audio
        return out


class SlowReset(ContractModel):
    """Identity whose reset takes a while and replaces the model's state. Every method notes
    whether another call was running when it started: calls that overlap are counted."""

    def __init__(self):
        super().__init__()
        self.busy = False
        self.overlaps = 0
        self.state = torch.zeros(2, 1)

    def enter(self) -> None:
        if self.busy:
            self.overlaps += 1
        self.busy = True

    @torch.jit.export
    def reset(self) -> None:
        self.enter()
        self.reset_count += 1
        fresh = torch.zeros(2, 1)
        for _ in range(20000):
            fresh = fresh + 0.0
        self.state = fresh
        self.busy = False

    @torch.jit.export
    def set_daw_sample_rate_and_buffer_size(self, sample_rate: int, buffer_size: int) -> int:
        self.enter()
        self.sample_rate = sample_rate
        self.buffer_size = buffer_size
        self.busy = False
        return 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        self.enter()
        out = audio + self.state
        self.busy = False
        return out

    @torch.jit.export
    def get_overlaps(self) -> int:
        return self.overlaps


class LongAnswer(ContractModel):
    """Answers every block with 48000 samples: its input, then ramps."""

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        out = torch.zeros(2, 48000)
        n = min(audio.size(1), 48000)
        out[:, :n] = audio[:, :n]
        return out


class Hangs(ContractModel, Gated):
    """Identity until it is asked to hang: always, or while p4 is above 0.9. Then forward_bt
    spins until release() is called (bounded, so a test that never releases cannot keep the
    process for good)."""

    def __init__(self, always: bool):
        super().__init__()
        self.always = always
        self.init_gate()

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        if self.always or bool(controls[3, 0] > 0.9):
            wait_for_release(self.gate)
        return audio.clone()


class HugeValues(ContractModel):
    """Answers its first calls after arm() with +-3e38, then plays its input."""

    def __init__(self, huge_calls: int):
        super().__init__()
        self.huge_calls = huge_calls
        self.calls = huge_calls

    @torch.jit.export
    def arm(self) -> int:
        self.calls = 0
        return 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        self.calls += 1
        if self.calls <= self.huge_calls:
            return torch.where(audio >= 0.0, torch.full_like(audio, 3e38), torch.full_like(audio, -3e38))
        return audio.clone()


save(TampersWithInputs(), "tampers_with_inputs")
save(SlowReset(), "slow_reset")
save(LongAnswer(), "long_answer")
save(Hangs(False), "hangs_on_p4")
save(Hangs(True), "hangs_always")
save(HugeValues(8), "huge_values")
