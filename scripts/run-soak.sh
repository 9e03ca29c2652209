#!/usr/bin/env bash
# Runs the soak in an isolated HOME from the build of a preset (default, or asan when that
# preset builds). Usage: run-soak.sh [PRESET] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset="${1:-default}" seconds="${2:-600}"
case "$preset" in
  default) build="$top/build" ;;
  *) build="$top/build-$preset" ;;
esac
exec "$top/tests/run-with-isolated-home.sh" "$build/bench/ormalin_soak" --seconds "$seconds"
