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
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -s "$app" "$here" "$python" "$work" <<'INNER'
set -euo pipefail
app="$1" here="$2" python="$3" work="$4"
source "$here/jack.sh"
# On a bare X server the framework finds no window-manager atoms and cannot be asked to close;
# make them (-noreset keeps them after this client leaves).
"$python" "$here/close_window.py" --prepare-display
"$app" > "$work/app.log" 2>&1 &
app_pid=$!
fail() { echo "$1"; cat "$work/app.log"; kill -9 "$app_pid" 2>/dev/null; exit 1; }

for _ in $(seq 1 100); do jack_lsp | grep -q "JUCEJack:out_2" && break; sleep 0.1; done
jack_lsp | grep -q "JUCEJack:out_2" || fail "the Standalone never joined JACK"
sleep 5 # the saved model loads in the background

play_signal_into "$work/signal.wav" "$work/play.log" JUCEJack:in_1 JUCEJack:in_2 || fail "the player never joined JACK"
jack_rec -f "$work/recorded.wav" -d 5 -b 32 "$player" JUCEJack:out_1 > "$work/rec.log" 2>&1

window=$(xdotool search --pid "$app_pid" --name ormalin | head -1)
[ -n "$window" ] || fail "no window"
"$python" "$here/close_window.py" "$window"
for _ in $(seq 1 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the Standalone did not quit"
wait "$app_pid" || fail "the Standalone quit with an error"
INNER

# The model (delaying_half_64) halves the signal and delays it by 64 samples, its latency.
"$python" "$here/jack_signal.py" compare "$work/recorded.wav" 0.5 64 512
grep -q 'name="filterState" val="[^"]' "$settings" || { echo "the state was not stored on quit"; exit 1; }
echo "played through the model and stored the state on quit"
