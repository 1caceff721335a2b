#!/usr/bin/env bash
# Runs one end-to-end desktop case on its own X server:
#   run.sh CASE_SCRIPT NORVEX E2E_SERVERS OUT_DIR
# The case runs under xvfb-run with openbox (and trayer when it asks for a tray), the
# program under test started by the case with private settings and loopback services.
# Exit status: the case's; 77 (skipped) when a tool is missing outside CI.
set -uo pipefail

case_script=$1 program=$2 servers=$3 out=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing=()
for tool in xvfb-run xauth Xvfb openbox trayer xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "missing: ${missing[*]} (./build.sh test installs them)" >&2
    # In CI a missing tool is a failure, never a silent skip.
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

rm -rf "$out"
mkdir -p "$out"
# A display number of this run's own, not xvfb-run -a's first free one: xvfb-run ends
# its server without waiting for it, so the previous case's server may still be going
# away on that number, and on its way out it removes the socket the next server has just
# made there.  The case writes "started" first, so a run without it means the server
# never came up and is tried again on another number.  -noreset: by default the server
# resets when its last client leaves (the readiness check below is one), and a client
# connecting during the reset, as the window manager does next, is refused.
n=$(( $$ % 800 + 100 ))
for attempt in 1 2 3; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do
        n=$(( n + 1 ))
    done
    rm -f "$out/started"
    xvfb-run -n "$n" -e "$out/xvfb.log" -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
        bash "$here/session.sh" "$case_script" "$program" "$servers" "$out" </dev/null
    rc=$?
    [ -e "$out/started" ] && exit "$rc"
    echo "the X server did not start (attempt $attempt, status $rc):" >&2
    cat "$out/xvfb.log" >&2 2>/dev/null
    n=$(( n + 1 ))
    sleep 1
done
exit 1
