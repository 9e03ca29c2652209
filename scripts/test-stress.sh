#!/usr/bin/env bash
# Runs the whole test suite with a busy process on every core beside it, to show that no test's
# verdict rests on the machine's speed. The busy processes run at the lowest priority, as a
# machine's background work does: they take every cycle the tests leave, and the tests (two at
# a time) still compete with each other at normal priority. At equal priority they would starve
# the JACK tests' audio server, which plays in real time without real-time scheduling. The busy
# processes end with the run (and after ORMALIN_STRESS_LIMIT seconds at the latest, default
# 5400, should this script be killed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
limit="${ORMALIN_STRESS_LIMIT:-5400}"
cores=$(nproc)
busy=()

stop_busy() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait "${busy[@]}" 2>/dev/null || true
}
trap stop_busy EXIT

for _ in $(seq "$cores"); do
  nice -n 19 timeout "$limit" sh -c 'while :; do :; done' &
  busy+=("$!")
done
echo "test-stress: ${#busy[@]} busy processes at the lowest priority beside the tests (at most ${limit} s)" >&2

cd "$top"
ctest --preset default -j "$cores" "$@"
