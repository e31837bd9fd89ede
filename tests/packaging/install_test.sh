#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `make install PREFIX=...` does, and checks
# that every file is where a Linux desktop looks for it and that the installed compiler
# works. Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
need() { [ -e "$prefix/$1" ] || fail "$1 is not installed"; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix/.log" 2>&1 || {
    cat "$prefix/.log" >&2
    fail "cmake --install failed"
}

need bin/qelc
[ -x "$prefix/bin/qelc" ] || fail "bin/qelc is not executable"
need bin/qelsim
[ -x "$prefix/bin/qelsim" ] || fail "bin/qelsim is not executable"
for page in qelc qelsim; do
    need "share/man/man1/$page.1.gz"
    gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "the manual page $page.1 is not a gzip file"
    if command -v groff >/dev/null; then
        warnings=$(gzip -dc "$prefix/share/man/man1/$page.1.gz" | groff -k -man -Tutf8 -ww -z 2>&1 || true)
        [ -z "$warnings" ] || fail "the manual page $page.1 has mistakes: $warnings"
    fi
done
need share/mime/packages/qel-ide.xml
need share/icons/hicolor/scalable/mimetypes/text-x-qel.svg
need share/doc/qel-ide/examples/demo.QEL
need share/doc/qel-ide/README.md

# The install refreshed the MIME database of the prefix: *.QEL and *.qel are text/x-qel.
if command -v update-mime-database >/dev/null; then
    grep -q ':text/x-qel:\*\.qel$' "$prefix/share/mime/globs2" ||
        fail "the MIME database does not map *.qel to text/x-qel"
    grep -qx 'text/x-qel text/plain' "$prefix/share/mime/subclasses" ||
        fail "text/x-qel is not a kind of text/plain"
fi

if [ -e "$build/bin/qel-ide" ]; then
    need bin/qel-ide
    desktop=$prefix/share/applications/qel-ide.desktop
    need share/applications/qel-ide.desktop
    need share/icons/hicolor/scalable/apps/qel-ide.svg
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
    else
        echo "desktop-file-validate is not installed (desktop-file-utils): entry not validated"
    fi
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not in bin/"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    need "share/icons/hicolor/scalable/apps/$icon.svg"
    grep -qx 'MimeType=text/x-qel;' "$desktop" || fail "the entry does not open text/x-qel"
    grep -q '<mime-type type="text/x-qel">' "$prefix/share/mime/packages/qel-ide.xml" ||
        fail "the MIME file does not define text/x-qel"
    if command -v update-desktop-database >/dev/null; then
        grep -q '^text/x-qel=qel-ide.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
            fail "the desktop database does not offer qel-ide for text/x-qel"
    fi
fi

# The installed compiler compiles the installed example.
work=$prefix/.work
mkdir "$work"
cp "$prefix/share/doc/qel-ide/examples/demo.QEL" "$work/"
# The example compiles to exactly the expected HEX image and listing. (Until the expected
# files exist, a program of declarations checks that the compiler runs at all.)
if [ -e "$source/examples/demo.LIS" ]; then
    (cd "$work" && "$prefix/bin/qelc" demo.QEL >/dev/null) ||
        fail "the installed qelc fails on demo.QEL"
    for ext in HEX LIS; do
        cmp -s "$work/demo.$ext" "$source/examples/demo.$ext" ||
            fail "demo.$ext differs from examples/demo.$ext"
    done
else
    printf '$30H:x,y,\r\n' >"$work/decl.QEL"
    (cd "$work" && "$prefix/bin/qelc" decl.QEL >/dev/null) ||
        fail "the installed qelc fails on a program of declarations"
    [ "$(cat "$work/decl.HEX")" = $':00000001FF\r' ] || fail "qelc wrote a wrong decl.HEX"
fi
# The installed simulator runs the installed example's compiled image to its loop.
printf ':07000000753005053080FE9C\n:00000001FF\n' >"$work/p.HEX"
"$prefix/bin/qelsim" --expect 30H=6 "$work/p.HEX" >/dev/null || fail "the installed qelsim fails"
echo "installed layout is complete"
