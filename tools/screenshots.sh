#!/bin/bash
# Starts the desktop program under Xvfb with a temporary settings file and loopback
# endpoints, clicks through every sidebar item and saves a PNG of each state.
#   tools/screenshots.sh [BUILD_DIR] [OUT_DIR]
# With QT_SCALE_FACTOR=2 (a whole number) the screen, the clicks and the pictures are
# that many times larger: the look on a high-density screen.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/build/screenshots}
program=$build/src/app/norvex/norvex
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 2; }
for tool in xvfb-run xdotool import; do
    command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
scale=${QT_SCALE_FACTOR:-1}
case "$scale" in [1-9]) ;; *) echo "QT_SCALE_FACTOR must be a whole number here" >&2; exit 2 ;; esac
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
# Rank record, trends report and statistics counters for the rank, trends and float
# windows.
mkdir -p "$work/www/data" "$work/www/client"
printf '<ALEXA><SD HOST="example.com"><ADDR STREET="1 Road" CITY="Town" STATE="ST" ZIP="12345" COUNTRY="CN"/><CREATED DATE="01-Jan-2000"/><PHONE NUMBER="123-456"/><OWNER NAME="Example Co"/><EMAIL ADDR="web@example.com"/><SPEED TEXT="1530" PCT="48"/><POPULARITY TEXT="1234"/><RANK DELTA="+120"/></SD><DMOZ><SITE TITLE="Example Site" DESC="A site for the screenshot run."/></DMOZ></ALEXA>' \
    > "$work/www/data/index.html"
printf '<html><body><div class="trends-history"><ul class="trends-sitelist-bulleted"><li class="trends-sitelist-site1">example.com</li><li class="trends-sitelist-site2">example.org</li></ul></div><div>a</div><div>b</div></div><table class="trends-barchart-table"><tr><td>Beijing</td><td class="trends-barchart-bar1" width="90">&nbsp;</td></tr></table><table><tr><td><a href="/x">example.net</a></td></tr></table></body></html>' \
    > "$work/www/websites"
printf '56789|1234' > "$work/www/client/get_current_data.php"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT

printf '[CONFIG]\r\nVersion=1.05\r\nIsNew=0\r\nAutoPrompt=1\r\nAutoUpdate=0\r\nAutoSeo=0\r\nAutoPingAndPrompt=0\r\n[ADDRESS]\r\nurl_0=example.com\r\nurl_1=example.org\r\nurl_2=example.net\r\n[RESULT]\r\nurl_0=12,300|45,600|789|1,020|3,040|560|78\r\nurl_1=0|1,234|0|0|0|0|0\r\n[LINKS]\r\nurl_0=9|8|7|6|5|4|3\r\n[TAVO]\r\nAutoBind=1\r\nWebID=1\r\n' > "$work/norvex.ini"
{
    echo "[endpoints]"
    for key in seo.baidu seo.google seo.yahoo seo.sogou seo.soso seo.yodao seo.live \
        alexa.details maker.help maker.link; do
        echo "$key=http://127.0.0.1:1"
    done
    echo "update=http://127.0.0.1:$port"
    for key in alexa.data trends stats.api; do echo "$key=http://127.0.0.1:$port"; done
    echo "maker.pages=http://127.0.0.1:$port"
} > "$work/endpoints.ini"

cat > "$work/run.sh" <<'INNER'
#!/bin/bash
set -u
program=$1 out=$2 s=$3
"$program" &
pid=$!
wid=""
for _ in $(seq 1 100); do
    wid=$(xdotool search --name "Kestrix1.0 BETA4" 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { echo "the main window did not appear" >&2; kill $pid; exit 1; }
sleep 1
# Each step looks the main window up again: it must still be there.
find_window() {
    wid=$(xdotool search --name "Kestrix1.0 BETA4" 2>/dev/null | tail -1)
    [ -n "$wid" ] || { echo "the main window is gone" >&2; exit 1; }
}
shot() { sleep "${2:-0.6}"; find_window; import -window "$wid" "$out/$1.png"; echo "$out/$1.png"; }
# Positions are in the window's own (device-independent) pixels.
click() { find_window; xdotool mousemove --window "$wid" $(($1 * s)) $(($2 * s)) click 1; }
# Sidebar geometry: 170 px wide at (3,97), 337 px high, headers 30 px, items ~20 px.
header() { # folder to click, folder open now
    local f=$1 s=$2 y
    if [ "$f" -le "$s" ]; then y=$((97 + f * 30 + 14)); else y=$((97 + 337 - (3 - f) * 30 + 15)); fi
    click 88 $y
}
item() { click 88 $((97 + ($1 + 1) * 30 + 12 + $2 * 20)); }
type_query() { click 400 189; find_window; xdotool key --window "$wid" ctrl+a; xdotool type --window "$wid" "$1"; }

shot 00-start
item 0 0; shot 01-seo-inclusion
item 0 1; shot 02-seo-backlinks
item 0 2; shot 03-rank-panel
# Rank panel query (edit 1044, button 1056) and trends query (edit 1064, button 1065).
click 399 191; xdotool type --window "$wid" example.com; click 532 191; shot 05-rank-result 2
item 0 3; shot 04-trends-panel
click 335 188; xdotool type --window "$wid" example.com,example.org; click 522 188; shot 06-trends-result 2
item 0 4; shot 06a-history 1.5
item 0 5; shot 06b-webmaster 1.5
# The float window, top right of the screen.
import -window root "$out/07-screen-float-window.png"; echo "$out/07-screen-float-window.png"
# The settings dialog (the 设 置 button), one picture per tab, then cancelled.
click 44 449; sleep 1
sid=$(xdotool search --name "Zorbel设置" 2>/dev/null | head -1)
if [ -n "$sid" ]; then
    # Header centres: the four first ones, then the added pages' short captions.
    tabx=(39 99 165 235 284 321 358 395)
    for t in 0 1 2 3 4 5 6 7; do
        xdotool mousemove --window "$sid" $((tabx[t] * s)) $((67 * s)) click 1; sleep 0.4
        import -window "$sid" "$out/08-settings-tab$t.png"; echo "$out/08-settings-tab$t.png"
    done
    # Cancel by its button: without a window manager the keyboard focus stays on the
    # main window, where Escape would end the program.
    xdotool mousemove --window "$sid" $((441 * s)) $((271 * s)) click 1; sleep 0.5
fi
header 1 0; shot 10-folder-recommended
for i in 0 1 2 3; do item 1 $i; shot 1$((i + 1))-web-page-$i 2.5; done
header 2 1; shot 20-folder-tools
item 2 0; shot 21-whois
item 2 1; type_query localhost; xdotool key --window "$wid" Return; shot 22-ip-lookup 2
item 2 2; type_query 127.0.0.1; xdotool key --window "$wid" Return; shot 23-ping 8
item 2 3; click 300 190; xdotool type --window "$wid" abc; xdotool key --window "$wid" Return; shot 24-md5
header 0 2; shot 30-back-to-seo-folder
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
INNER
chmod +x "$work/run.sh"

NORVEX_INI="$work/norvex.ini" NORVEX_ENDPOINTS="$work/endpoints.ini" \
    xvfb-run -a -s "-screen 0 $((1024 * scale))x$((768 * scale))x24" "$work/run.sh" "$program" \
    "$out" "$scale"
