#!/usr/bin/env bash
# Neovim (headless, its built-in LSP client) opens a file with an error and sees the
# server's diagnostic: the message qelc gives for the same file, on its line.
#   tests/lsp/nvim_test.sh QEL-LSP QELC
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
server=${1:?qel-lsp}
qelc=${2:?qelc}
if ! command -v nvim >/dev/null; then
    echo "nvim_test: neovim is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/blink.QEL
printf '$30H:count,\n\ncount=#1\n  led = count ; the first use of an undeclared name\n' >"$file"

# qelc's own message for line 4, without its "4: ".
expected=$( { "$qelc" "$file" || true; } | sed -n 's/^4: //p' | head -n 1)
[ -n "$expected" ] || { echo "nvim_test: qelc found no problem on line 4" >&2; exit 1; }

QEL_LSP=$server QEL_TEST_FILE=$file QEL_TEST_OUT=$work/seen HOME=$work XDG_CONFIG_HOME=$work \
    XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
    nvim --headless --clean -n -u NONE -i NONE -c "luafile $here/nvim_client.lua" \
    >"$work/nvim.log" 2>&1 || { echo "nvim_test: neovim failed:" >&2; cat "$work/nvim.log" "$work/seen" >&2 2>/dev/null; exit 1; }

seen=$(cat "$work/seen")
want="3:2 $expected"
if [ "$seen" != "$want" ]; then
    echo "nvim_test: neovim saw \"$seen\", expected \"$want\"" >&2
    exit 1
fi
echo "nvim_test: neovim saw \"$seen\""
