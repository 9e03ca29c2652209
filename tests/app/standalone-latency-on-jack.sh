#!/usr/bin/env bash
# Run under a virtual display with the JACK dummy server up: starts the Standalone, waits until
# its ports report LATENCY samples (its saved model loads in the background), then closes its
# window and expects a clean quit.
# Usage: standalone-latency-on-jack.sh APP HERE PYTHON WORK LATENCY
set -euo pipefail
app="$1" here="$2" python="$3" work="$4" latency="$5"
source "$here/jack.sh"
source "$here/quit.sh"
app_pid=""
fail() { echo "$1"; cat "$work/app.log"; [ -z "$app_pid" ] || kill -9 "$app_pid" 2>/dev/null; exit 1; }
start_standalone_on_jack "$app" "$python" "$here" "$work/app.log" || fail "the Standalone never joined JACK"

# A busy machine may take its time to load the model; only a latency that never arrives fails.
deadline=$((SECONDS + 60))
until "$python" "$here/jack_latency.py" JUCEJack "$latency" 512 > "$work/latency.log"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "$(cat "$work/latency.log")"
  sleep 0.2
done
cat "$work/latency.log"
jack_lsp -l JUCEJack:

# Closed before it shows, the window may miss the request; wait until it is on screen.
for _ in $(seq 1 600); do window=$(xdotool search --onlyvisible --pid "$app_pid" --name ormalin 2>/dev/null | head -1 || true); [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || fail "no window on screen"
"$python" "$here/close_window.py" "$window"
wait_for_quit "$app_pid" || fail "the Standalone did not quit"
wait "$app_pid" || fail "the Standalone quit with an error"
