#!/usr/bin/env bash
# The idle figure: the Standalone on a private JACK dummy server under a virtual display, its
# editor open and no model loaded, measured per thread over SECONDS once its page is drawn.
# Run it in an isolated HOME (tests/run-with-isolated-home.sh).
# Usage: standalone-idle.sh APP MAKE_SETTINGS PYTHON JSON_FILE [SECONDS]
set -euo pipefail
app="$1" make_settings="$2" python="$3" json="$4" seconds="${5:-10}"
here=$(cd "$(dirname "$0")" && pwd)
app_tests="$here/../../tests/app"

"$make_settings" "$HOME/.config/ormalin.settings" ""

xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -s "$app" "$python" "$app_tests" "$here" "$json" "$seconds" <<'INNER'
set -euo pipefail
app="$1" python="$2" app_tests="$3" here="$4" json="$5" seconds="$6"
source "$app_tests/jack.sh"
source "$app_tests/quit.sh"
app_pid=""
fail() { echo "idle: $1"; cat "$HOME/app.log" 2>/dev/null || true; [ -z "$app_pid" ] || kill -9 "$app_pid" 2>/dev/null; exit 1; }

start_jack_dummy "$HOME/jackd.log" || fail "the JACK dummy server did not start"
trap stop_jack_dummy EXIT
start_standalone_on_jack "$app" "$python" "$app_tests" "$HOME/app.log" || fail "the Standalone never joined JACK"

for _ in $(seq 1 300); do window=$(xdotool search --pid "$app_pid" --name ormalin 2>/dev/null | head -1 || true); [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || fail "no window"
for _ in $(seq 1 50); do helper=$(pgrep -P "$app_pid" -f ormalin-webview || true); [ -n "$helper" ] && break; sleep 0.1; done
[ -n "$helper" ] || fail "the web view's helper program did not start"
# A drawn page has text, so many colours; then a few seconds for its start-up work to end.
colours=1
for _ in $(seq 1 60); do
  sleep 0.5
  colours=$(import -window "$window" png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 1)
  [ "$colours" -gt 20 ] && break
done
[ "$colours" -gt 20 ] || fail "the window shows no page"
sleep 3

"$python" "$here/thread_cpu.py" "$app_pid" "$seconds" "$json"

"$python" "$app_tests/close_window.py" "$window"
wait_for_quit "$app_pid" || fail "the Standalone did not quit"
INNER
