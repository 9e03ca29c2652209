#!/usr/bin/env bash
# The LV2 in a real LV2 host: jalv runs it on a JACK dummy server; a known signal played into it
# must come out as the dry path alone (no model is chosen), at the dry gain's default of 0.5 and
# without delay, on both channels.
# Usage: lv2-plays-in-jalv.sh LV2_FOLDER PLUGIN_URI PYTHON
set -euo pipefail
lv2_folder=$(cd "$1" && pwd) uri="$2" python="$3"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jack.sh"
work="$HOME/jalv"
mkdir -p "$work"
"$python" "$here/jack_signal.py" make "$work/signal.wav"

export LV2_PATH="$lv2_folder"
client="ormalin-under-test"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  exec 3>&- 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "$1"
  for log in "$work"/*.log; do echo "--- $(basename "$log")"; tail -n 40 "$log"; done
  exit 1
}

started=0
start_jack_dummy "$work/jackd.log" && started=1
pids+=("$jackd_pid")
[ "$started" = 1 ] || fail "the JACK dummy server did not start"

# jalv's console reads commands from its standard input and quits at its end: keep it open.
mkfifo "$work/jalv.in"
# Under a sanitizer build, ORMALIN_HOST_PRELOAD names the runtime jalv must load first.
env ${ORMALIN_HOST_PRELOAD:+LD_PRELOAD="$ORMALIN_HOST_PRELOAD"} jalv -x -n "$client" "$uri" < "$work/jalv.in" > "$work/jalv.log" 2>&1 &
pids+=($!)
jalv_pid=$!
exec 3> "$work/jalv.in"

for _ in $(seq 1 300); do
  jack_lsp 2>/dev/null | grep -qx "$client:audio_out_2" && break
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit while loading the plug-in"
  sleep 0.1
done
jack_lsp | grep -qx "$client:audio_out_2" || fail "jalv never offered the plug-in's ports"
for port in audio_in_1 audio_in_2 audio_out_1; do
  jack_lsp | grep -qx "$client:$port" || fail "no port $client:$port"
done

joined=0
play_signal_into "$work/signal.wav" "$work/play.log" "$client:audio_in_1" "$client:audio_in_2" && joined=1
pids+=("$player_pid")
[ "$joined" = 1 ] || fail "the player never joined JACK"
jack_rec -f "$work/recorded.wav" -d 5 -b 32 \
  "$player" "$client:audio_out_1" "${player%_1}_2" "$client:audio_out_2" > "$work/rec.log" 2>&1 \
  || fail "recording failed"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit while playing"

"$python" "$here/jack_signal.py" compare "$work/recorded.wav" 0.5 0 512 || fail "wrong output"
echo "the dry path came through jalv at gain 0.5, aligned with the input"
