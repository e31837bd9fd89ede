#!/usr/bin/env bash
# Builds the Debian package, checks its fields and contents, unpacks it with dpkg -x and
# compiles the example with the packaged compiler. Exits 77 (skipped) without the Debian
# tools. Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || {
        echo "$tool is not installed: package not built"
        exit 77
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "cpack failed"
}
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

[ "$(dpkg-deb --field "$deb" Package)" = qel-ide ] || fail "wrong package name"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
expected=(libc6 libstdc++6)
if [ -e "$build/bin/qel-ide" ]; then
    expected+=(libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n
               fonts-wqy-microhei)
fi
# The package names of Depends, one a line, without versions.
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g')
for package in "${expected[@]}"; do
    grep -qxF -- "$package" <<<"$names" || fail "Depends lacks $package"
done
# Every dependency is satisfiable here (this machine runs the programs it built).
if command -v dpkg-checkbuilddeps >/dev/null; then
    dpkg-checkbuilddeps -d "$depends" /dev/null 2>"$work/deps" || {
        cat "$work/deps" >&2
        fail "the dependencies are not satisfied on this system"
    }
fi

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
wanted=(./usr/bin/qelc ./usr/share/man/man1/qelc.1.gz ./usr/bin/qelsim
        ./usr/share/man/man1/qelsim.1.gz ./usr/share/mime/packages/qel-ide.xml
        ./usr/share/doc/qel-ide/examples/demo.QEL)
if [ -e "$build/bin/qel-ide" ]; then
    wanted+=(./usr/bin/qel-ide ./usr/share/applications/qel-ide.desktop
             ./usr/share/icons/hicolor/scalable/apps/qel-ide.svg)
fi
for path in "${wanted[@]}"; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

dpkg -x "$deb" "$work/root"
mkdir "$work/run"
cp "$source/examples/demo.QEL" "$work/run/"
# The example compiles to exactly the expected HEX image and listing. (Until the expected
# files exist, a program of declarations checks that the compiler runs at all.)
if [ -e "$source/examples/demo.LIS" ]; then
    (cd "$work/run" && "$work/root/usr/bin/qelc" demo.QEL >/dev/null) ||
        fail "the packaged qelc fails on demo.QEL"
    for ext in HEX LIS; do
        cmp -s "$work/run/demo.$ext" "$source/examples/demo.$ext" ||
            fail "demo.$ext differs from examples/demo.$ext"
    done
else
    printf '$30H:x,y,\r\n' >"$work/run/decl.QEL"
    (cd "$work/run" && "$work/root/usr/bin/qelc" decl.QEL >/dev/null) ||
        fail "the packaged qelc fails on a program of declarations"
    [ "$(cat "$work/run/decl.HEX")" = $':00000001FF\r' ] || fail "qelc wrote a wrong decl.HEX"
fi
echo "package $(basename "$deb") is complete"
