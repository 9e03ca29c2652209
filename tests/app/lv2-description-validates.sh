#!/usr/bin/env bash
# The LV2 bundle's description says what the plug-in does in terms the LV2 schemas define: the
# LV2 validator finds no error in it. The editor resizes, so the UI must not claim otherwise.
set -euo pipefail
bundle="$1/ormalin.lv2"

for name in manifest dsp ui; do
  [ -f "$bundle/$name.ttl" ] || { echo "no $name.ttl in $bundle"; ls -la "$bundle"; exit 1; }
done

# The validator skips a file it cannot read and still counts no error: count the files as well.
status=0
report=$(lv2_validate "$bundle"/*.ttl 2>&1) || status=$?
echo "$report"
[ "$status" -eq 0 ] || { echo "the validator exited with $status"; exit 1; }
! grep -q "^error" <<< "$report" || exit 1
! grep -q "Skipping file $bundle" <<< "$report" || exit 1
grep -q "^Found 0 errors" <<< "$report" || { echo "no error count of 0"; exit 1; }

! grep -q "noUserResize" "$bundle/ui.ttl" || { echo "ui.ttl claims the editor does not resize"; exit 1; }
echo "the validator finds no error in the bundle's description"
