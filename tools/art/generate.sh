#!/bin/sh
# Rebuilds every numbered bitmap and icon under resources/ and the packaging icons.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${NORVEX_ART_BUILD:-/tmp/norvex-genart-build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/genart" "$root/resources" "$root/packaging/icons"
