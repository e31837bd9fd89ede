#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, each starting from its seed corpus in
# fuzz/corpus/<target>/ (read only; what the fuzzer finds goes to <build>/fuzz-corpus/).
# A crash, a hang, a sanitizer report or a broken property fails the run; the input that
# did it is left in <build>/fuzz-artifacts/<target>/ and its bytes are printed.
#   tools/run-fuzzers.sh [build-dir [seconds-per-target [target...]]]
#   FUZZ_RUNS=N [FUZZ_SEED=S] tools/run-fuzzers.sh ...   a fixed number of runs instead
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(wildcard compiler program source_file editor hex sim qelsim view_edit lsp dap flash)

# Longest input per target: patterns are short, source files and sessions longer.
max_len() {
    case $1 in
        wildcard) echo 256 ;;
        editor | qelsim | dap) echo 2048 ;;
        *) echo 4096 ;;
    esac
}

# The language server and the debug adapter compile a whole program, or run a whole debug
# session, and the flasher a whole download, for every input: a tenth of the runs keeps their share of CI's time near the others'.
runs_for() {
    case $1 in
        lsp | dap | flash) echo $(( $2 / 10 > 0 ? $2 / 10 : 1 )) ;;
        *) echo "$2" ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
    exe=$build/bin/fuzz_$target
    if [ ! -x "$exe" ]; then
        echo "fuzz: $exe is missing (build the fuzz_targets target first)" >&2
        failed+=("$target")
        continue
    fi
    work=$build/fuzz-corpus/$target
    artifacts=$build/fuzz-artifacts/$target
    log=$build/fuzz-$target.log
    rm -rf "$artifacts"
    mkdir -p "$work" "$artifacts"
    # FUZZ_RUNS (with FUZZ_SEED) makes the run repeatable: the same inputs are tried on every
    # machine, however fast, so CI fails for a regression and never for a lucky find.
    if [ -n "${FUZZ_RUNS:-}" ]; then
        budget=(-runs="$(runs_for "$target" "$FUZZ_RUNS")" -seed="${FUZZ_SEED:-1}")
    else
        budget=(-max_total_time="$seconds")
    fi
    args=("${budget[@]}" -timeout=10 -rss_limit_mb=2048
          -max_len="$(max_len "$target")" -print_final_stats=1
          -artifact_prefix="$artifacts/")
    [ -f "$root/fuzz/dict/$target.dict" ] && args+=(-dict="$root/fuzz/dict/$target.dict")
    started=$(date +%s.%N)
    "$exe" "${args[@]}" "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1
    status=$?
    elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # libFuzzer divides by whole seconds (0 exec/s for a run under one second).
    speed=$(awk -v r="${runs:-0}" -v t="$elapsed" 'BEGIN { printf "%d", (t > 0) ? r / t : 0 }')
    corpus=$(find "$work" -type f | wc -l)
    printf 'fuzz %-12s %s: %s runs in %ss, %s exec/s, corpus %s inputs\n' "$target" \
        "$([ $status -eq 0 ] && echo ok || echo FAILED)" "${runs:-?}" "$elapsed" \
        "$speed" "$corpus"
    if [ $status -ne 0 ]; then
        failed+=("$target")
        grep -E -A 30 'property broken|ERROR:|runtime error|Test unit written' "$log" | head -n 60
        for input in "$artifacts"/*; do
            [ -f "$input" ] || continue
            echo "--- $input"
            od -An -c "$input" | head -n 20
        done
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (logs: $build/fuzz-<target>.log)" >&2
    exit 1
fi
