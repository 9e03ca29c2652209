#!/usr/bin/env bash
# Runs a test program with HOME set to a fresh temporary folder, removed afterwards, so that no
# test reads or writes the real user's files.
set -u
isolated_home=$(mktemp -d "${TMPDIR:-/tmp}/ormalin-test-home.XXXXXX")
trap 'rm -rf "$isolated_home"' EXIT
export HOME="$isolated_home"
export ORMALIN_ISOLATED_HOME="$isolated_home"
export XDG_CONFIG_HOME="$isolated_home/.config"
"$@"
