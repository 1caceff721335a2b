#!/usr/bin/env bash
# Norvex set-up: installs what is missing, builds, then starts the program or runs the
# test suite.
#   ./build.sh run    install, build (Release), start Norvex
#   ./build.sh test   install, build (Release, with the tests), run every test
# Both use one build tree, build/: after `test`, `run` finds the program built.  Objects
# go through a compiler cache (ccache) shared with every other clone and tree of this
# user, and programs are linked with mold.  Works as root or as a user with sudo;
# re-running is quick when nothing is missing or changed.
set -euo pipefail

mode="${1:-run}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# Build and run dependencies from Debian 12.
packages=(
    cmake ninja-build g++ pkg-config ccache mold
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginecore6-bin
    qt6-qpa-plugins libgl-dev
    qml6-module-qtwebengine qml6-module-qtquick qml6-module-qtqml-workerscript
    libcurl4-openssl-dev libsodium-dev libssl-dev libidn2-dev ca-certificates
    libsqlite3-dev nlohmann-json3-dev libcli11-dev libmaxminddb-dev libpsl-dev libminizip-dev
    publicsuffix libcpp-httplib-dev
    libfontconfig-dev fonts-wqy-microhei libcap2-bin qt6-translations-l10n
)
if [ "$mode" = test ]; then
    # sqlite3: the shell the history benchmark measures against.
    # dbus-daemon: a private session bus for the desktop-notification test.
    packages+=(libgtest-dev libgmock-dev iproute2 sqlite3 dbus-daemon)
    # The service's tests: Prometheus (a real scrape, promtool's checks) and an SMTP
    # server for the mail alerts.
    packages+=(prometheus python3-aiosmtpd)
    # mmdb-bin: the MaxMind DB lookup tool the location cross-check compares against.
    packages+=(mmdb-bin)
    # End-to-end desktop tests: X server, window manager, tray host, input driver,
    # pixel comparison of screen areas.
    packages+=(xvfb xauth x11-utils openbox trayer xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build="$here/build"
# The tree keeps whatever tests setting it has; `test` turns them on, and a first `run`
# leaves them off so that it needs no test packages.
configure() {
    local args=(-S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@")
    if [ -n "${NORVEX_WERROR:-}" ]; then
        args+=(-DNORVEX_WERROR="$NORVEX_WERROR")
    fi
    cmake "${args[@]}" >/dev/null
}

case "$mode" in
run)
    if [ -f "$build/CMakeCache.txt" ]; then
        configure
    else
        configure -DNORVEX_TESTS=OFF
    fi
    targets=(norvex-cli)
    if grep -q '^NORVEX_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
        targets+=(norvex)
    fi
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
    if [ -x "$build/src/app/norvex/norvex" ]; then
        exec "$build/src/app/norvex/norvex" "${@:2}"
    fi
    exec "$build/src/app/cli/norvex-cli" --help
    ;;
test)
    configure -DNORVEX_TESTS=ON
    cmake --build "$build" -j "$jobs"
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "${@:2}"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
