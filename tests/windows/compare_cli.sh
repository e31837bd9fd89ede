#!/usr/bin/env bash
# The Windows programs give the Linux programs' outputs, byte for byte: qelc's HEX, LIS and
# messages (less the compile time) on every example, the 30,000-statement program and two
# sources with errors, and qelsim --json on every example (its times are the simulated
# machine's, so they must agree too).
#   compare_cli.sh LINUX_BIN WINDOWS_BIN WINE_SH WINE_PREFIX SOURCE_DIR
# The Windows side runs as one batch file under one start of Wine (a start costs a second
# or more). Exit status: 0 all the same, 1 a difference, 77 Wine cannot run (skipped).
set -uo pipefail

absolute() { (cd "$(dirname "$1")" && echo "$PWD/$(basename "$1")"); }
linux=$(absolute "$1")
windows=$(absolute "$2")
wine_sh=$(absolute "$3")
prefix=$(absolute "$4")
source=$(absolute "$5")
for tool in "$linux/qelc" "$linux/qelsim" "$linux/gen_program" "$windows/qelc.exe" \
            "$windows/qelsim.exe"; do
    [ -x "$tool" ] || { echo "compare_cli.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set" "$work/linux" "$work/windows"
cp "$source"/examples/*.QEL "$work/linux/"
"$linux/gen_program" --set "$work/set" >/dev/null
cp "$work/set/large.QEL" "$work/linux/large.QEL"
sed -e '97s/$/ ,= bad/' -e '500s/^/}}/' "$work/set/small.QEL" >"$work/linux/broken.QEL"
sed -e '3s/^/@1: /' "$work/set/large.QEL" >"$work/linux/origin.QEL"
cp "$work"/linux/*.QEL "$work/windows/"
examples=$(cd "$source/examples" && ls *.QEL | sed 's/\.QEL$//')
sources=$(cd "$work/linux" && ls *.QEL | sed 's/\.QEL$//')
sim_options="--json --max-cycles 2000000"

# The Linux side.
for name in $sources; do
    (cd "$work/linux" && "$linux/qelc" "$name.QEL" >"$name.msg" 2>&1; echo $? >"$name.status")
done
for name in $examples; do
    (cd "$work/linux" && "$linux/qelsim" $sim_options "$name.QEL" >"$name.json" 2>&1
     echo $? >"$name.simstatus")
done

# The Windows side, in one batch file (ASCII names only: cmd reads it in the OEM code page).
winpath() { echo "Z:$1" | tr / '\\'; }
{
    echo "@echo off"
    echo "cd /d $(winpath "$work/windows")"
    for name in $sources; do
        echo "$(winpath "$windows/qelc.exe") $name.QEL >$name.msg 2>&1"
        echo ">$name.status echo %ERRORLEVEL%"
    done
    for name in $examples; do
        echo "$(winpath "$windows/qelsim.exe") $sim_options $name.QEL >$name.json 2>&1"
        echo ">$name.simstatus echo %ERRORLEVEL%"
    done
    echo "exit /b 0"
} | sed 's/$/\r/' >"$work/windows/run.bat"
"$wine_sh" "$prefix" cmd /c "$(winpath "$work/windows/run.bat")"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "compare_cli.sh: the batch file failed under Wine ($status)"; exit 1; }

differ=0
same() {  # file, filter: the two sides' files are the same after the filter
    local file=$1 filter=$2
    local a="$work/linux/$file" b="$work/windows/$file"
    if [ ! -e "$a" ] && [ ! -e "$b" ]; then return; fi
    if [ ! -e "$a" ] || [ ! -e "$b" ]; then
        echo "only one side has $file"
        differ=1
        return
    fi
    if ! cmp -s <(eval "$filter" <"$a") <(eval "$filter" <"$b"); then
        echo "differs: $file"
        diff <(eval "$filter" <"$a") <(eval "$filter" <"$b") | head -5 | cut -c1-160
        differ=1
    fi
}
count=0
for name in $sources; do
    same "$name.HEX" cat
    same "$name.LIS" cat
    same "$name.msg" "grep -v '^编译用时'"
    same "$name.status" "tr -d '\r '"
    count=$((count + 1))
done
for name in $examples; do
    same "$name.json" cat
    same "$name.simstatus" "tr -d '\r '"
done
[ -s "$work/linux/large.HEX" ] || { echo "the 30,000-statement program made no HEX"; differ=1; }

# A source in a folder with a Chinese name, named in Chinese, from the command line.
mkdir -p "$work/程序"
cp "$source/examples/demo.QEL" "$work/程序/演示.QEL"
(cd "$work/程序" && "$wine_sh" "$prefix" "$windows/qelc.exe" 演示.QEL >/dev/null)
if ! cmp -s "$work/程序/演示.HEX" "$source/examples/demo.HEX"; then
    echo "differs: 程序/演示.HEX (a source in a folder with a Chinese name)"
    differ=1
fi
# qelsim reads a program and writes its report and trace by Chinese names too.
(cd "$work/程序" && "$wine_sh" "$prefix" "$windows/qelsim.exe" --max-cycles 2000 \
    --junit 报告.xml --trace 轨迹.txt 演示.QEL >/dev/null 2>&1)
if ! grep -q '<testsuite' "$work/程序/报告.xml" 2>/dev/null || [ ! -s "$work/程序/轨迹.txt" ]; then
    echo "qelsim.exe wrote no report or trace by Chinese names in a folder named 程序"
    differ=1
fi

if [ $differ = 0 ]; then
    echo "the Windows programs' outputs on $count sources and $(echo $examples | wc -w)" \
         "simulator runs are the Linux programs' outputs"
fi
exit $differ
