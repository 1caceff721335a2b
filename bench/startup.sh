#!/bin/bash
# Start-up time to the first painted frame, idle resident memory and idle CPU of the
# desktop program (monitors off), each against a bare Qt 6 widget program built here.
#   bench/startup.sh [BUILD_DIR] [IDLE_SECONDS]
# Goals: start <= 1.5 x the bare program, idle RSS <= 45 MB, idle CPU <= 0.3 %.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
idle=${2:-60}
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
    echo "$key=http://127.0.0.1:1" >> "$work/endpoints.ini"
done

cat > "$work/measure.sh" <<'INNER'
#!/bin/bash
# measure.sh NAME BINARY IDLE RUNS: prints "NAME start_ms rss_kb cpu_percent"
set -u
name=$1 bin=$2 idle=$3 runs=$4 log=$(mktemp)
ticks=$(getconf CLK_TCK)
best=""
for run in $(seq 1 "$runs"); do
    : > "$log"
    t0=$(date +%s%N)
    "$bin" 2>"$log" &
    pid=$!
    for _ in $(seq 1 300); do grep -q first-frame-ns "$log" && break; sleep 0.02; done
    t1=$(grep -m1 first-frame-ns "$log" | awk '{print $2}')
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    if [ "$run" -lt "$runs" ]; then kill $pid; wait $pid 2>/dev/null; fi
done
sleep 3
rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
cpu0=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep "$idle"
cpu1=$(awk '{print $14 + $15}' /proc/$pid/stat)
cpu=$(awk -v a="$cpu0" -v b="$cpu1" -v t="$ticks" -v s="$idle" 'BEGIN {printf "%.3f", (b - a) / t / s * 100}')
kill $pid; wait $pid 2>/dev/null
rm -f "$log"
echo "$name $best $rss $cpu"
INNER
chmod +x "$work/measure.sh"

export NORVEX_INI=$work/norvex.ini NORVEX_ENDPOINTS=$work/endpoints.ini NORVEX_BENCH=1
results=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    "'$work/measure.sh' bare '$bare' $idle 5; '$work/measure.sh' norvex '$program' $idle 5" \
    2>/dev/null)
echo "$results" | awk '
    { start[$1] = $2; rss[$1] = $3; cpu[$1] = $4 }
    END {
        printf "%-8s %14s %12s %16s\n", "", "first frame", "idle RSS", "idle CPU"
        for (n in start) printf "%-8s %11d ms %9.1f MB %15.3f %%\n", n, start[n], rss[n] / 1024, cpu[n]
        printf "start ratio norvex/bare: %.2f (goal <= 1.5); RSS goal <= 45 MB; CPU goal <= 0.3 %%\n",
            start["norvex"] / (start["bare"] > 0 ? start["bare"] : 1)
    }'
