#!/usr/bin/env bash
# Runs the soak in an isolated HOME from the build of a preset (default, or asan when that
# preset builds), and under a sanitizer build counts the reports it wrote on standard error.
# Usage: run-soak.sh [PRESET] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset="${1:-default}" seconds="${2:-600}"
case "$preset" in
  default) build="$top/build" ;;
  *) build="$top/build-$preset" ;;
esac
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

status=0
"$top/tests/run-with-isolated-home.sh" "$build/bench/ormalin_soak" --seconds "$seconds" 2> >(tee "$errors" >&2) || status=$?
wait

if [ "$preset" != default ]; then
  reports=$(grep -cE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$errors" || true)
  echo "sanitizer reports: $reports"
  [ "$reports" = 0 ] || status=1
fi
exit $status
