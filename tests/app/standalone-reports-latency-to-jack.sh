#!/usr/bin/env bash
# A JACK client connected to the Standalone can compensate for its processor's latency: JACK
# reports it on the Standalone's ports. One run per saved model; models of different latencies
# show the reported value following the model that loaded.
# Usage: standalone-reports-latency-to-jack.sh APP MAKE_SETTINGS PYTHON MODEL_FILE LATENCY [MODEL_FILE LATENCY ...]
set -euo pipefail
app="$1" make_settings="$2" python="$3"
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work="$HOME/latency"
source "$here/standalone-on-jack.sh"
prepare_standalone_on_jack "$work" "$make_settings" "$1" "$python" "e2e.pt"

export WEBKIT_DISABLE_DMABUF_RENDERER=1
while [ $# -ge 2 ]; do
  model="$1" latency="$2"
  shift 2
  cp "$model" "$HOME/.config/Halvo/Ormalin/models/e2e.pt"
  "$make_settings" "$HOME/.config/ormalin.settings" "e2e.pt"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    bash "$here/standalone-latency-on-jack.sh" "$app" "$here" "$python" "$work" "$latency"
  echo "JACK reported the latency of $(basename "$model"), $latency samples"
done
