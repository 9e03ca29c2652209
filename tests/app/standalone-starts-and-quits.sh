#!/usr/bin/env bash
# The Standalone starts under a virtual display and shows its page; asked to close as a window
# manager asks, it quits cleanly, writes its settings and leaves no web-view process behind.
# Usage: standalone-starts-and-quits.sh APP PYTHON
set -euo pipefail
app="$1" python="$2"
here=$(cd "$(dirname "$0")" && pwd)

xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -s "$app" "$python" "$here" <<'INNER'
set -euo pipefail
app="$1" python="$2" here="$3"
# On a bare X server the framework finds no window-manager atoms and cannot be asked to close;
# make them (-noreset keeps them after this client leaves).
"$python" "$here/close_window.py" --prepare-display
"$app" > "$HOME/standalone.log" 2>&1 &
pid=$!
fail() { echo "$1"; cat "$HOME/standalone.log"; kill -9 "$pid" 2>/dev/null; exit 1; }

for _ in $(seq 1 600); do window=$(xdotool search --pid "$pid" --name ormalin 2>/dev/null | head -1 || true); [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || fail "no window"
for _ in $(seq 1 50); do helper=$(pgrep -P "$pid" -f ormalin-webview || true); [ -n "$helper" ] && break; sleep 0.1; done
[ -n "$helper" ] || fail "the web view's helper program did not start"

# A drawn page has text, so many colours; an empty editor is one flat colour.
colours=1
for _ in $(seq 1 30); do
  sleep 0.5
  colours=$(import -window "$window" png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 1)
  [ "$colours" -gt 20 ] && break
done
[ "$colours" -gt 20 ] || fail "the window shows no page ($colours colours)"

"$python" "$here/close_window.py" "$window"
source "$here/quit.sh"
wait_for_quit "$pid" || fail "the Standalone did not quit"
wait "$pid" || fail "the Standalone quit with an error"
sleep 0.5
kill -0 "$helper" 2>/dev/null && fail "the web view's helper program outlived the Standalone"
exit 0
INNER

test -f "$HOME/.config/ormalin.settings" || { echo "no settings file written on quit"; exit 1; }
grep -q 'name="filterState"' "$HOME/.config/ormalin.settings" || { echo "the state was not stored on quit"; exit 1; }
test -f "$HOME/.config/Halvo/Ormalin/ormalin.log" || { echo "no log file"; exit 1; }
echo "started, showed its page and quit cleanly"
