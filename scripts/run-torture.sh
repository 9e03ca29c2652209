#!/usr/bin/env bash
# Runs the host's torture test at length on the VST3 and the LV2 of a preset's build (default,
# or asan), under a virtual display in an isolated HOME; under a sanitizer build it also counts
# the reports written on standard error.
# Usage: run-torture.sh [PRESET] [SECONDS per format] [SEED]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset="${1:-default}" seconds="${2:-300}" seed="${3:-$(date +%s)}"
case "$preset" in
  default) build="$top/build" ;;
  *) build="$top/build-$preset" ;;
esac

if [ "$preset" != default ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/tests/sanitizers/leaks.supp:print_suppressions=0}"
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

echo "torture: $seconds s per format, seed $seed (run-torture.sh $preset $seconds $seed repeats it)"
status=0
ORMALIN_TORTURE_SECONDS="$seconds" ORMALIN_TORTURE_SEED="$seed" \
  "$top/tests/run-with-display.sh" "$build/tests/ormalin_plugin_host_tests" --gtest_filter='*TorturedPlugin*' \
  2> >(tee "$errors" >&2) || status=$?
wait

if [ "$preset" != default ]; then
  reports=$(grep -cE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$errors" || true)
  echo "sanitizer reports: $reports"
  [ "$reports" = 0 ] || status=1
fi
[ "$status" = 0 ] || echo "torture failed: seed $seed (run-torture.sh $preset $seconds $seed repeats the draws)"
exit $status
