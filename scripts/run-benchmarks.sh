#!/usr/bin/env bash
# Runs every benchmark in an isolated HOME and prints their tables. Pass the paced run's length
# in seconds (default 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tests/run-with-isolated-home.sh" "$top/build/bench/ormalin_engine_benchmarks" "${1:-30}"
"$top/tests/run-with-display.sh" "$top/build/tests/webview-host/ormalin_webview_idle_benchmark" 10
