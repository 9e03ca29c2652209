#!/usr/bin/env bash
# End to end: the Standalone on a JACK dummy server, its settings selecting JACK with the input
# unmuted and a saved state naming a model in the library. A known signal played into its
# input must come out processed by that model and shifted by the model's latency; a clean quit
# stores the state again.
# Usage: standalone-plays-through-jack.sh APP MAKE_SETTINGS MODEL_FILE PYTHON
set -euo pipefail
app="$1" make_settings="$2" model="$3" python="$4"
here=$(cd "$(dirname "$0")" && pwd)
work="$HOME/e2e"
settings="$HOME/.config/ormalin.settings"
source "$here/standalone-on-jack.sh"
prepare_standalone_on_jack "$work" "$make_settings" "$model" "$python" "e2e.pt"

export WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$here/play-through-standalone.sh" "$app" "$here" "$python" "$work"

# The model (delaying_half_64) halves the signal and delays it by 64 samples, its latency.
"$python" "$here/jack_signal.py" compare "$work/recorded.wav" 0.5 64 512
grep -q 'name="filterState" val="[^"]' "$settings" || { echo "the state was not stored on quit"; exit 1; }
echo "played through the model and stored the state on quit"
