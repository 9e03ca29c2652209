#!/usr/bin/env bash
# The Standalone starts under a virtual display, keeps running, and quits cleanly on SIGINT
# (the framework's keyboard-break path), writing its settings file on the way out.
set -euo pipefail
app="$1"
export WEBKIT_DISABLE_DMABUF_RENDERER=1

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" > "$HOME/standalone.log" 2>&1 &
  pid=$!
  sleep 5
  if ! kill -0 "$pid" 2>/dev/null; then echo "the Standalone exited early"; cat "$HOME/standalone.log"; exit 1; fi
  kill -INT "$pid"
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the Standalone did not quit"; kill -9 "$pid"; exit 1; fi
  wait "$pid"
' _ "$app"

test -f "$HOME/.config/ormalin.settings" || { echo "no settings file written on quit"; exit 1; }
test -f "$HOME/.config/Halvo/Ormalin/ormalin.log" || { echo "no log file"; exit 1; }
echo "started and quit cleanly"
