#!/usr/bin/env bash
# Run under a virtual display with the JACK dummy server up: starts the Standalone, lets its saved
# model load, plays the test signal into it and records its output into WORK/recorded.wav, then
# closes its window and expects a clean quit.
# Usage: play-through-standalone.sh APP HERE PYTHON WORK
set -euo pipefail
app="$1" here="$2" python="$3" work="$4"
source "$here/jack.sh"
source "$here/quit.sh"
app_pid=""
fail() { echo "$1"; cat "$work/app.log"; [ -z "$app_pid" ] || kill -9 "$app_pid" 2>/dev/null; exit 1; }
start_standalone_on_jack "$app" "$python" "$here" "$work/app.log" || fail "the Standalone never joined JACK"
sleep 5 # the saved model loads in the background

play_signal_into "$work/signal.wav" "$work/play.log" JUCEJack:in_1 JUCEJack:in_2 || fail "the player never joined JACK"
jack_rec -f "$work/recorded.wav" -d 5 -b 32 "$player" JUCEJack:out_1 > "$work/rec.log" 2>&1

window=$(xdotool search --pid "$app_pid" --name ormalin | head -1)
[ -n "$window" ] || fail "no window"
"$python" "$here/close_window.py" "$window"
wait_for_quit "$app_pid" || fail "the Standalone did not quit"
wait "$app_pid" || fail "the Standalone quit with an error"
