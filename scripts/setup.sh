#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with. Idempotent: when every
# package is already installed it does nothing (no package index update, no root needed).
set -euo pipefail

packages=(
  # build tools
  cmake g++ make patch pkg-config
  # framework and inference runtime
  juce-modules-source libtorch-dev python3-torch
  # web view and audio backends
  libwebkit2gtk-4.0-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
  # a font for the labels of ormalin-cli's pictures
  fonts-dejavu-core
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # headless GUI and audio for the app tests
  xvfb xauth jackd2 jack-tools imagemagick xdotool
  # LV2 host checks
  jalv lilv-utils lv2-dev sordi
  # page tests
  chromium
  # the fuzz targets (make fuzz): clang with libFuzzer, the sanitizers' runtimes and the symbolizer for their reports
  clang-16 libclang-rt-16-dev libfuzzer-16-dev llvm-16
  # the Debian package (dpkg-shlibdeps, file) and the checks of what is installed
  dpkg-dev file desktop-file-utils
  # models at their own sample rate: the band-limited resampler
  libsoxr-dev
  # profiling the benchmarks
  linux-perf
  # the Python module and its batch example on a distributed engine
  pybind11-dev python3-pybind11 python3-numpy python3-dask python3-distributed python3-soundfile python3-matplotlib
)
# Node.js and npm may come from elsewhere than Debian; install Debian's only when absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tests' npm packages, exactly as locked; again only when missing or older than the lock.
page_tests="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/page"
if [ ! -d "$page_tests/node_modules" ] || [ "$page_tests/package-lock.json" -nt "$page_tests/node_modules" ]; then
  echo "setup: installing the page tests' npm packages" >&2
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$page_tests" --no-audit --no-fund
  touch "$page_tests/node_modules"
fi
