#!/usr/bin/env bash
# Runs Node tests that start a program, with the Windows build of that program under Wine:
#   wine_node.sh WINE_SH WINE_PREFIX COMMAND...
# The tests find the program through an environment variable (set by CMake) naming a
# wrapper that starts the .exe under Wine. Skipped (77) like every Windows test when Wine
# cannot start, or without node.
set -uo pipefail
wine_sh=$1
prefix=$2
shift 2
if ! command -v node >/dev/null; then
    echo "wine_node.sh: node is needed" >&2
    exit 77
fi
# Starts Wine (and makes the prefix) before the clients' time-outs begin.
"$wine_sh" "$prefix" cmd /c exit 0
status=$?
[ $status = 0 ] || exit $status
exec "$@"
