"""A clean pass-through: the smallest complete model."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ormalin_kit import Defaults, OrmalinModel, export  # noqa: E402


class PassThrough(OrmalinModel):
    def __init__(self):
        super().__init__(Defaults(wet=1.0, dry=0.0))


if __name__ == "__main__":
    export(PassThrough(), sys.argv[1], "passthrough", "Plays its input unchanged.", ["unused", "unused", "unused", "unused"])
