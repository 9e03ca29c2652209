#!/usr/bin/env bash
# A musician's restart: the Standalone starts with a saved session whose model has default
# controls of its own and whose eight controls were set elsewhere. It must play with the saved
# controls, not the model's defaults, and store the same model and values again on quit.
# Usage: standalone-restart-keeps-session.sh APP MAKE_SETTINGS MODEL_WITH_DEFAULTS PYTHON
set -euo pipefail
app="$1" make_settings="$2" model="$3" python="$4"
here=$(cd "$(dirname "$0")" && pwd)
work="$HOME/restart"
settings="$HOME/.config/ormalin.settings"
saved=(p1=0.9 p2=0.3 p3=0.05 p4=0.6 wet_gain=0.5 dry_gain=0 input_gain=0 output_gain=0)
source "$here/standalone-on-jack.sh"
prepare_standalone_on_jack "$work" "$make_settings" "$model" "$python" "e2e.pt" "${saved[@]}"

export WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$here/play-through-standalone.sh" "$app" "$here" "$python" "$work"

# The model passes the signal 64 samples late; the saved wet gain of 0.5 (its default is 1) and
# dry gain of 0 make the output half the input.
"$python" "$here/jack_signal.py" compare "$work/recorded.wav" 0.5 64 512
"$python" "$here/stored_state.py" "$settings" model_path=e2e.pt "${saved[@]}"
echo "the restarted session played and stored the saved controls, not the model's defaults"
