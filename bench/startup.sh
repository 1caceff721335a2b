#!/bin/bash
# Start-up time to the first painted frame, idle resident memory and idle CPU of the
# desktop program (monitors off), each against a bare Qt 6 widget program built here.
#   bench/startup.sh [BUILD_DIR] [IDLE_SECONDS] [PAIRS]
# The two programs start in turn, PAIRS times (default 10), so a change in the
# machine's load falls on both alike.  Prints one line per pair and one per program:
#   pair N BARE_MS NORVEX_MS RUNNABLE
# (RUNNABLE: processes running or ready to run at the end of the pair, /proc/loadavg;
# more of them than cores means the pair was measured on a loaded machine.)
#   idle NAME RSS_KB CPU_PERCENT
# (NAME norvex-history: the program after its history panel was opened and closed;
# needs xdotool.)
# Goals: start <= 1.25 x the bare program, idle RSS <= 45 MB, idle CPU <= 0.3 %.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
idle=${2:-60}
pairs=${3:-10}
program=$build/src/app/norvex/norvex
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bare=$work/bare_window
c++ -O2 -std=c++20 -fPIC "$here/bench/bare_window.cpp" -o "$bare" \
    $(pkg-config --cflags --libs Qt6Widgets)

printf '[CONFIG]\r\nIsNew=0\r\nAutoUpdate=0\r\nAutoSeo=0\r\nAutoPingAndPrompt=0\r\n[TAVO]\r\nAutoBind=0\r\n' \
    > "$work/norvex.ini"
echo "[endpoints]" > "$work/endpoints.ini"
for key in update maker.pages maker.help maker.link stats.api; do
    echo "$key=http://127.0.0.1:1"
done >> "$work/endpoints.ini"

cat > "$work/measure.sh" <<'INNER'
#!/bin/bash
# measure.sh BARE NORVEX IDLE PAIRS
set -u
bare=$1 norvex=$2 idle=$3 pairs=$4
log=$(mktemp)
ticks=$(getconf CLK_TCK)
pid=""
# start BIN: starts it, leaves it running in $pid and the milliseconds to its first
# frame in $ms.
ms=0
start() {
    : > "$log"
    local t0 t1
    t0=$(date +%s%N)
    "$1" 2>"$log" &
    pid=$!
    for _ in $(seq 1 500); do grep -q first-frame-ns "$log" && break; sleep 0.01; done
    t1=$(grep -m1 first-frame-ns "$log" | awk '{print $2}')
    [ -n "$t1" ] || { echo "no first frame from $1" >&2; t1=$t0; }
    ms=$(( (t1 - t0) / 1000000 ))
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
# A first start of each fills the page cache; it is not counted.
start "$bare"; stop
start "$norvex"; stop
for n in $(seq 1 "$pairs"); do
    start "$bare"; stop
    b=$ms
    start "$norvex"; stop
    runnable=$(awk '{split($4, r, "/"); print r[1] - 1}' /proc/loadavg)
    echo "pair $n $b $ms $runnable"
done
# click WID X Y: a click inside the window (xdotool; no window manager needed).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
for name in bare norvex norvex-history; do
    case $name in
    bare) start "$bare" ;;
    norvex) start "$norvex" ;;
    norvex-history)
        # The history panel opened once (the SEO folder's fifth item) and closed again
        # (its first item), then the same idle measurement.
        command -v xdotool >/dev/null || continue
        start "$norvex"
        sleep 2
        wid=$(xdotool search --pid "$pid" --name 'Kestrix1.0 BETA4' 2>/dev/null | head -n 1)
        [ -n "$wid" ] || { stop; continue; }
        click "$wid" 88 219
        sleep 2
        click "$wid" 88 139
        ;;
    esac
    sleep 3
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    cpu0=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep "$idle"
    cpu1=$(awk '{print $14 + $15}' /proc/$pid/stat)
    cpu=$(awk -v a="$cpu0" -v b="$cpu1" -v t="$ticks" -v s="$idle" \
        'BEGIN {printf "%.3f", (b - a) / t / s * 100}')
    stop
    echo "idle $name $rss $cpu"
done
rm -f "$log"
INNER
chmod +x "$work/measure.sh"

export NORVEX_INI=$work/norvex.ini NORVEX_ENDPOINTS=$work/endpoints.ini NORVEX_BENCH=1
xvfb-run -a -s "-screen 0 1024x768x24" "$work/measure.sh" "$bare" "$program" "$idle" "$pairs" \
    2>/dev/null
