#!/bin/bash
# qelsim against s51 on the same program in the same run: a three-level DJNZ loop of
# 6,300,202 instructions, each simulator run to the loop's final SJMP $ a few times; the CPU
# time of the fastest run gives each one's instructions a second.
#   bench/sim_compare.sh [-b BUILD_DIR] [-n RUNS]
set -euo pipefail
build=build
runs=5
while getopts "b:n:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
qelsim=$build/bin/qelsim
[ -x "$qelsim" ] || { echo "no $qelsim: build the qelsim target first" >&2; exit 2; }
command -v s51 >/dev/null || { echo "s51 (sdcc-ucsim) is not installed" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# MOV R5,#100; MOV R6,#250; MOV R7,#250; DJNZ R7,$; DJNZ R6,-6; DJNZ R5,-10; SJMP $
printf ':0E0000007D647EFA7FFADFFEDEFADDF680FE1A\n:00000001FF\n' > "$dir/loop.hex"
instructions=6300202

# The least CPU time (user + system) of the runs of a command, in seconds.
fastest() {
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

"$qelsim" --expect R5=0 --expect PC=0CH "$dir/loop.hex" >/dev/null
ours=$(fastest "$qelsim" "$dir/loop.hex")
theirs=$(fastest s51 -t 8052 -b -q -e "break 0x0c" -e run -e quit "$dir/loop.hex")
awk -v n=$instructions -v a="$ours" -v b="$theirs" 'BEGIN {
  printf "qelsim: %.3f s CPU, %.1f million instructions/s\n", a, n / a / 1e6
  printf "s51:    %.3f s CPU, %.1f million instructions/s\n", b, n / b / 1e6
  printf "qelsim is %.1f times as fast\n", b / a
}'
