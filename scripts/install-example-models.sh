#!/usr/bin/env bash
# Copies the built example models (and their descriptions) into the user's models folder, never
# replacing a file that is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
examples="${ORMALIN_BUILD_DIR:-$top/build}/example-models"
models="$HOME/.config/Halvo/Ormalin/models"

[ -d "$examples" ] || exit 0
mkdir -p "$models"
for file in "$examples"/*.pt "$examples"/*.json; do
  [ -e "$file" ] || continue
  target="$models/$(basename "$file")"
  if [ ! -e "$target" ]; then
    cp "$file" "$target"
    echo "installed example model $(basename "$file")"
  fi
done
