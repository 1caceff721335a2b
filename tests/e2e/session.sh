#!/usr/bin/env bash
# Inside xvfb-run: a private home, the loopback services and the window manager, then
# the case.  Everything started here is ended on the way out.
#   session.sh CASE_SCRIPT NORVEX E2E_SERVERS OUT_DIR
set -uo pipefail
# "started" tells run.sh the X server came up; a server that lost a race for its
# display number leaves nothing to talk to, and run.sh tries again on another.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.2
done
xprop -root >/dev/null 2>&1 || exit 1
touch "$4/started"

E2E_CASE=$1 E2E_PROGRAM=$2 E2E_SERVERS=$3 E2E_OUT=$4
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_WORK=$(mktemp -d)

# A home of its own: settings, the secret key and the web engine's files stay here.
export HOME=$E2E_WORK/home XDG_CONFIG_HOME=$E2E_WORK/home/.config
export XDG_DATA_HOME=$E2E_WORK/home/.local/share XDG_CACHE_HOME=$E2E_WORK/home/.cache
export XDG_RUNTIME_DIR=$E2E_WORK/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The X11 desktop only: no session bus (its tray protocol would replace the X tray),
# no Wayland, Qt on xcb whatever the test runner set.
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8

# shellcheck source=lib.sh
source "$E2E_DIR/lib.sh"
trap e2e_cleanup EXIT

e2e_start_servers
e2e_start_wm
log "desktop ready on $DISPLAY"
# A case that does not parse would stop half-way and still count as passed.
bash -n "$E2E_CASE" || fail "the case does not parse"
# shellcheck disable=SC1090
source "$E2E_CASE"
log "passed"
