#!/usr/bin/env bash
# Runs the debug adapter's tests under Node's test runner with VS Code's own test client,
# installed from the committed lock file (npm ci) into the build folder, never the checkout.
#   tests/dap/run.sh QELSIM WORK-DIR
# Exits 77 (skipped) without node and npm.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qelsim=$1
work=$2

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "dap tests: node and npm are needed" >&2
    exit 77
fi

mkdir -p "$work"
# npm ci again only when the lock file changed.
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
    rm -rf "$work/node_modules" "$work/package-lock.json"
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    if ! (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
        rm -f "$work/package-lock.json"
        exit 1
    fi
fi

export NODE_PATH="$work/node_modules"
export QELSIM="$qelsim"
export QEL_SOURCE_DIR="$(cd "$here/../.." && pwd)"
exec node --test "$here"/*.test.js
