# The rank panel and the float window show the loopback services' figures: the daily
# list's rank with the speed report's line for a listed site, 未进入前一百万 and 数据不足
# for one the services do not know, and the analytics service's counters with 在线 N.
command -v import >/dev/null && command -v compare >/dev/null ||
    fail "ImageMagick (import, compare) is needed (./build.sh test installs it)"
python3 - "$E2E_WORK/top-1m.csv.zip" <<'PY' || fail "could not write the list"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("top-1m.csv", "1,google.com\r\n812,example-one.cn\r\n")
PY
start_norvex "$(printf '[ANALYTICS]\r\nKind=plausible\r\nSiteId=site-7\r\nToken=analytics-token\r\n[CRUX]\r\nKey=crux-key\r\n')"

# The float window: today's figures and a strip with the visitors online below them.
float=$(windows_named TAVO | head -n 1)
[ -n "$float" ] || fail "no float window"
wait_for 20 "analytics asked" requested "stats plausible"
tall() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$float")"
    [ "$HEIGHT" -gt 44 ]
}
wait_for 10 "float window grown by the online strip" tall
grep -q '^IP=321' "$E2E_WORK/norvex.ini" || fail "today's visitors not stored"
grep -q '^Online=7' "$E2E_WORK/norvex.ini" || fail "the visitors online not stored"
import -window "$float" "$E2E_OUT/float.png"
shot 1-float

# The rank panel ("网站排名查询", folder 0 item 2).
activate "$MAIN_WID"
sidebar_item 0 2
RANK_FIELD="250 289 140 16"
SPEED_FIELD="473 315 140 16"
crop() { # BOX NAME
    local x y w h
    read -r x y w h <<<"$1"
    import -window "$MAIN_WID" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_OUT/$2.png"
}
same() { [ "$(compare -metric AE "$E2E_OUT/$1.png" "$E2E_OUT/$2.png" null: 2>&1)" = 0 ]; }
query() { # SITE
    click "$MAIN_WID" 400 190 3
    xdotool type --delay 20 "$1"
    xdotool key Return
}
crop "$RANK_FIELD" rank-empty
query example-one.cn
wait_for 20 "list fetched" requested "stats tranco.list"
wait_for 20 "speed asked" requested "stats crux"
changed() { crop "$RANK_FIELD" rank-listed && ! same rank-empty rank-listed; }
wait_for 20 "rank shown" changed
sleep 1
crop "$RANK_FIELD" rank-listed
crop "$SPEED_FIELD" speed-listed
shot 2-listed

query nobody-here.cn
other() { crop "$RANK_FIELD" rank-unlisted && ! same rank-listed rank-unlisted; }
wait_for 20 "rank of the unlisted site shown" other
sleep 1
crop "$SPEED_FIELD" speed-unlisted
same speed-listed speed-unlisted && fail "the speed line did not change for a site without data"
shot 3-unlisted
[ "$(grep -c 'stats tranco.list' "$E2E_WORK/requests.log")" = 1 ] ||
    fail "the list was fetched more than once"
