"""Copies a model that declares its own sample rate into one that runs at the host's rate: the
same network, for the resampling benchmark to set side by side with the original."""
import sys

import torch

source, target = sys.argv[1], sys.argv[2]
module = torch.jit.load(source)
module._c.setattr("native_sample_rate", 0)
assert module.get_native_sample_rate() == 0
module.save(target)
