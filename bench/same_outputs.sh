#!/usr/bin/env bash
# Records or checks qelc's outputs (HEX, LIS and the messages, less the compile time) on the
# examples and the generated benchmark programs, so that a change to the compiler's insides
# can be shown to leave every output byte for byte the same.
#
#   bench/same_outputs.sh record DIR [BUILD_DIR]   compile everything, keep the outputs in DIR
#   bench/same_outputs.sh check DIR [BUILD_DIR]    compile again, compare with DIR
#
# Besides the examples and the small, large and largest programs, two failing sources are
# compiled (the small program with spoilt lines), so that the messages are compared too.
# Exit status: 0 when recorded or all the same, 1 when an output differs, 2 on bad use.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-}
dir=${2:-}
build=${3:-$here/../build}
if [ "$mode" != record ] && [ "$mode" != check ] || [ -z "$dir" ]; then
    sed -n '2,12p' "$0"
    exit 2
fi
qelc="$build/bin/qelc"
gen="$build/bin/gen_program"
for tool in "$qelc" "$gen"; do
    [ -x "$tool" ] || { echo "same_outputs.sh: $tool is missing; build it first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-same.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here"/../examples/*.QEL "$work/"
"$gen" --set "$work/set" >/dev/null
for name in small large largest; do cp "$work/set/$name.QEL" "$work/$name.QEL"; done
sed -e '97s/$/ ,= bad/' -e '500s/^/}}/' "$work/small.QEL" >"$work/broken.QEL"
sed -e '3s/^/@1: /' "$work/large.QEL" >"$work/origin.QEL"
# The same program in both of the encodings a source may have.
iconv -f GBK -t UTF-8 "$work/demo.QEL" >"$work/demo_utf8.QEL"

# name.out: qelc's standard output without the compile time, then its exit status. The
# source is named relative to its folder, as the listing's heading shows the name.
compile() {
    local name=$1
    local status=0
    (cd "$work" && "$qelc" "$name.QEL") >"$work/out.txt" 2>&1 || status=$?
    grep -v '^编译用时' "$work/out.txt" >"$work/$name.out" || true
    echo "exit $status" >>"$work/$name.out"
}

mkdir -p "$dir"
differ=0
for source in "$work"/*.QEL; do
    name=$(basename "$source" .QEL)
    compile "$name"
    for ext in HEX LIS out; do
        made="$work/$name.$ext"
        kept="$dir/$name.$ext"
        if [ "$mode" = record ]; then
            if [ -e "$made" ]; then cp "$made" "$kept"; else rm -f "$kept"; fi
        fi
        if [ "$mode" = check ]; then
            if [ -e "$made" ] && [ -e "$kept" ]; then
                cmp -s "$made" "$kept" || { echo "differs: $name.$ext"; differ=1; }
            elif [ -e "$made" ] || [ -e "$kept" ]; then
                echo "only one side has $name.$ext"; differ=1
            fi
        fi
    done
done
count=$(ls "$work"/*.QEL | wc -l)
if [ "$mode" = record ]; then
    echo "recorded the outputs of $count sources in $dir"
elif [ "$differ" = 0 ]; then
    echo "all outputs of $count sources are the same"
fi
exit $differ
