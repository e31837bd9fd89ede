#!/usr/bin/env bash
# Builds the VS Code package for Windows as `make vsix` does and checks what it holds: the
# target platform, the Windows programs as built, and a qel-lsp.exe that starts under Wine.
#   vsix_test.sh WINDOWS_BUILD SOURCE_DIR VERSION WINE_SH WINE_PREFIX
set -uo pipefail
build=$1
source=$2
version=$3
wine_sh=$4
prefix=$5
vsix=$build/qel-$version-win32-x64.vsix
bash "$source/editors/vscode/package.sh" "$build" "$vsix" win32-x64 >/dev/null || exit 1

failed=0
check() { if ! eval "$1"; then echo "not so: $2"; failed=1; fi; }
entries=$(unzip -Z1 "$vsix")
check 'unzip -p "$vsix" extension.vsixmanifest | grep -q "TargetPlatform=\"win32-x64\""' \
    "the manifest names the platform win32-x64"
for program in qel-lsp.exe qelc.exe qelflash.exe; do
    check 'grep -qx "extension/bin/$program" <<<"$entries"' "the package carries bin/$program"
    check 'cmp -s <(unzip -p "$vsix" "extension/bin/$program") "$build/bin/$program"' \
        "bin/$program is the program as built"
done
check '! grep -q "^extension/bin/qel-lsp$" <<<"$entries"' "no Linux program in the package"
check 'grep -qx "extension/flash.js" <<<"$entries"' "the package carries the download commands' flash.js"

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-vsix.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$vsix" 'extension/bin/*' -d "$work"
out=$("$wine_sh" "$prefix" "$work/extension/bin/qel-lsp.exe" --version)
status=$?
[ $status = 77 ] && exit 77
check '[ $status = 0 ] && grep -q "qel-lsp .* $version" <<<"$out"' "the packed qel-lsp.exe starts ($out)"
[ $failed = 0 ] && echo "$(basename "$vsix"): $(stat -c %s "$vsix") bytes"
exit $failed
