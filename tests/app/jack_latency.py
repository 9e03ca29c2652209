"""Checks the latency a JACK client reports through its ports (`jack_lsp -l`):
`jack_latency.py CLIENT LATENCY BLOCK` passes when the client adds the same latency in both
directions, from its inputs to its outputs: every output port's capture latency is its input ports'
(lowest minimum, highest maximum) plus that latency, and every input port's playback latency is its
output ports' plus that latency. The added latency must be LATENCY, plus whole blocks of BLOCK
samples that late blocks may have added. Prints the ports' ranges."""
import re
import subprocess
import sys

PORT_LINE = re.compile(r"^(\S.*)$")
RANGE_LINE = re.compile(r"^\s+port (playback|capture) latency = \[ (\d+) (\d+) \] frames$")


def read_ranges(client: str) -> dict:
    listing = subprocess.run(["jack_lsp", "-l", client + ":"], capture_output=True, text=True, check=True).stdout
    ports: dict = {}
    port = None
    for line in listing.splitlines():
        if match := RANGE_LINE.match(line):
            ports[port][match[1]] = (int(match[2]), int(match[3]))
        elif match := PORT_LINE.match(line):
            port = match[1]
            ports[port] = {}
    return ports


def joined(ranges: list) -> tuple:
    return (min(low for low, _ in ranges), max(high for _, high in ranges))


def added_latencies(ports: dict) -> list:
    inputs = [ranges for name, ranges in ports.items() if ":in_" in name]
    outputs = [ranges for name, ranges in ports.items() if ":out_" in name]
    if not inputs or not outputs:
        raise SystemExit("the client has no input or no output ports")

    added = []
    for direction, sources, targets in (("capture", inputs, outputs), ("playback", outputs, inputs)):
        low, high = joined([ranges[direction] for ranges in sources])
        for ranges in targets:
            added += [ranges[direction][0] - low, ranges[direction][1] - high]
    return added


def main() -> int:
    client, latency, block = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ports = read_ranges(client)
    for name, ranges in ports.items():
        print(name, ranges)

    added = added_latencies(ports)
    late_blocks, remainder = divmod(added[0] - latency, block)
    if len(set(added)) != 1 or remainder != 0 or late_blocks < 0:
        print(f"added latencies {added}, expected {latency} (plus whole blocks of {block})")
        return 1
    print(f"the client adds {added[0]} samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
