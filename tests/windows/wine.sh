#!/usr/bin/env bash
# Runs a Windows program under Wine, as CMake's cross-compiling emulator:
#   wine.sh PREFIX PROGRAM.exe ARGS...
# PREFIX is a Wine prefix of the build's own, made on first use (once, under a lock, as
# tests start in parallel). Where Wine is missing or cannot start, the run is skipped
# (exit 77, which the tests treat as skipped) with a line saying why; with CI=true that
# is a failure instead, so that CI never passes without running the tests.
set -uo pipefail
prefix="$1"
shift

skip() {
    if [ "${CI:-}" = "true" ]; then
        echo "wine.sh: $1; the Windows tests cannot run (CI=true: failing)" >&2
        exit 1
    fi
    echo "wine.sh: $1; the Windows tests are skipped" >&2
    exit 77
}

# QEL_WINE names the launcher to use (and only that one).
candidates=(/usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)")
[ -n "${QEL_WINE:-}" ] && candidates=("$QEL_WINE")
wine=""
for candidate in "${candidates[@]}"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine="$candidate"
        break
    fi
done
[ -n "$wine" ] || skip "Wine is not installed (apt-get install wine64)"

export WINEPREFIX="$prefix"
# No dialogs asking to install Mono or Gecko on the first start, and no debug chatter.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64

if [ ! -f "$prefix/.qel-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.qel-ready" ]; then
            if "$wine" wineboot --init >"$prefix.log" 2>&1; then
                # wineboot returns before the prefix is written out; wait for the server.
                "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
                touch "$prefix/.qel-ready"
            fi
        fi
    ) 9>"$prefix.lock"
    [ -f "$prefix/.qel-ready" ] || skip "Wine cannot start (see $prefix.log)"
fi

exec "$wine" "$@"
