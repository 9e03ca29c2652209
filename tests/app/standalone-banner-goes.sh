#!/usr/bin/env bash
# The Standalone started with its input muted shows the framework's banner above the page. After
# the user unticks "Mute audio input" in the settings dialog, the banner goes and the window looks
# as it does when started unmuted: the page fills it, with no empty strip where the banner was
# and nothing cut off below.
# Usage: standalone-banner-goes.sh APP MAKE_SETTINGS MODEL_FILE PYTHON SCREENSHOT_DIR
set -euo pipefail
app="$1" make_settings="$2" model="$3" python="$4" screenshots="$5"
here=$(cd "$(dirname "$0")" && pwd)
work="$HOME/banner"
mkdir -p "$screenshots"
source "$here/standalone-on-jack.sh"
prepare_standalone_on_jack "$work" "$make_settings" "$model" "$python" ""

export WEBKIT_DISABLE_DMABUF_RENDERER=1
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash -s "$app" "$here" "$python" "$work" "$screenshots" <<'INNER'
set -euo pipefail
app="$1" here="$2" python="$3" work="$4" screenshots="$5"
settings="$HOME/.config/ormalin.settings"
"$python" "$here/close_window.py" --prepare-display
source "$here/quit.sh"
app_pid=""
fail() { echo "$1"; cat "$work"/app-*.log; [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null; exit 1; }

banner_colour="rgb(250,250,210)" # the framework's banner: light goldenrod yellow
pixels_of() { convert "$1" -fuzz 2% -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:round(mean*w*h)]" info: 2>/dev/null || echo 0; }
# The page draws the macro knobs' value arcs in its accent colour once it has the processor's state.
page_drawn() { [ "$(pixels_of "$1" "rgb(242,169,59)")" -gt 1000 ]; }

start_app() { # NAME: sets app_pid and window, and waits for the drawn page
  "$app" > "$work/app-$1.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 1 600); do window=$(xdotool search --all --pid "$app_pid" --name ormalin 2>/dev/null | head -1 || true); [ -n "$window" ] && break; sleep 0.1; done
  [ -n "$window" ] || fail "$1: no window"
  for _ in $(seq 1 120); do
    sleep 0.5
    import -window "$window" "$work/shot.png" 2>/dev/null && page_drawn "$work/shot.png" && return 0
  done
  fail "$1: the page was never drawn"
}

# A picture of the window at rest: the pointer away from the page, the page settled.
settled_shot() { # FILE
  xdotool mousemove 1500 1100
  sleep 2
  import -window "$window" "$1"
}

quit_app() {
  "$python" "$here/close_window.py" "$window"
  wait_for_quit "$app_pid" || fail "the Standalone did not quit"
  wait "$app_pid" || fail "the Standalone quit with an error"
  app_pid=""
}

# What the window looks like unmuted, from the start.
start_app unmuted
settled_shot "$screenshots/banner-never-shown.png"
quit_app

# Muted: the banner shows above the page.
sed -i 's/name="shouldMuteInput" val="[^"]*"/name="shouldMuteInput" val="1"/' "$settings"
start_app muted
settled_shot "$screenshots/banner-shown.png"
[ "$(pixels_of "$screenshots/banner-shown.png" "$banner_colour")" -gt 5000 ] || fail "the muted Standalone shows no banner"

# The banner's "Settings..." button sits at its right end; the dialog has no title bar on a bare
# display, and its mute toggle spans the top row from 35 % of its width.
banner=$(convert "$screenshots/banner-shown.png" -fuzz 2% -fill black +opaque "$banner_colour" -trim -format "%X %Y %w %h" info:)
read -r bx by bw bh <<< "${banner//+/}"
xdotool mousemove --window "$window" $((bx + bw - 40)) $((by + bh / 2)) click 1
dialog=""
for _ in $(seq 1 100); do dialog=$(xdotool search --all --pid "$app_pid" --name "Audio/MIDI Settings" 2>/dev/null | head -1 || true); [ -n "$dialog" ] && break; sleep 0.1; done
[ -n "$dialog" ] || fail "the banner's button opened no settings dialog"
sleep 1
dialog_width=$(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
xdotool mousemove --window "$dialog" $((dialog_width * 35 / 100 + 12)) 24 click 1
for _ in $(seq 1 50); do grep -q 'name="shouldMuteInput" val="0"' "$settings" 2>/dev/null && break; sleep 0.1; done
"$python" "$here/close_window.py" "$dialog"

# Banner gone: the window matches the unmuted one.
for _ in $(seq 1 50); do
  import -window "$window" "$work/shot.png" 2>/dev/null
  [ "$(pixels_of "$work/shot.png" "$banner_colour")" -lt 100 ] && break
  sleep 0.2
done
settled_shot "$screenshots/banner-gone.png"
[ "$(pixels_of "$screenshots/banner-gone.png" "$banner_colour")" -lt 100 ] || fail "the banner is still there after unmuting"
size_never=$(identify -format "%wx%h" "$screenshots/banner-never-shown.png")
size_gone=$(identify -format "%wx%h" "$screenshots/banner-gone.png")
[ "$size_never" = "$size_gone" ] || fail "the window is $size_gone after the banner went, $size_never without it"
# A strip left where the banner was shifts the whole page down; compare all but the window's title
# bar (its buttons follow the focus) and the page's status lines (they count late blocks, which a
# busy machine makes).
read -r width height <<< "$(identify -format "%w %h" "$screenshots/banner-gone.png")"
for name in banner-never-shown banner-gone; do
  convert "$screenshots/$name.png" -crop "${width}x$((height - 90))+0+30" +repage "$work/$name-body.png"
done
different=$(compare -metric AE -fuzz 8% "$work/banner-never-shown-body.png" "$work/banner-gone-body.png" null: 2>&1 || true)
total=$((width * (height - 90)))
echo "pixels that differ from the window never muted: $different of $total"
[ "$different" -lt $((total / 100)) ] || fail "after the banner went the window differs from one never muted in $different pixels (see $screenshots)"
quit_app
INNER
echo "the page fills the window after the banner goes"
