#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, in build-fuzz) and runs each for FUZZ_SECONDS
# (60 by default) in an isolated HOME: the libFuzzer targets in fuzz/, then the page's state-tree
# decoder under node. Prints the inputs tried and the crashes found per target, and exits 1 when
# a target crashed. Crash inputs are kept in build-fuzz/fuzz-crashes/<target>/, the corpus each
# run grows in build-fuzz/fuzz-corpus/<target>/ (the seeds in fuzz/corpus/ are only read), the
# whole output in build-fuzz/fuzz-logs/<target>.log.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
seed="${FUZZ_SEED:-$(date +%s)}"

cd "$top"
# Function names and lines in the sanitizers' reports.
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/bin/llvm-symbolizer-16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  launchers=()
  command -v ccache >/dev/null && launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake --preset fuzz "${launchers[@]}" || exit 1
fi

cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-2}" || exit 1

# Per target: the longest input, and the time one input may take before it counts as a hang
# (a render waits for the model; an input loads no model more than once).
declare -A max_len=([state-blob]=16384 [page-messages]=16384 [message-codec]=8192 [audio-file]=16384)
targets=(state-blob page-messages message-codec audio-file)

mkdir -p "$build/fuzz-logs"
stamp="$build/fuzz-logs/.started"
touch "$stamp"
summary=()
failed=0

for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  crashes="$build/fuzz-crashes/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$crashes"

  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 -seed="$seed"
           -max_len="${max_len[$target]}" -artifact_prefix="$crashes/")
  [ -f "fuzz/dictionaries/$target.dict" ] && options+=(-dict="fuzz/dictionaries/$target.dict")

  echo "fuzz: $target for ${seconds} s"
  tests/run-with-isolated-home.sh "$build/fuzz/fuzz-$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?

  tried=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log" | tail -n 1)
  found=$(find "$crashes" -type f -newer "$stamp" | wc -l)

  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    found="the run failed (status $status), see $log"
  fi

  [ "$status" -ne 0 ] && failed=1
  summary+=("$(printf '%-16s %10s inputs tried   crashes: %s' "$target" "${tried:-?}" "$found")")
done

# The page's decoder: its own mutation loop, seeded from the same number.
target=page-state-tree
log="$build/fuzz-logs/$target.log"
echo "fuzz: $target for ${seconds} s"
node fuzz/page-state-tree-fuzzer.js "fuzz/corpus/$target" --seconds "$seconds" --seed "$((seed % 2147483647))" \
  --crashes "$build/fuzz-crashes/$target" >"$log" 2>&1
status=$?
tried=$(sed -n 's/.*: \([0-9]*\) inputs tried.*/\1/p' "$log" | tail -n 1)
found=$(find "$build/fuzz-crashes/$target" -type f -newer "$stamp" 2>/dev/null | wc -l)
[ "$status" -ne 0 ] && failed=1
[ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found="the run failed (status $status), see $log"
summary+=("$(printf '%-16s %10s inputs tried   crashes: %s' "$target" "${tried:-?}" "$found")")

echo
echo "fuzz results (seed $seed, ${seconds} s per target):"
printf '  %s\n' "${summary[@]}"
[ "$failed" -eq 0 ] || echo "crash inputs are in $build/fuzz-crashes/, the output in $build/fuzz-logs/"
exit "$failed"
