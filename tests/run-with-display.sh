#!/usr/bin/env bash
# Runs a test program in an isolated HOME under its own virtual display.
exec "$(dirname "$0")/run-with-isolated-home.sh" xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
