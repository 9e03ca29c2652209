"""Models with the default-value methods."""
import torch
from fixture_kit import ContractModel, DefaultMethods, save


class WithDefaults(ContractModel, DefaultMethods):
    def __init__(self, macros, dry: float, wet: float, input_gain: float, output_gain: float):
        super().__init__()
        self.set_defaults(macros, dry, wet, input_gain, output_gain)


class IntegerDryDefault(WithDefaults):
    @torch.jit.export
    def get_dry_default_value(self) -> int:
        return 1


save(WithDefaults([0.1, 0.2, 0.3, 0.4, 0.5], 0.25, 0.75, 0.5, 0.5), "defaults_five")
save(WithDefaults([0.1, 0.2, 0.3], 0.25, 0.75, 0.5, 0.5), "defaults_three")
save(WithDefaults([0.9, 0.8, 0.7, 0.6], 0.0, 1.0, 1.5, -1.0), "defaults_out_of_range_gains")
save(IntegerDryDefault([0.1, 0.2, 0.3, 0.4], 0.0, 1.0, 0.5, 0.5), "defaults_integer_dry")
save(WithDefaults([0.1, float("nan"), 0.3, 0.4], float("nan"), float("inf"), 0.5, float("-inf")), "defaults_not_finite")
