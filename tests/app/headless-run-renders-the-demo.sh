#!/usr/bin/env bash
# `make run` where no display exists: the run script ends by itself, having rendered the demo
# through every example model, a WAV and a picture each, and exits 0.
set -euo pipefail
run_script="$1"
build="$2"
python="$3"
demo="$HOME/demo"

set +e
output=$(env -u DISPLAY -u WAYLAND_DISPLAY ORMALIN_BUILD_DIR="$build" ORMALIN_DEMO_DIR="$demo" \
           timeout 240 "$run_script" 2>&1)
status=$?
set -e
echo "$output"
[ "$status" -eq 0 ] || { echo "the run script exited with $status (124: it did not end)"; exit 1; }

first_line=$(echo "$output" | head -n 1)
echo "$first_line" | grep -q "No display" || { echo "the first line does not say there is no display"; exit 1; }
echo "$output" | grep -qF "$demo" || { echo "the output does not say where the files are"; exit 1; }
echo "$output" | grep -q "make run" || { echo "the output does not say how to start the app"; exit 1; }

models=("$build"/example-models/*.pt)
[ -e "${models[0]}" ] || { echo "no example models in $build"; exit 1; }
for model in "${models[@]}"; do
  name=$(basename "$model" .pt)
  "$python" - "$demo/strum.wav" "$demo/strum-$name.wav" "$demo/strum-$name.png" <<'PY' || exit 1
import struct, sys, wave
signal, rendered, picture = sys.argv[1:]
with wave.open(signal) as a, wave.open(rendered) as b:
    if (b.getnchannels(), b.getframerate(), b.getnframes()) != (a.getnchannels(), a.getframerate(), a.getnframes()):
        sys.exit(f"{rendered} does not match the input's channels, rate and length")
with open(picture, "rb") as f:
    head = f.read(24)
if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
    sys.exit(f"{picture} is not a PNG")
if struct.unpack(">II", head[16:24]) != (1200, 800):
    sys.exit(f"{picture} is {struct.unpack('>II', head[16:24])}, not 1200 x 800")
PY
done

# As before, the example models go into the user's library (here the test's own HOME).
[ -e "$HOME/.config/Halvo/Ormalin/models/passthrough.pt" ] || { echo "the example models were not installed"; exit 1; }
echo "rendered the demo through ${#models[@]} models"
