#!/usr/bin/env bash
# The Windows build's code page 936 converter says what the Linux build's says, of every
# byte, pair and character: compare_dump.sh HOST_TOOL WINE_SH WINE_PREFIX WINDOWS_TOOL.exe
set -uo pipefail
host=$1
wine_sh=$2
prefix=$3
windows=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/qel-cp936.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$host" dump >"$work/linux.txt" || { echo "the build machine's dump failed"; exit 1; }
"$wine_sh" "$prefix" "$windows" dump >"$work/windows.txt"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the Windows dump failed ($status)"; exit 1; }
if ! cmp -s "$work/linux.txt" "$work/windows.txt"; then
    echo "the Windows converter differs from the Linux one:"
    diff "$work/linux.txt" "$work/windows.txt" | head -4 | cut -c1-200
    exit 1
fi
echo "both converters agree on all $(wc -l <"$work/linux.txt") lines of answers"
