#!/usr/bin/env bash
# Builds the Debian package, installs it, checks as an unprivileged user that ping gets
# its replies (cap_net_raw from the package's post-install step) and that md5 works,
# then removes the package.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="$(nproc 2>/dev/null || echo 2)"

need=()
for p in dpkg-dev file libcap2-bin desktop-file-utils appstream; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] ||
        need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

desktop-file-validate packaging/norvex.desktop
appstreamcli validate --no-net packaging/org.norvex.Norvex.metainfo.xml

# The shipped build must compile without a single warning.  NORVEX_PACKAGE_TREE names a
# Release tree to reuse (CI passes the README's); the package holds the program only.
tree="${NORVEX_PACKAGE_TREE:-build-package}"
fresh=()
[ -f "$tree/CMakeCache.txt" ] || fresh=(-DNORVEX_TESTS=OFF)
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" \
    -DNORVEX_WERROR="${NORVEX_WERROR:-ON}" >/dev/null
cmake --build "$tree" -j "$jobs" --target norvex norvex-cli
(cd "$tree" && cpack -G DEB >/dev/null)
deb="$(ls "$tree"/norvex_*.deb | head -n 1)"
echo "Built $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

cleanup() { dpkg -r norvex >/dev/null 2>&1 || true; }
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
getcap /usr/bin/norvex-cli

work="$(mktemp -d)"
chmod 755 "$work"
# The unprivileged user's own settings and data folders (the program makes its folders
# inside them, as in a real home).
mkdir -p "$work/config" "$work/data"
chown nobody:nogroup "$work/config" "$work/data"
as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$@"
}
out="$(as_nobody /usr/bin/norvex-cli md5 abc)"
echo "$out"
grep -q "900150983cd24fb0d6963f7d28e17f72" <<<"$out"
out="$(as_nobody /usr/bin/norvex-cli ping 127.0.0.1)"
echo "$out"
replies="$(grep -c "bytes from 127.0.0.1" <<<"$out" || true)"
as_nobody /usr/bin/norvex-cli --json ping 127.0.0.1 >"$work/ping.json"
cat "$work/ping.json"
if [ "$replies" -lt 4 ]; then
    echo "ping as an unprivileged user did not get its four replies" >&2
    exit 1
fi
# ICMPv6 through the same capability, where the machine has the IPv6 loopback address.
if grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null; then
    out="$(as_nobody /usr/bin/norvex-cli ping ::1)"
    echo "$out"
    if [ "$(grep -c "bytes from ::1" <<<"$out" || true)" -lt 4 ]; then
        echo "ping ::1 as an unprivileged user did not get its four replies" >&2
        exit 1
    fi
else
    echo "No IPv6 loopback address here: ping ::1 not tried"
fi
# Both runs are in the history, in the user's data folder.
as_nobody /usr/bin/norvex-cli --json history ping 127.0.0.1 >"$work/history.json"
cat "$work/history.json"
[ "$(grep -c '"source":"ping"' "$work/history.json")" -eq 2 ] ||
    { echo "the ping runs are not in the history" >&2; exit 1; }
[ -f "$work/data/norvex/history.db" ] || { echo "no history file" >&2; exit 1; }
dpkg -r norvex >/dev/null
trap - EXIT
[ ! -e /usr/bin/norvex-cli ] || { echo "package removal left files" >&2; exit 1; }
rm -rf "$work"
echo "Package test passed"
