#!/usr/bin/env bash
# What `make run` does where no window can open: plays the demo strum through each example model
# with ormalin-cli and writes, for each, the rendered WAV and a picture comparing input and output.
#   ORMALIN_BUILD_DIR  the build tree to take the tool, the models and the signal from (build/)
#   ORMALIN_DEMO_DIR   where the files go (the build tree's demo/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${ORMALIN_BUILD_DIR:-$top/build}"
out="${ORMALIN_DEMO_DIR:-$build/demo}"
cli="$build/tools/cli/ormalin-cli"
signal="$build/demo-signal/strum.wav"

for needed in "$cli" "$signal" "$build/example-models/passthrough.pt"; do
  if [ ! -e "$needed" ]; then
    echo "run-demo: $needed is missing; build first (make build)" >&2
    exit 1
  fi
done

mkdir -p "$out"
cp "$signal" "$out/strum.wav"
echo "Playing a strummed chord through each example model:"

rendered=0
for model in "$build"/example-models/*.pt; do
  name=$(basename "$model" .pt)
  if ! "$cli" render "$out/strum.wav" "$out/strum-$name.wav" --model "$model" \
         --plot "$out/strum-$name.png" --quiet >"$out/strum-$name.log" 2>&1; then
    echo "  $name: failed, see $out/strum-$name.log" >&2
    continue
  fi
  printf '  %-14s %s  %s\n' "$name" "strum-$name.wav" "strum-$name.png"
  rendered=$((rendered + 1))
done

echo
echo "In $out: the input strum.wav, and for each model the rendered WAV and a picture"
echo "of input and output (waveform and spectrogram)."
echo "To play with the app, run \`make run\` on a desktop (a machine with a display); it starts"
echo "the Standalone, and the example models are in its library."
[ "$rendered" -gt 0 ]
