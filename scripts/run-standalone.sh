#!/usr/bin/env bash
# Starts the built Standalone. Under no display it starts a virtual one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
app="$top/build/Ormalin_artefacts/RelWithDebInfo/Standalone/ormalin"

"$top/scripts/install-example-models.sh"

export WEBKIT_DISABLE_DMABUF_RENDERER="${WEBKIT_DISABLE_DMABUF_RENDERER:-1}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
fi
exec "$app" "$@"
