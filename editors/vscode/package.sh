#!/usr/bin/env bash
# Builds the VS Code extension package with the programs inside it:
#   editors/vscode/package.sh BUILD_DIR OUTPUT.vsix [TARGET]
# BUILD_DIR holds the built bin/qel-lsp, bin/qelc, bin/qelsim and bin/qelflash (with .exe for the TARGET
# win32-x64, from the Windows build; linux-x64 when not given). The extension's files are staged in
# BUILD_DIR/vscode-extension with its run-time packages (from this folder's npm ci of the
# committed lock), and vsce from the same installation packs them for TARGET.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
out=${2:?output .vsix}
case $out in /*) ;; *) out=$PWD/$out ;; esac
target=${3:-linux-x64}
suffix=""
[ "$target" = win32-x64 ] && suffix=.exe

for program in qel-lsp qelc qelsim qelflash; do
    if [ ! -x "$build/bin/$program$suffix" ]; then
        echo "package.sh: $build/bin/$program$suffix is missing (build it first)" >&2
        exit 1
    fi
done

bash "$here/npm-ci.sh" "$here"

stage=$build/vscode-extension
rm -rf "$stage"
mkdir -p "$stage/bin"
cp -r "$here/package.json" "$here/package-lock.json" "$here/extension.js" "$here/flash.js" \
    "$here/lib" "$here/images" \
    "$here/language-configuration.json" "$here/syntaxes" "$here/README.md" \
    "$here/.vscodeignore" "$stage/"
# The programs without their debugging information: a tenth of the size. The Windows
# build's are linked without it.
for program in qel-lsp qelc qelsim qelflash; do
    if [ -n "$suffix" ]; then
        cp "$build/bin/$program$suffix" "$stage/bin/"
    else
        objcopy --strip-debug "$build/bin/$program" "$stage/bin/$program"
    fi
done
# The run-time packages, copied from this folder's installation (which the lock made): the
# same files, without asking the registry again.
(cd "$here" && npm ls --omit=dev --all --parseable) | while read -r dir; do
    [ "$dir" = "$here" ] && continue
    rel=${dir#"$here"/}
    mkdir -p "$stage/$(dirname "$rel")"
    cp -aT "$dir" "$stage/$rel"
done

rm -f "$out"
(cd "$stage" && "$here/node_modules/.bin/vsce" package --target "$target" --out "$out" \
    --skip-license --allow-missing-repository)
echo "package.sh: $out"
