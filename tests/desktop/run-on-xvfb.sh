#!/bin/sh
# Runs a test program on a private X server (Xvfb, 2048x1536) under the openbox window
# manager, as a desktop session would have them; QT_SCALE_FACTOR from the environment.
#   tests/desktop/run-on-xvfb.sh PROGRAM [ARGS...]
# Exits 77 (skipped) when a needed tool is missing; ./build.sh test installs them.
set -eu
for tool in xvfb-run xauth openbox xprop xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is needed for the desktop tests (./build.sh test installs it)" >&2
        exit 77
    fi
done
# A display number of its own: several test runs may start X servers at the same time,
# and xvfb-run's own search (-a) can hand two of them the same number.
n=$(( $$ % 800 + 100 ))
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
    n=$(( n + 1 ))
done
# -noreset: a server resetting after its last client left refuses the next one.
exec xvfb-run -n "$n" -s "-screen 0 2048x1536x24 -nolisten tcp -noreset" sh -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        i=$((i + 1))
        if [ "$i" -ge 600 ]; then
            echo "openbox did not start" >&2
            kill "$wm"
            exit 1
        fi
        sleep 0.1
    done
    status=0
    QT_QPA_PLATFORM=xcb "$@" || status=$?
    kill "$wm" 2>/dev/null || true
    exit "$status"' run-on-xvfb "$@"
