"""Models for the audio path: real delays, late and failing blocks, odd result shapes, work."""
import torch
from fixture_kit import ContractModel, DefaultMethods, Gated, save, wait_for_release


class Delaying(ContractModel):
    """Delays the audio by model_delay samples and says so."""

    def __init__(self, delay: int, factor: float = 1.0):
        super().__init__(0, delay)
        self.history = torch.zeros(2, delay)
        self.factor = factor

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        joined = torch.cat([self.history, audio], 1)
        self.history = joined[:, joined.size(1) - self.model_delay:].clone()
        return joined[:, : audio.size(1)] * self.factor

    @torch.jit.export
    def reset(self) -> None:
        self.history = torch.zeros(2, self.model_delay)


class DelayingWithDefaults(Delaying, DefaultMethods):
    """Delaying, with default controls far from the ones the tests set, as kit-made models have."""

    def __init__(self, delay: int):
        super().__init__(delay)
        self.set_defaults([0.7, 0.7, 0.7, 0.7], 0.0, 1.0, 0.5, 0.5)


class CallCounting(ContractModel):
    """Base for models that change behaviour after some calls once armed (after the warm-up);
    reset does not restart the count."""

    def __init__(self, buffering_delay: int = 0):
        super().__init__(buffering_delay, 0)
        self.calls = 0
        self.armed = False

    @torch.jit.export
    def arm(self) -> int:
        self.armed = True
        self.calls = 0
        return 0


class NoneAtFirst(CallCounting):
    """Returns None for its first calls after the warm-up, then the audio."""

    def __init__(self, none_calls: int, buffering_delay: int):
        super().__init__(buffering_delay)
        self.none_calls = none_calls

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor):
        if self.armed:
            self.calls += 1
            if self.calls <= self.none_calls:
                return None
        return audio.clone()


class HeldUntilReleased(CallCounting, Gated):
    """Once armed, its first call waits until release() is called from another thread: the test,
    not the machine's speed, decides how many blocks the worker misses."""

    def __init__(self, buffering_delay: int):
        super().__init__(buffering_delay)
        self.init_gate()

    @torch.jit.export
    def arm(self) -> int:
        self.gate.zero_()
        self.armed = True
        self.calls = 0
        return 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        if self.armed:
            wait_for_release(self.gate)
        return audio.clone()


class ThrowsAfter(CallCounting):
    """Plays the audio, then raises on every call once armed and past good_calls."""

    def __init__(self, good_calls: int):
        super().__init__(0)
        self.good_calls = good_calls

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        if self.armed:
            self.calls += 1
            if self.calls > self.good_calls:
                raise RuntimeError("the model gave up")
        return audio.clone()


class LeftRowOnly(ContractModel):
    """A 1-D result: the left channel only."""

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio[0].clone()


class DoublePrecision(ContractModel):
    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return audio.to(torch.float64)


class ScalarResult(ContractModel):
    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        return torch.tensor(1.0)


class NotATensor(ContractModel):
    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> int:
        return 3


class NanInRight(ContractModel):
    """Left plays the audio; right is NaN and infinity."""

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        result = audio.clone()
        result[1] = float("nan")
        result[1, 0] = float("inf")
        return result


class ControlsRecorder(ContractModel):
    """Remembers the last control values and the audio level it was given, in thousandths."""

    def __init__(self):
        super().__init__()
        self.controls_milli = [0, 0, 0, 0]
        self.peak_milli = 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        for row in range(4):
            self.controls_milli[row] = int(torch.round(controls[row, -1] * 1000.0).item())
        self.peak_milli = int(torch.round(audio.abs().max() * 1000.0).item())
        return audio.clone()

    @torch.jit.export
    def get_p1_milli(self) -> int:
        return self.controls_milli[0]

    @torch.jit.export
    def get_p2_milli(self) -> int:
        return self.controls_milli[1]

    @torch.jit.export
    def get_p3_milli(self) -> int:
        return self.controls_milli[2]

    @torch.jit.export
    def get_p4_milli(self) -> int:
        return self.controls_milli[3]

    @torch.jit.export
    def get_peak_milli(self) -> int:
        return self.peak_milli


class Work(ContractModel):
    """Identity after a settable amount of arithmetic: a model of known cost."""

    def __init__(self):
        super().__init__()
        self.iterations = 0
        self.work = torch.ones(64, 64) / 64.0

    @torch.jit.export
    def set_work_iterations(self, iterations: int) -> int:
        self.iterations = iterations
        return 0

    @torch.jit.export
    def forward_bt(self, audio: torch.Tensor, controls: torch.Tensor) -> torch.Tensor:
        product = self.work
        for _ in range(self.iterations):
            product = torch.mm(product, self.work)
        return audio.clone() + product[0, 0] * 0.0


save(Delaying(64), "delaying_64")
save(Delaying(64, 0.5), "delaying_half_64")
save(DelayingWithDefaults(64), "delaying_64_defaults")
save(NoneAtFirst(3, 1024), "none_at_first")
save(HeldUntilReleased(1024), "held_until_released")
save(ThrowsAfter(20), "throws_after_20")
save(LeftRowOnly(), "left_row_only")
save(DoublePrecision(), "double_precision")
save(ScalarResult(), "scalar_result")
save(NotATensor(), "not_a_tensor")
save(NanInRight(), "nan_in_right")
save(ControlsRecorder(), "controls_recorder")
save(Work(), "work")
