#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, in build-fuzz) and runs each for FUZZ_SECONDS
# (60 by default), or for FUZZ_INPUTS inputs when that is set, in an isolated HOME: the
# libFuzzer targets in fuzz/, then the page's state-tree decoder under node. FUZZ_TARGETS names
# the doors to run (all by default). Prints per target the inputs tried, the time, the inputs per
# second, the edges covered, the corpus and the crashes found, and exits 1 when a target crashed.
# Crash inputs are kept in build-fuzz/fuzz-crashes/<target>/, the corpus each run grows in
# build-fuzz/fuzz-corpus/<target>/, the whole output in build-fuzz/fuzz-logs/<target>.log. The
# seeds in fuzz/corpus/ are only read, unless FUZZ_MERGE=1: then the corpus there is minimised
# with what the run found (see minimise below). FUZZ_PROCESSES=N runs each libFuzzer door in N
# processes side by side on one corpus, FUZZ_INPUTS shared out between them. The page's decoder has no coverage feedback: its
# seeds are its corpus.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
inputs="${FUZZ_INPUTS:-}"
seed="${FUZZ_SEED:-$(date +%s)}"
merge="${FUZZ_MERGE:-0}"
processes="${FUZZ_PROCESSES:-1}"
wanted=" ${FUZZ_TARGETS:-state-blob page-messages message-codec audio-file page-state-tree} "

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

if [ -n "$inputs" ]; then
  length=(-runs="$inputs") js_length=(--runs "$inputs") told="$inputs inputs"
else
  length=(-max_total_time="$seconds") js_length=(--seconds "$seconds") told="${seconds} s"
fi

files_in() { find "$1" -type f | wc -l; }
bytes_in() { find "$1" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }

# Minimises fuzz/corpus/<target> with what the run grew: the named seeds stay as they are; of
# the inputs named by their hash (kept by earlier merges) and those the run grew, libFuzzer's
# -merge=1 keeps only those that add coverage to the named seeds and to each other.
minimise() {
  local target=$1 grown=$2 work
  work=$(mktemp -d)
  mkdir "$work/kept" "$work/hashed"
  find "fuzz/corpus/$target" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec mv {} "$work/hashed/" \;
  cp -p "fuzz/corpus/$target"/* "$work/kept/"
  if tests/run-with-isolated-home.sh "$build/fuzz/fuzz-$target" -merge=1 -timeout=30 -rss_limit_mb=4096 \
       -max_len="${max_len[$target]}" "$work/kept" "$work/hashed" "$grown"; then
    find "$work/kept" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec cp -p {} "fuzz/corpus/$target/" \;
    rm -rf "$work"
  else
    # The corpus as it was.
    mv "$work/hashed"/* "fuzz/corpus/$target/" 2>/dev/null
    rm -rf "$work"
    return 1
  fi
}

for target in "${targets[@]}"; do
  [[ "$wanted" == *" $target "* ]] || continue
  corpus="$build/fuzz-corpus/$target"
  crashes="$build/fuzz-crashes/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$crashes"

  options=("${length[@]}" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 -seed="$seed"
           -max_len="${max_len[$target]}" -artifact_prefix="$crashes/")
  [ -f "fuzz/dictionaries/$target.dict" ] && options+=(-dict="fuzz/dictionaries/$target.dict")

  echo "fuzz: $target for $told"
  started=$(date +%s.%N)
  if [ "$processes" -le 1 ]; then
    tests/run-with-isolated-home.sh "$build/fuzz/fuzz-$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1
    status=$?
  else
    # Side by side on one corpus, each process reloading what the others add, each with its own
    # seed and HOME; the inputs are shared out between them.
    pids=()
    rm -f "$log".[0-9]*
    for process in $(seq 1 "$processes"); do
      share=()
      [ -n "$inputs" ] && share=(-runs="$(( (inputs + processes - 1) / processes ))")
      tests/run-with-isolated-home.sh "$build/fuzz/fuzz-$target" "${options[@]}" "${share[@]}" -seed="$((seed + process))" \
        "$corpus" "fuzz/corpus/$target" >"$log.$process" 2>&1 &
      pids+=("$!")
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
    cat "$log".[0-9]* >"$log"
  fi
  took=$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')

  # Summed over the processes; the edges are the most any one reached.
  tried=$(awk '/stat::number_of_executed_units/ { n += $2 } END { print n }' "$log")
  # The last status line: "#N DONE cov: EDGES ft: FEATURES corp: FILES/SIZE ..."
  edges=$(grep -oE 'cov: [0-9]+' "$log" | cut -d' ' -f2 | sort -n | tail -n 1)
  found=$(find "$crashes" -type f -newer "$stamp" | wc -l)

  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    found="the run failed (status $status), see $log"
  fi

  if [ "$status" -eq 0 ] && [ "$merge" = 1 ]; then
    minimise "$target" "$corpus" >>"$log" 2>&1 || status=$?
  fi

  [ "$status" -ne 0 ] && failed=1
  summary+=("$(printf '%-16s %10s inputs in %6.0f s (%5.0f/s)   edges: %6s   corpus: %5s files, %8s bytes   crashes: %s' \
                      "$target" "${tried:-?}" "$took" "$(awk -v n="${tried:-0}" -v t="$took" 'BEGIN { print n / t }')" "${edges:-?}" \
                      "$(files_in "fuzz/corpus/$target")" "$(bytes_in "fuzz/corpus/$target")" "$found")")
done

# The page's decoder: its own mutation loop (no coverage feedback), seeded from the same number.
target=page-state-tree
if [[ "$wanted" == *" $target "* ]]; then
  log="$build/fuzz-logs/$target.log"
  echo "fuzz: $target for $told"
  started=$(date +%s.%N)
  node fuzz/page-state-tree-fuzzer.js "fuzz/corpus/$target" "${js_length[@]}" --seed "$((seed % 2147483647))" \
    --crashes "$build/fuzz-crashes/$target" >"$log" 2>&1
  status=$?
  took=$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')
  tried=$(sed -n 's/.*: \([0-9]*\) inputs tried.*/\1/p' "$log" | tail -n 1)
  found=$(find "$build/fuzz-crashes/$target" -type f -newer "$stamp" 2>/dev/null | wc -l)
  [ "$status" -ne 0 ] && failed=1
  [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found="the run failed (status $status), see $log"
  summary+=("$(printf '%-16s %10s inputs in %6.0f s (%5.0f/s)   edges: %6s   corpus: %5s files, %8s bytes   crashes: %s' \
                      "$target" "${tried:-?}" "$took" "$(awk -v n="${tried:-0}" -v t="$took" 'BEGIN { print n / t }')" "n/a" \
                      "$(files_in "fuzz/corpus/$target")" "$(bytes_in "fuzz/corpus/$target")" "$found")")
fi

echo
echo "fuzz results (seed $seed, $told per target):"
printf '  %s\n' "${summary[@]}"
[ "$failed" -eq 0 ] || echo "crash inputs are in $build/fuzz-crashes/, the output in $build/fuzz-logs/"
exit "$failed"
