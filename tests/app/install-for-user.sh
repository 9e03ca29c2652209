#!/usr/bin/env bash
# Installs for the user (in the isolated HOME) and checks what hosts and the desktop then see:
# lv2ls on its default path lists the LV2; the plug-in host's search of its default folders finds
# both plug-ins in HOME, plays them and shows their page from the installed bundle; the Standalone
# started by its name in PATH shows its page; the example models are in the library, never over
# the user's own file; Debian's python3 imports the module from the user's site-packages.
# Uninstalling takes all of that away and leaves the user's files.
# Usage: install-for-user.sh SOURCE BUILD HOST_TESTS LV2_URI PYTHON
set -euo pipefail
source_dir="$1" build="$2" host_tests="$3" uri="$4" python="$5"
here=$(cd "$(dirname "$0")" && pwd)
models="$HOME/.config/Halvo/Ormalin/models"
examples="$build/example-models"
unset LV2_PATH

fail() {
  echo "FAIL: $*"
  exit 1
}

run_host_tests() {
  xvfb-run -a -s "-screen 0 1280x1024x24" env ORMALIN_PLUGIN_LOCATION=home "$@" "$host_tests" --gtest_brief=1 \
    --gtest_filter="$filter" || fail "the plug-in host's checks failed"
}

# The user's own files in the library, one of them under an example's name.
mkdir -p "$models"
echo "my own model" > "$models/mine.pt"
echo "my own saturator" > "$models/saturator.pt"

#=== install, twice: the second replaces what the first put there ==============================
"$source_dir/scripts/user-install.sh" install "$build" > "$HOME/first-install.log"
"$source_dir/scripts/user-install.sh" install "$build" | tee "$HOME/install.log"

installed=(
  "$HOME/.vst3/ormalin.vst3"
  "$HOME/.lv2/ormalin.lv2"
  "$HOME/.local/bin/ormalin"
  "$HOME/.local/bin/ormalin-cli"
  "$HOME/.local/lib/ormalin"
  "$HOME/.local/share/applications/ormalin.desktop"
  "$HOME/.local/share/icons/hicolor/scalable/apps/ormalin.svg"
)
for path in "${installed[@]}" "$models"; do
  grep -qF "$path" "$HOME/install.log" || fail "the install does not say where $path went"
  [ -e "$path" ] || fail "$path was not installed"
done
grep -q "left as they are: saturator$" "$HOME/install.log" || fail "a second install kept its own example models, or not the user's file"

for example in "$examples"/*.pt "$examples"/*.json; do
  name=$(basename "$example")
  case "$name" in saturator.*) continue ;; esac
  cmp -s "$example" "$models/$name" || fail "the example $name is not in the library"
done
[ "$(cat "$models/saturator.pt")" = "my own saturator" ] || fail "the user's saturator.pt was overwritten"
[ ! -e "$models/saturator.json" ] || fail "the example's description was put beside the user's own saturator.pt"
[ "$(cat "$models/mine.pt")" = "my own model" ] || fail "the user's own model changed"

lv2ls | grep -x "$uri" > /dev/null || fail "lv2ls on its default path does not list $uri"

desktop="$HOME/.local/share/applications/ormalin.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -qx "Exec=\"$HOME/.local/bin/ormalin\"" "$desktop" || fail "the desktop entry does not start the installed program: $(grep Exec "$desktop")"
"$python" -c 'import sys, xml.etree.ElementTree as e; sys.exit(not e.parse(sys.argv[1]).getroot().tag.endswith("svg"))' \
  "$HOME/.local/share/icons/hicolor/scalable/apps/ormalin.svg" || fail "the icon is not an SVG image"

"$HOME/.local/bin/ormalin-cli" check "$models/passthrough.pt" > "$HOME/check.log" || { cat "$HOME/check.log"; fail "the installed ormalin-cli cannot check an example"; }

# As the user would: no PYTHONPATH, from another folder.
site=$(/usr/bin/python3 -m site --user-site)
grep -qF "$site/ormalin" "$HOME/install.log" || fail "the install does not say where the Python module went"
# A sanitizer build's module needs a runtime Debian's interpreter does not load.
if [ -z "${ORMALIN_SANITIZED_BUILD:-}" ]; then
(cd / && env -u PYTHONPATH /usr/bin/python3 -c '
import sys, numpy, ormalin
x = numpy.zeros((2, 100), numpy.float32)
sys.exit(0 if ormalin.Effect(sys.argv[1]).process(x).shape == (2, 100) else 1)' "$models/passthrough.pt") \
  || fail "Debian's python3 cannot import the installed module and play an example"
fi

filter='InHome/*:Formats/HostedPlugin.LoadsAsAStereoEffectAndPlaysTheDryPathWithoutAModel/*:Formats/HostedPlugin.EditorShowsThePageAtItsSizeAndClosesCleanly/*'
run_host_tests ORMALIN_EXPECT_INSTALLED=yes

# Started as a user would type it, from elsewhere: the launcher finds the program's folder.
(cd / && PATH="$HOME/.local/bin:$PATH" "$here/standalone-starts-and-quits.sh" ormalin "$python") \
  || fail "the installed Standalone did not start, show its page and quit"

#=== uninstall ==================================================================================
echo "changed by the user" >> "$models/tremolo.json"
"$source_dir/scripts/user-install.sh" uninstall | tee "$HOME/uninstall.log"

for path in "${installed[@]}" "$HOME/.local/share/ormalin"; do
  [ ! -e "$path" ] || fail "$path is still there"
done
[ -z "${ORMALIN_SANITIZED_BUILD:-}" ] && (cd / && env -u PYTHONPATH /usr/bin/python3 -c 'import ormalin' 2> /dev/null) && fail "the Python module still imports after uninstalling"
lv2ls | grep -x "$uri" > /dev/null && fail "lv2ls still lists $uri"
filter='InHome/*'
run_host_tests ORMALIN_EXPECT_INSTALLED=no

[ "$(cat "$models/saturator.pt")" = "my own saturator" ] || fail "the user's saturator.pt went"
[ "$(cat "$models/mine.pt")" = "my own model" ] || fail "the user's own model went"
grep -q "changed by the user" "$models/tremolo.json" || fail "an example the user changed went"
left=$(cd "$models" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
[ "$left" = "mine.pt saturator.pt tremolo.json " ] || fail "the library holds $left"

"$source_dir/scripts/user-install.sh" uninstall | grep "Nothing to uninstall" > /dev/null || fail "a second uninstall did not find nothing to do"
echo "installed, found by the hosts and the desktop, and uninstalled"
