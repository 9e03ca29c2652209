#!/usr/bin/env bash
# Runs every benchmark in an isolated HOME, prints their tables and writes the figures to
# build/bench/results.json. Pass the length of each real-time run in seconds (default 30).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
out="$build/bench"
python=/usr/bin/python3
mkdir -p "$out"
rm -f "$out/engine.json" "$out/idle.json" "$out/python.json"
status=0

"$top/tests/run-with-isolated-home.sh" "$out/ormalin_engine_benchmarks" --seconds "${1:-30}" --results "$out/engine.json" || status=1

"$top/tests/run-with-isolated-home.sh" "$top/bench/idle/standalone-idle.sh" \
  "$build/Ormalin_artefacts/RelWithDebInfo/Standalone/ormalin" "$build/tests/ormalin_make_standalone_settings" \
  "$python" "$out/idle.json" 10 || { echo "the idle figure failed"; status=1; }

echo
"$top/tests/run-with-display.sh" "$build/tests/webview-host/ormalin_webview_idle_benchmark" 10 || status=1

echo
"$top/tests/run-with-isolated-home.sh" env PYTHONPATH="$build/python/module" "$python" "$top/bench/python/module_throughput.py" \
  "$build/tools/cli/ormalin-cli" "$build/example-models/neural_drive.pt" 30 --results "$out/python.json" || status=1

# One file: the engine's figures with the idle and the Python module's figures beside them.
"$python" - "$out" <<'MERGE'
import json, os, sys
out = sys.argv[1]
results = {}
for name, key in (("engine.json", None), ("idle.json", "idle"), ("python.json", "python_module")):
    path = os.path.join(out, name)
    if os.path.exists(path):
        with open(path) as f:
            figures = json.load(f)
        results.update(figures) if key is None else results.__setitem__(key, figures)
with open(os.path.join(out, "results.json"), "w") as f:
    json.dump(results, f, indent=2)
    f.write("\n")
print(f"\nAll figures in {os.path.join(out, 'results.json')}")
MERGE
exit $status
