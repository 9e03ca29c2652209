#!/usr/bin/env bash
# Builds the Debian package into a temporary folder and reads it: the bundles whole, the
# Standalone with its launcher, desktop entry and icon, the example models, the Python module
# where Debian's python3 finds it, all below /usr; and a
# dependency on the package of every library a binary links, and of those the framework opens at
# run time.
# Usage: debian-package.sh BUILD
set -euo pipefail
build="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one package, found: ${debs[*]}"
fi
deb="${debs[0]}"
echo "built $(basename "$deb"), $(du -h "$deb" | cut -f1)"

#=== the files ==================================================================================
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|; s|/$||' | sort > "$work/files"
expected=(
  /usr/bin/ormalin
  /usr/bin/ormalin-cli
  /usr/lib/ormalin/ormalin
  /usr/lib/ormalin/ormalin-webview
  /usr/lib/ormalin/Resources/public/index.html
  /usr/lib/vst3/ormalin.vst3/Contents/x86_64-linux/ormalin.so
  /usr/lib/vst3/ormalin.vst3/Contents/Resources/webview/ormalin-webview
  /usr/lib/vst3/ormalin.vst3/Contents/Resources/public/index.html
  /usr/lib/lv2/ormalin.lv2/libormalin.so
  /usr/lib/lv2/ormalin.lv2/manifest.ttl
  /usr/lib/lv2/ormalin.lv2/dsp.ttl
  /usr/lib/lv2/ormalin.lv2/ui.ttl
  /usr/lib/lv2/ormalin.lv2/Resources/webview/ormalin-webview
  /usr/lib/lv2/ormalin.lv2/Resources/public/index.html
  /usr/share/applications/ormalin.desktop
  /usr/share/icons/hicolor/scalable/apps/ormalin.svg
  /usr/share/ormalin/example-models/saturator.pt
  /usr/share/ormalin/example-models/saturator.json
)
for file in "${expected[@]}"; do
  grep -qx "$file" "$work/files" || fail "the package has no $file"
done
python_module="/usr/lib/python3/dist-packages/$(/usr/bin/python3 -c 'import sysconfig; print("ormalin" + sysconfig.get_config_var("EXT_SUFFIX"))')"
grep -qx "$python_module" "$work/files" || fail "the package has no $python_module"

# Nothing lands outside /usr.
outside=$(grep -v '^/usr' "$work/files" | grep -vx '/\?\.\?' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

dpkg-deb -x "$deb" "$work/root"
# The page, whole, in each place the formats look for it.
for folder in usr/lib/ormalin/Resources usr/lib/vst3/ormalin.vst3/Contents/Resources usr/lib/lv2/ormalin.lv2/Resources; do
  diff -r "$(dirname "$0")/../../Resources/public" "$work/root/$folder/public" || fail "$folder/public is not the page"
done
for binary in usr/lib/ormalin/ormalin usr/lib/vst3/ormalin.vst3/Contents/x86_64-linux/ormalin.so usr/lib/lv2/ormalin.lv2/libormalin.so "${python_module#/}"; do
  file "$work/root/$binary" | grep ", stripped" > /dev/null || fail "$binary is not stripped"
done
[ -x "$work/root/usr/bin/ormalin" ] || fail "the launcher is not executable"
desktop-file-validate "$work/root/usr/share/applications/ormalin.desktop" || fail "the desktop entry is not valid"
grep -qx "Exec=ormalin" "$work/root/usr/share/applications/ormalin.desktop" || fail "the desktop entry does not start ormalin from PATH"
# The packaged module imports and renders, from the unpacked tree, in Debian's python3; a
# sanitizer build's module needs the sanitizer's runtime first, which the interpreter lacks.
if [ -n "${ORMALIN_SANITIZED_BUILD:-}" ]; then
  echo "debian-package: the module is a sanitizer build; its import is checked in the plain build"
else
PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, numpy, ormalin
x = numpy.linspace(-0.5, 0.5, 1000, dtype=numpy.float32).reshape(1, -1)
y = ormalin.Effect(sys.argv[1], wet=0.0, dry=1.0).process(x)
sys.exit(0 if numpy.array_equal(x, y) else 1)' "$work/root/usr/share/ormalin/example-models/passthrough.pt" \
  || fail "the packaged Python module does not import and play the pass-through"
fi

#=== the control fields =========================================================================
[ "$(dpkg-deb -f "$deb" Package)" = ormalin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package that holds a library; with /lib merged into /usr/lib, dpkg may know it by either.
owner_of() {
  local real candidate
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${real#/usr}"; do
    dpkg -S "$candidate" 2> /dev/null | head -1 | cut -d: -f1 && return 0
  done
  return 0
}
# A package named in Depends, as one of the choices of an alternative too; versions aside.
declared() { echo "$depends" | tr ',|' '\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -xF "$1" > /dev/null; }

ldconfig -p > "$work/libraries"
# Every library a shipped binary links directly comes from a package the package depends on.
for binary in $(cd "$work/root" && find usr -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c 'file "$1" | grep -q ELF' _ {} \; -print); do
  for library in $(readelf -d "$work/root/$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v name="$library" '$1 == name && /x86-64/ && !found { print $NF; found = 1 }' "$work/libraries")
    [ -n "$path" ] || fail "$binary links $library, which is not on this machine"
    owner=$(owner_of "$path")
    [ -n "$owner" ] || fail "no installed package holds $path"
    declared "$owner" || fail "$binary links $library from $owner, which is not in Depends"
  done
done
# The framework opens these by name at run time (web view, windowing, JACK).
for package in libgtk-3-0 libwebkit2gtk-4.0-37 libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1 libjack-jackd2-0 python3 python3-numpy; do
  declared "$package" || fail "$package is not in Depends"
done
echo "the package holds the plug-ins, the Standalone, the example models and the Python module, with its dependencies"
