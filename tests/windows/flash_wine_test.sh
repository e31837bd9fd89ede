#!/usr/bin/env bash
# qelflash.exe under Wine writes every generation of the pretend chip, through a COM port
# that the Wine prefix maps to the chip's pseudo-terminal ($WINEPREFIX/dosdevices/com5).
#   flash_wine_test.sh PRETEND_CHIP QELFLASH_EXE PREFIX WINE_SH...
# The prefix is this test's own: the port mapping must not leak into the other tests.
# Exit status: 0 every generation written, 1 a failure, 77 Wine cannot run (skipped).
set -uo pipefail
chip_program="$1"
flasher="$2"
prefix="$3"
shift 3
wine=("$@")

for tool in "$chip_program" "$flasher"; do
    [ -x "$tool" ] || [ -f "$tool" ] || { echo "flash_wine_test.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-flash-wine.XXXXXX")
chip_pid=""
cleanup() {
    [ -n "$chip_pid" ] && kill "$chip_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Starts Wine once so that the prefix exists (wine.sh makes it, or says why it cannot).
"${wine[@]}" cmd /c exit 0 >/dev/null 2>&1
status=$?
[ "$status" -eq 77 ] && exit 77

# A 1 KB program (two whole 512-byte units, so padding does not enter) and an old program.
head -c 1024 /dev/urandom | tr '\377' '\176' >"$work/program.bin"
{
    printf '%s\n' ":020000040000FA"
    od -An -v -tx1 -w16 "$work/program.bin" | awk '
        { n = NF; line = sprintf(":%02X%04X00", n, addr); sum = n + int(addr / 256) + addr % 256
          for (i = 1; i <= n; i++) { line = line toupper($i); sum += strtonum("0x" $i) }
          printf "%s%02X\n", line, (256 - sum % 256) % 256; addr += n }'
    printf '%s\n' ":00000001FF"
} >"$work/program.hex"

failures=0
run_generation() {
    local generation="$1" size="$2"
    shift 2
    head -c "$size" /dev/urandom >"$work/old.bin"
    "$chip_program" --generation "$generation" --image-in "$work/old.bin" --flash-size "$size" \
        --image-out "$work/image.bin" --log "$work/chip.log" "$@" >"$work/port" 2>"$work/chip.err" &
    chip_pid=$!
    for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
    ln -sfn "$(head -n 1 "$work/port")" "$prefix/dosdevices/com5"
    "${wine[@]}" "$flasher" -p COM5 --no-parity --timeout 20 "Z:$work/program.hex" >"$work/out" 2>&1
    local flashed=$?
    kill "$chip_pid" 2>/dev/null
    wait "$chip_pid"
    local chip_status=$?
    chip_pid=""
    local erased
    erased=$(grep -o 'erased [0-9]*' "$work/chip.log" | tail -n 1 | cut -d' ' -f2)
    local problem=""
    if [ "$flashed" -ne 0 ]; then
        problem="qelflash.exe exit $flashed"
    elif [ "$chip_status" -ne 0 ]; then
        problem="the pretend chip saw the protocol broken"
    elif ! cmp -s -n 1024 "$work/image.bin" "$work/program.bin"; then
        problem="the chip does not hold the program"
    elif [ "$(tail -c +1025 "$work/image.bin" | head -c $((${erased:-0} - 1024)) | tr -d '\377' | wc -c)" -ne 0 ]; then
        problem="the flash beyond the program is not erased"
    elif ! cmp -s <(tail -c +$((erased + 1)) "$work/image.bin") <(tail -c +$((erased + 1)) "$work/old.bin"); then
        problem="flash the chip was not asked to erase changed"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL $generation: $problem"
        cat "$work/out" "$work/chip.err"
        tail -n 20 "$work/chip.log"
        failures=$((failures + 1))
        return
    fi
    echo "ok $generation"
}

run_generation stc89 8192
run_generation stc89a 8192
run_generation stc12a 2048
run_generation stc12 61440
run_generation stc15a 4096
run_generation stc15 4096 --clock 11059200
run_generation stc8 65024
rm -f "$prefix/dosdevices/com5"
[ "$failures" -eq 0 ]
