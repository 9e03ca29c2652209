"""Checks the processor state the Standalone stored in its settings file:
`stored_state.py SETTINGS_FILE ID=VALUE ...` passes when each child with that id holds that value
(numbers compared as numbers)."""
import struct
import sys
import xml.etree.ElementTree as ElementTree


# The framework's own Base64 of a memory block: "<size>.<characters>", six bits a character from
# this table, packed from the lowest bit of the first byte up.
TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text: str) -> bytes:
    size, characters = text.split(".", 1)
    bits = 0
    for position, character in enumerate(characters):
        bits |= TABLE.index(character) << (6 * position)
    return bits.to_bytes((6 * len(characters) + 7) // 8, "little")[: int(size)]


def stored_values(settings_path: str) -> dict:
    settings = ElementTree.parse(settings_path).getroot()
    encoded = next(value.get("val") for value in settings.iter("VALUE") if value.get("name") == "filterState")
    blob = decode_memory_block(encoded)
    magic, length = struct.unpack("<4sI", blob[:8])
    if magic != b"VC2!":
        raise SystemExit("the stored state is not a processor state")
    state = ElementTree.fromstring(blob[8:8 + length].rstrip(b"\0"))
    return {child.get("id"): child.get("value") for child in state}


def matches(stored: str, wanted: str) -> bool:
    try:
        return abs(float(stored) - float(wanted)) < 1e-4
    except (TypeError, ValueError):
        return stored == wanted


def main() -> int:
    values = stored_values(sys.argv[1])
    wrong = [f"{key}: stored {values.get(key)!r}, expected {wanted!r}"
             for key, wanted in (setting.split("=", 1) for setting in sys.argv[2:])
             if not matches(values.get(key), wanted)]
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
