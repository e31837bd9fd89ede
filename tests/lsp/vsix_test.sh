#!/usr/bin/env bash
# Builds the VS Code package exactly as `make vsix` does and checks what it holds.
#   tests/lsp/vsix_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}
version=${3:?version}
vsix=$build/qel-$version-linux-x64.vsix
bash "$source/editors/vscode/package.sh" "$build" "$vsix"
QEL_VSIX=$vsix QEL_VERSION=$version QEL_SOURCE_DIR=$source \
    node --test "$source/tests/lsp/vsix.test.mjs"
