# The panel 独立访客查询 when its report service does not answer: the typed sites side by
# side from the history, visitors first, then the daily list's rank.
command -v import >/dev/null && command -v compare >/dev/null ||
    fail "ImageMagick (import, compare) is needed (./build.sh test installs it)"
start_norvex "$(printf '[WATCH]\r\nEnabled=0\r\n')"

# Twenty days of figures for two sites, written while the program runs (WAL).
has_table() { [ "$(history_sql "SELECT count(*) FROM sitefigure")" -ge 0 ] 2>/dev/null; }
wait_for 30 "history file with its figure tables" has_table
today=$(($(date +%s) / 86400))
sql="BEGIN;"
for d in $(seq 0 19); do
    day=$((today - d))
    t=$((day * 86400 + 3600))
    sql="$sql INSERT INTO sitefigure VALUES($t,'example.com','plausible','visitors_today',$day,1,$((300 + 10 * d)),NULL,'stats');"
    sql="$sql INSERT INTO sitefigure VALUES($t,'example.org','umami','visitors_today',$day,1,$((150 + 5 * d)),NULL,'stats');"
    sql="$sql INSERT INTO sitefigure VALUES($t,'example.com','tranco','rank',$day,1,$((5000 - 40 * d)),NULL,'cli');"
done
history_sql "$sql COMMIT;" || true
[ "$(history_sql "SELECT count(*) FROM sitefigure")" = 60 ] || fail "figures not written"

activate "$MAIN_WID"
sidebar_item 0 3
sleep 1
CHART="177 230 456 200"
crop() { # BOX NAME
    local x y w h
    read -r x y w h <<<"$1"
    import -window "$MAIN_WID" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_OUT/$2.png"
}
same() { [ "$(compare -metric AE "$E2E_OUT/$1.png" "$E2E_OUT/$2.png" null: 2>&1)" = 0 ]; }
crop "$CHART" before
click "$MAIN_WID" 277 186 1
xdotool type --delay 20 "example.com,www.example.org"
xdotool key Return
drawn() { crop "$CHART" chart && ! same before chart; }
wait_for 20 "chart drawn from the history" drawn
sleep 1
crop "$CHART" visitors
shot 1-visitors
