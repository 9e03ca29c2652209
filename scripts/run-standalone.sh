#!/usr/bin/env bash
# Starts the built Standalone. Where no window can open, renders the demo instead (run-demo.sh).
#   ORMALIN_BUILD_DIR  the build tree to run from (build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${ORMALIN_BUILD_DIR:-$top/build}"
app="$build/Ormalin_artefacts/RelWithDebInfo/Standalone/ormalin"

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=true
  echo "No display here, so no window: rendering the demo with ormalin-cli instead."
fi

ORMALIN_BUILD_DIR="$build" "$top/scripts/install-example-models.sh"

if $headless; then
  # An app in a virtual display would show nothing and play nothing: render what can be heard.
  ORMALIN_BUILD_DIR="$build" exec "$top/scripts/run-demo.sh"
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "run-standalone: the app draws through X11 and DISPLAY is unset; is XWayland running?" >&2
fi

export WEBKIT_DISABLE_DMABUF_RENDERER="${WEBKIT_DISABLE_DMABUF_RENDERER:-1}"
exec "$app" "$@"
