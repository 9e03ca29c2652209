#!/usr/bin/env bash
# Installs the plug-ins, the Standalone and the example models for the current user, where hosts
# and desktops look for them, or takes away again what it installed.
# Usage: user-install.sh install|uninstall [BUILD_FOLDER]
#
# The build's install rules (cmake/Install.cmake) say what each part holds; they are installed
# into a staging folder in the system's layout and moved from there:
#   lib/vst3/ormalin.vst3          -> ~/.vst3/ormalin.vst3
#   lib/lv2/ormalin.lv2            -> ~/.lv2/ormalin.lv2
#   bin, lib/ormalin, share/...    -> ~/.local/... (the Standalone, ormalin-cli, desktop entry, icon)
#   share/ormalin/example-models/* -> the user's model library, never over a file already there
#   lib/python3/dist-packages/*    -> the user's site-packages of Debian's python3 (python3 -m site --user-site)
# What was installed is listed in ~/.local/share/ormalin/installed-files; uninstalling removes
# exactly that, and an example model only while it is still byte for byte as installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
action="${1:-}"
build="${2:-$top/build}"

local_folder="$HOME/.local"
manifest_folder="$local_folder/share/ormalin"
manifest="$manifest_folder/installed-files"

# The user's configuration folder as the framework finds it: a folder named by an XDG_CONFIG_HOME
# line in ~/.config/user-dirs.dirs when it exists, else ~/.config.
config_folder() {
  local line folder
  line=$(grep -m1 -E '^[[:space:]]*XDG_CONFIG_HOME' "$HOME/.config/user-dirs.dirs" 2>/dev/null || true)
  if [ -n "$line" ]; then
    folder=$(printf '%s' "${line#*=}" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e 's/^["'\'']\(.*\)["'\'']$/\1/')
    folder=${folder//\$HOME/$HOME}
    if [ -d "$folder" ]; then
      echo "$folder"
      return
    fi
  fi
  echo "$HOME/.config"
}

models_folder() { echo "$(config_folder)/Halvo/Ormalin/models"; }

# The module is built for Debian's interpreter, whatever python3 comes first in PATH.
python_site_folder() { /usr/bin/python3 -m site --user-site; }

checksum() { sha256sum "$1" | cut -d' ' -f1; }

say() { printf '  %-16s %s\n' "$1" "$2"; }

# Manifest lines, tab-separated: "path <path>" for what is removed whole, "model <sha256> <path>"
# for an example model in the library.
install_all() {
  [ -f "$build/cmake_install.cmake" ] || { echo "no build in $build: run make build first" >&2; exit 1; }
  # Global: the exit trap removes it.
  stage=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-install.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  for component in vst3 lv2 standalone cli models python; do
    cmake --install "$build" --prefix "$stage" --component "$component" --strip > /dev/null
  done

  # A model installed before and not changed since is ours to replace.
  declare -A installed_sum=()
  if [ -f "$manifest" ]; then
    while IFS=$'\t' read -r kind sum path; do
      [ "$kind" = model ] && installed_sum["$path"]="$sum"
    done < "$manifest"
  fi

  local entries
  entries=$(mktemp "${TMPDIR:-/tmp}/ormalin-manifest.XXXXXX")
  echo "Installed for $(id -un) in $HOME:"

  place() {
    local from="$1" to="$2"
    mkdir -p "$(dirname "$to")"
    rm -rf "$to"
    cp -a "$from" "$to"
    printf 'path\t%s\n' "$to" >> "$entries"
  }
  place "$stage/lib/vst3/ormalin.vst3" "$HOME/.vst3/ormalin.vst3"
  say "VST3 plug-in" "$HOME/.vst3/ormalin.vst3"
  place "$stage/lib/lv2/ormalin.lv2" "$HOME/.lv2/ormalin.lv2"
  say "LV2 plug-in" "$HOME/.lv2/ormalin.lv2"
  place "$stage/lib/ormalin" "$local_folder/lib/ormalin"
  place "$stage/bin/ormalin" "$local_folder/bin/ormalin"
  say "Standalone" "$local_folder/bin/ormalin (starts $local_folder/lib/ormalin/ormalin)"
  place "$stage/bin/ormalin-cli" "$local_folder/bin/ormalin-cli"
  say "Command line" "$local_folder/bin/ormalin-cli"
  local site module
  site=$(python_site_folder)
  for module in "$stage/lib/python3/dist-packages"/ormalin*.so; do
    place "$module" "$site/$(basename "$module")"
    say "Python module" "$site/$(basename "$module") (import ormalin, with /usr/bin/python3)"
  done

  # A desktop session's PATH may not hold ~/.local/bin: the entry names the program in full.
  local applications="$local_folder/share/applications"
  mkdir -p "$applications"
  sed "s|^Exec=.*|Exec=\"$local_folder/bin/ormalin\"|" "$stage/share/applications/ormalin.desktop" > "$applications/ormalin.desktop"
  printf 'path\t%s\n' "$applications/ormalin.desktop" >> "$entries"
  say "Desktop entry" "$applications/ormalin.desktop"
  place "$stage/share/icons/hicolor/scalable/apps/ormalin.svg" "$local_folder/share/icons/hicolor/scalable/apps/ormalin.svg"
  say "Icon" "$local_folder/share/icons/hicolor/scalable/apps/ormalin.svg"

  local models
  models=$(models_folder)
  mkdir -p "$models"
  # A model and its description go together: when either is the user's, both stay out.
  ours_or_free() { [ ! -e "$1" ] || [ "$(checksum "$1")" = "${installed_sum[$1]:-}" ]; }
  local copied=() kept=()
  for model in "$stage/share/ormalin/example-models"/*.pt; do
    local name pair=()
    name=$(basename "$model" .pt)
    for file in "$model" "${model%.pt}.json"; do
      [ -e "$file" ] && pair+=("$file")
    done
    if ! ours_or_free "$models/$name.pt" || ! ours_or_free "$models/$name.json"; then
      kept+=("$name")
      continue
    fi
    for file in "${pair[@]}"; do
      local target
      target="$models/$(basename "$file")"
      cp "$file" "$target"
      printf 'model\t%s\t%s\n' "$(checksum "$target")" "$target" >> "$entries"
      unset 'installed_sum[$target]'
    done
    copied+=("$name")
  done
  # Examples installed before that this build no longer has stay listed until they go.
  for path in "${!installed_sum[@]}"; do
    printf 'model\t%s\t%s\n' "${installed_sum[$path]}" "$path" >> "$entries"
  done
  say "Example models" "$models: ${copied[*]:-none copied}"
  [ ${#kept[@]} -eq 0 ] || say "" "already there, left as they are: ${kept[*]}"

  mkdir -p "$manifest_folder"
  mv "$entries" "$manifest"
  say "List of files" "$manifest (make uninstall removes them)"

  case ":$PATH:" in
    *":$local_folder/bin:"*) ;;
    *) echo "Note: $local_folder/bin is not in PATH; start the Standalone as $local_folder/bin/ormalin or from the desktop's menu." ;;
  esac
}

uninstall_all() {
  if [ ! -f "$manifest" ]; then
    echo "Nothing to uninstall: no $manifest"
    return
  fi
  echo "Removed for $(id -un) from $HOME:"
  while IFS=$'\t' read -r kind first second; do
    case "$kind" in
      path)
        # Only what this script puts below HOME, whatever the list says.
        case "$first" in
          */../* | */..) echo "  skipped $first" ;;
          "$HOME"/?*)
            if [ -e "$first" ] || [ -L "$first" ]; then
              rm -rf -- "$first"
              say "removed" "$first"
            fi
            ;;
          *) echo "  skipped $first" ;;
        esac
        ;;
      model)
        [ -f "$second" ] || continue
        if [ "$(checksum "$second")" = "$first" ]; then
          rm -f -- "$second"
          say "removed" "$second"
        else
          say "kept" "$second (changed since it was installed)"
        fi
        ;;
    esac
  done < "$manifest"
  rm -f "$manifest"
  rmdir "$manifest_folder" 2> /dev/null || true
}

case "$action" in
  install) install_all ;;
  uninstall) uninstall_all ;;
  *)
    echo "usage: $0 install|uninstall [BUILD_FOLDER]" >&2
    exit 2
    ;;
esac
