#!/bin/sh
# Runs page end-to-end test files with node's test runner: run.sh <node> <test files...>
set -eu
node=$1
shift
modules="$(dirname "$0")/../node_modules/playwright-core"
if [ ! -d "$modules" ]; then
    echo "The page tests need the npm package playwright-core in tests/page/node_modules." >&2
    echo "Install it with scripts/setup.sh (or: npm ci --prefix tests/page)." >&2
    exit 1
fi
exec "$node" --test "$@"
