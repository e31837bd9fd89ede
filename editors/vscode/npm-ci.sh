#!/usr/bin/env bash
# npm ci in a folder when its node_modules was not installed from the present
# package-lock.json (a stamp records the lock's hash), so that every test run and package
# build uses exactly the committed versions without reinstalling each time.
set -euo pipefail

dir=$(cd "${1:?folder with package-lock.json}" && pwd)
stamp=$dir/node_modules/.qel-lock-hash
hash=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ]; then
    exit 0
fi
# Two test runs may install at once (make test, then the sanitizer build's tests).
exec 9>"$dir/.npm-ci.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ]; then
    exit 0
fi
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
echo "$hash" >"$stamp"
