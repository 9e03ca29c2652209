#!/usr/bin/env bash
# A session with the Standalone as a user has it, on a JACK dummy server under a virtual display:
# the page shows, a model chosen by clicking it in the page's library plays, "Reset to default
# state" brings back a fresh processor and editor that play the defaults, a second copy runs
# beside the first, and both quit cleanly, storing the reset state.
# Usage: standalone-page-session.sh APP MAKE_SETTINGS MODEL_FILE PYTHON SCREENSHOT_DIR
set -euo pipefail
app="$1" make_settings="$2" model="$3" python="$4" screenshots="$5"
here=$(cd "$(dirname "$0")" && pwd)
work="$HOME/session"
settings="$HOME/.config/ormalin.settings"
mkdir -p "$screenshots"
source "$here/standalone-on-jack.sh"
prepare_standalone_on_jack "$work" "$make_settings" "$model" "$python" ""

export WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash -s "$app" "$here" "$python" "$work" "$screenshots" <<'INNER'
set -euo pipefail
app="$1" here="$2" python="$3" work="$4" screenshots="$5"
"$python" "$here/close_window.py" --prepare-display
source "$here/jack.sh"
source "$here/quit.sh"
pids=()
fail() { echo "$1"; for log in "$work"/app-*.log; do echo "== $log"; cat "$log"; done; kill -9 "${pids[@]}" 2>/dev/null; exit 1; }

start_copy() { # NAME: starts one copy of the program, sets copy_pid and copy_window
  "$app" > "$work/app-$1.log" 2>&1 &
  copy_pid=$!
  pids+=("$copy_pid")
  copy_window=""
  for _ in $(seq 1 600); do copy_window=$(xdotool search --all --pid "$copy_pid" --name ormalin 2>/dev/null | head -1 || true); [ -n "$copy_window" ] && break; sleep 0.1; done
  [ -n "$copy_window" ] || fail "copy $1 opened no window"
}

webview_helper_of() { pgrep -P "$1" -f ormalin-webview || true; }

# The page draws the macro knobs' value arcs in its accent colour only once the processor has
# answered its "init" with the whole state: before that the knobs show no value.
accent_pixels() { convert "$1" -fuzz 6% -fill black +opaque "rgb(242,169,59)" -fill white -opaque "rgb(242,169,59)" -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0; }
wait_for_page() { # WINDOW SCREENSHOT_NAME
  local accent=0
  for _ in $(seq 1 60); do
    sleep 0.5
    import -window "$1" "$screenshots/$2.png" 2>/dev/null || continue
    accent=$(accent_pixels "$screenshots/$2.png")
    [ "$accent" -gt 1000 ] && return 0
  done
  fail "the page shows no values from the processor (see $screenshots/$2.png)"
}

record_output() { # NAME: plays the signal into the first copy and records its output
  play_signal_into "$work/signal.wav" "$work/play-$1.log" JUCEJack:in_1 JUCEJack:in_2 || fail "the player never joined JACK"
  jack_rec -f "$work/$1.wav" -d 4 -b 32 "$player" JUCEJack:out_1 > "$work/rec-$1.log" 2>&1
  kill "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
}

close_copy() { # PID WINDOW NAME
  "$python" "$here/close_window.py" "$2"
  wait_for_quit "$1" || fail "copy $3 did not quit"
  wait "$1" || fail "copy $3 quit with an error"
}

start_copy first
first_pid=$copy_pid first_window=$copy_window
for _ in $(seq 1 600); do jack_lsp | grep -q "JUCEJack:out_2" && break; sleep 0.1; done
jack_lsp | grep -q "JUCEJack:out_2" || fail "the Standalone never joined JACK"
wait_for_page "$first_window" standalone-start

# The page's library lists the model; clicking its row (the first, at 177, 482 in a 690 x 750
# page, which the window shows 4, 30 in) chooses it, and the engine loads it.
xdotool mousemove --window "$first_window" 181 512 click 1
sleep 4 # the load, its fade-in and the model's defaults
import -window "$first_window" "$screenshots/standalone-model-chosen.png"
record_output chosen
"$python" "$here/jack_signal.py" compare "$work/chosen.wav" 0.5 64 512 || fail "the model chosen in the page does not play"

# Options, then the menu's last item: "Reset to default state".
helper_before=$(webview_helper_of "$first_pid")
xdotool mousemove --window "$first_window" 38 15 click 1
sleep 1
xdotool key Up Return
new_helper=""
for _ in $(seq 1 600); do new_helper=$(webview_helper_of "$first_pid"); [ -n "$new_helper" ] && [ "$new_helper" != "$helper_before" ] && break; sleep 0.1; done
[ -n "$new_helper" ] && [ "$new_helper" != "$helper_before" ] || fail "no fresh editor after the reset"
wait_for_page "$first_window" standalone-after-reset
record_output reset
"$python" "$here/jack_signal.py" compare "$work/reset.wav" 0.5 0 512 || fail "after the reset the processor does not play its defaults"

start_copy second
second_pid=$copy_pid second_window=$copy_window
[ "$second_window" != "$first_window" ] || fail "the second copy has no window of its own ($second_pid: $second_window, $first_pid: $first_window)"
wait_for_page "$second_window" standalone-second-copy
close_copy "$second_pid" "$second_window" second
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended with the second"
close_copy "$first_pid" "$first_window" first
INNER

grep -q 'name="filterState" val="[^"]' "$settings" || { echo "the state was not stored on quit"; exit 1; }
echo "page shown, model chosen and played, reset, second copy, clean quits"
