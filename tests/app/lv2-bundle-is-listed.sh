#!/usr/bin/env bash
# The LV2 bundle is found by an LV2 host library under its URI, with audio ports.
set -euo pipefail
bundle_folder="$1"
uri="$2"
export LV2_PATH="$bundle_folder"

lv2ls | grep -qx "$uri" || { echo "lv2ls does not list $uri"; lv2ls; exit 1; }
info=$(lv2info "$uri")
echo "$info" | grep -q "Class:.*Plugin" || { echo "$info"; exit 1; }
audio_ports=$(echo "$info" | grep -c "lv2core#AudioPort" || true)
[ "$audio_ports" -ge 4 ] || { echo "expected 4 audio ports, found $audio_ports"; echo "$info"; exit 1; }
echo "listed with $audio_ports audio ports"
