#!/bin/bash
# Starts the desktop program under Xvfb with a temporary settings file and loopback
# endpoints, clicks through every sidebar item and saves a PNG of each state.
#   tools/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/build/screenshots}
program=$build/src/app/norvex/norvex
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 2; }
for tool in xvfb-run xdotool import; do
    command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Loopback pages for the recommendation panels; every other service points at a
# closed loopback port, so nothing leaves the machine.
mkdir -p "$work/www/tools" "$work/www/plus" "$work/www/other"
for page in tools/hot.html hot.html plus/toolnew.html other/z_code.htm; do
    printf '<html><body style="font:14px sans-serif;background:#f4f9fd"><h3>%s</h3><p>Loopback page for the screenshot run.</p><a href="http://127.0.0.1:1/">link</a></body></html>' \
        "$page" > "$work/www/$page"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT

printf '[CONFIG]\r\nVersion=1.05\r\nIsNew=0\r\nAutoPrompt=1\r\nAutoUpdate=0\r\nAutoSeo=0\r\nAutoPingAndPrompt=0\r\n[ADDRESS]\r\nurl_0=example.com\r\nurl_1=example.org\r\nurl_2=example.net\r\n[RESULT]\r\nurl_0=12,300|45,600|789|1,020|3,040|560|78\r\nurl_1=0|1,234|0|0|0|0|0\r\n[LINKS]\r\nurl_0=9|8|7|6|5|4|3\r\n[TAVO]\r\nAutoBind=0\r\nWebID=0\r\n' > "$work/norvex.ini"
{
    echo "[endpoints]"
    for key in seo.baidu seo.google seo.yahoo seo.sogou seo.soso seo.yodao seo.live \
        alexa.data alexa.details trends stats.api maker.help maker.link; do
        echo "$key=http://127.0.0.1:1"
    done
    echo "update=http://127.0.0.1:$port"
    echo "maker.pages=http://127.0.0.1:$port"
} > "$work/endpoints.ini"

cat > "$work/run.sh" <<'INNER'
#!/bin/bash
set -u
program=$1 out=$2
"$program" &
pid=$!
wid=""
for _ in $(seq 1 100); do
    wid=$(xdotool search --name "Kestrix1.0 BETA4" 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { echo "the main window did not appear" >&2; kill $pid; exit 1; }
sleep 1
shot() { sleep "${2:-0.6}"; import -window "$wid" "$out/$1.png"; echo "$out/$1.png"; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
# Sidebar geometry: 170 px wide at (3,97), 337 px high, headers 30 px, items ~20 px.
header() { # folder to click, folder open now
    local f=$1 s=$2 y
    if [ "$f" -le "$s" ]; then y=$((97 + f * 30 + 14)); else y=$((97 + 337 - (3 - f) * 30 + 15)); fi
    click 88 $y
}
item() { click 88 $((97 + ($1 + 1) * 30 + 12 + $2 * 20)); }
type_query() { click 400 189; xdotool key --window "$wid" ctrl+a; xdotool type --window "$wid" "$1"; }

shot 00-start
item 0 0; shot 01-seo-inclusion
item 0 1; shot 02-seo-backlinks
item 0 2; shot 03-rank-panel
item 0 3; shot 04-trends-panel
header 1 0; shot 10-folder-recommended
for i in 0 1 2 3; do item 1 $i; shot 1$((i + 1))-web-page-$i 2.5; done
header 2 1; shot 20-folder-tools
item 2 0; shot 21-whois
item 2 1; type_query 127.0.0.1; xdotool key --window "$wid" Return; shot 22-ip-lookup 2
item 2 2; type_query 127.0.0.1; xdotool key --window "$wid" Return; shot 23-ping 8
item 2 3; click 300 190; xdotool type --window "$wid" abc; xdotool key --window "$wid" Return; shot 24-md5
header 0 2; shot 30-back-to-seo-folder
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
INNER
chmod +x "$work/run.sh"

NORVEX_INI="$work/norvex.ini" NORVEX_ENDPOINTS="$work/endpoints.ini" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$work/run.sh" "$program" "$out"
