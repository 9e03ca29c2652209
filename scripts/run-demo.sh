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

rendered=0 failed=0
for model in "$build"/example-models/*.pt; do
  name=$(basename "$model" .pt)
  log="$out/strum-$name.log"
  if ! "$cli" render "$out/strum.wav" "$out/strum-$name.wav" --model "$model" \
         --plot "$out/strum-$name.png" --quiet >"$log" 2>&1; then
    echo "  $name: failed, see $log" >&2
    failed=$((failed + 1))
    continue
  fi
  rm -f "$log"
  printf '  %-14s %-26s %s\n' "$name" "strum-$name.wav" "strum-$name.png"
  rendered=$((rendered + 1))
done

echo
echo "Files in $out:"
echo "  strum.wav is the input; strum-<model>.wav is what each model made of it, and"
echo "  strum-<model>.png a picture of both, waveform and spectrogram."
echo "To play live, run \`make run\` on a desktop with a display: it starts the app"
echo "  ($build/Ormalin_artefacts/RelWithDebInfo/Standalone/ormalin), its library holding these models."
[ "$failed" -eq 0 ] && [ "$rendered" -gt 0 ]
