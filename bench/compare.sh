#!/usr/bin/env bash
# qelc side by side with the as31 assembler on the same generated program.
#
#   bench/compare.sh [-b BUILD_DIR] [-r ROUNDS] [-w WORK_DIR] [--check-only] [--callgrind]
#
# 1. Generates the program set (gen_program --set): small (3,000 statements), large
#    (30,000 statements, 48 KB of code) and largest (the large one padded to 65,535 lines).
# 2. Checks that qelc's HEX holds the same bytes at the same addresses as as31's HEX (and
#    sdas8051 + sdld's, when installed) for each program, so both tools do the same work.
# 3. Times qelc (writing HEX and LIS) and as31 (writing HEX) on the same programs in one
#    run, alternating: every round runs each command once, in a rotating order, so that a
#    change of machine load hits all of them alike. Reports the median wall time of each,
#    the qelc/as31 ratio (qelc no slower than as31), how qelc scales from 3,000 to 30,000
#    statements, and qelc's time on the largest source (under 100 ms).
# 4. Reports the peak memory (maximum resident set) of each tool on the large and the
#    largest program (/usr/bin/time -v).
# 5. With --callgrind, counts the instructions of both on the large program (valgrind's
#    callgrind; stable on a loaded machine, unlike wall time).
#
# --check-only does steps 1 and 2 alone (the ctest check). Exit status: 0 when the
# images are equal (and, unless --check-only, the targets are met), 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
rounds=15
work=""
check_only=0
callgrind=0
while [ $# -gt 0 ]; do
    case "$1" in
        -b) build=$2; shift 2 ;;
        -r) rounds=$2; shift 2 ;;
        -w) work=$2; shift 2 ;;
        --check-only) check_only=1; shift ;;
        --callgrind) callgrind=1; shift ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

build=$(cd "$build" 2>/dev/null && pwd) || { echo "compare.sh: no build folder $build" >&2; exit 2; }
bin="$build/bin"
qelc="$bin/qelc"
gen="$bin/gen_program"
image="$bin/hex_image"
for tool in "$qelc" "$gen" "$image"; do
    [ -x "$tool" ] || { echo "compare.sh: $tool is missing; build the project first" >&2; exit 2; }
done
as31=$(command -v as31 || true)
[ -n "$as31" ] || { echo "compare.sh: as31 is not installed" >&2; exit 2; }
sdas=$(command -v sdas8051 || true)
sdld=$(command -v sdld || true)

if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/qel-compare.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
cd "$work"

programs="small large largest"
[ "$check_only" = 1 ] && programs="small large"

echo "== programs"
"$gen" --set "$work" | sed "s|$work/||"

echo "== same bytes"
status=0
for p in $programs; do
    "$qelc" "$p.QEL" > "$p.qelc.log" || { echo "qelc failed on $p.QEL:"; cat "$p.qelc.log"; exit 1; }
    "$as31" -Fhex "-O${p}_as31.hex" "${p}_as31.asm" > "$p.as31.log" 2>&1 ||
        { echo "as31 failed on ${p}_as31.asm:"; tail "$p.as31.log"; exit 1; }
    images=("$p.HEX" "${p}_as31.hex")
    if [ -n "$sdas" ] && [ -n "$sdld" ]; then
        "$sdas" -plosgff "${p}_sdas.asm" && "$sdld" -i "${p}_sdas.ihx" "${p}_sdas.rel" > /dev/null &&
            images+=("${p}_sdas.ihx")
    fi
    printf '%-8s ' "$p"
    "$image" "${images[@]}" || status=1
done
[ "$check_only" = 1 ] && exit $status

cpus=$(nproc)
read -r load1 load5 _ < /proc/loadavg
echo "== load: $load1 (1 min), $load5 (5 min) on $cpus CPUs"

# One wall-time sample in milliseconds (bash's microsecond clock).
sample() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" > /dev/null 2>&1
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}

names=(qelc_large as31_large qelc_small as31_small qelc_largest)
commands=(
    "$qelc large.QEL"
    "$as31 -Fhex -Olarge_as31.hex large_as31.asm"
    "$qelc small.QEL"
    "$as31 -Fhex -Osmall_as31.hex small_as31.asm"
    "$qelc largest.QEL"
)
for n in "${names[@]}"; do : > "$n.times"; done
# A warm-up round fills the page cache and the dynamic loader's caches.
for i in "${!names[@]}"; do ${commands[$i]} > /dev/null 2>&1; done
for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#names[@]}; k++)); do
        i=$(( (k + round) % ${#names[@]} ))
        sample ${commands[$i]} >> "${names[$i]}.times"
    done
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
q_large=$(median qelc_large.times)
a_large=$(median as31_large.times)
q_small=$(median qelc_small.times)
a_small=$(median as31_small.times)
q_largest=$(median qelc_largest.times)

echo "== wall time, median of $rounds alternating rounds (ms)"
printf '  %-26s %9s %9s\n' "" qelc as31
printf '  %-26s %9.2f %9.2f\n' "small (3,000 statements)" "$q_small" "$a_small"
printf '  %-26s %9.2f %9.2f\n' "large (30,000 statements)" "$q_large" "$a_large"
printf '  %-26s %9.2f %9s   (target < 100)\n' "largest (65,535 lines)" "$q_largest" ""
ratio=$(awk -v q="$q_large" -v a="$a_large" 'BEGIN { printf "%.2f", q / a }')
scaling=$(awk -v l="$q_large" -v s="$q_small" 'BEGIN { printf "%.1f", l / s }')
echo "  qelc / as31 on the large program:      $ratio   (target <= 1.00)"
echo "  qelc large / small (10x statements):    $scaling   (target <= 11)"
awk -v q="$q_large" -v a="$a_large" 'BEGIN { exit !(q <= a) }' || status=1
awk -v l="$q_large" -v s="$q_small" 'BEGIN { exit !(l <= 11 * s) }' || status=1
awk -v q="$q_largest" 'BEGIN { exit !(q < 100) }' || status=1

peak() { /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident/ { printf "%.1f", $NF / 1024 }'; }
echo "== peak memory, maximum resident set (MB)"
if [ -x /usr/bin/time ]; then
    q_peak_large=$(peak "$qelc" large.QEL)
    a_peak_large=$(peak "$as31" -Fhex -Olarge_as31.hex large_as31.asm)
    q_peak=$(peak "$qelc" largest.QEL)
    a_peak=$(peak "$as31" -Fhex -Olargest_as31.hex largest_as31.asm)
    printf '  %-26s %9s %9s\n' "" qelc as31
    printf '  %-26s %9s %9s\n' "large" "$q_peak_large" "$a_peak_large"
    printf '  %-26s %9s %9s\n' "largest (65,535 lines)" "$q_peak" "$a_peak"
else
    echo "  /usr/bin/time is not installed"
fi

if [ "$callgrind" = 1 ]; then
    echo "== instructions on the large program (callgrind)"
    count() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
            awk '/Collected/ { print $NF }'
    }
    q_ir=$(count "$qelc" large.QEL)
    a_ir=$(count "$as31" -Fhex -Olarge_as31.hex large_as31.asm)
    printf '  qelc %s, as31 %s, ratio %s\n' "$q_ir" "$a_ir" \
        "$(awk -v q="$q_ir" -v a="$a_ir" 'BEGIN { printf "%.2f", q / a }')"
fi

[ $status = 0 ] && echo "== all targets met" || echo "== some target missed"
exit $status
