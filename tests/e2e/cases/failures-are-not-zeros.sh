# No network: every search engine, the rank service and the statistics service at
# closed loopback ports.  SEO 更新 says that it failed, and the counts it could not get
# no longer read "0"; the rank panel fills in no rank of 0; the float window stops
# saying "loading." and says the service did not answer.  The float window's "loading."
# is taken first from a run whose statistics service takes the request and never
# answers (the silent whois server).
command -v import >/dev/null && command -v compare >/dev/null ||
    fail "ImageMagick (import, compare) is needed (./build.sh test installs it)"
# One SEO site; the site watch off (it would look the site up).
INI=$(printf '[ADDRESS]\r\nurl_0=127.0.0.1\r\n[WATCH]\r\nEnabled=0\r\n')

# No network: what the loopback HTTP server would stand in for goes to a closed port.
OFFLINE="s|127.0.0.1:$HTTP_PORT|127.0.0.1:1|"
# First run: the statistics request waits for ever, the float window says "loading.".
E2E_ENDPOINTS_SED="$OFFLINE;s|^stats.api=.*|stats.api=http://127.0.0.1:$WHOIS_PORT|"
start_norvex "$INI"
wait_for 20 "float window" eval '[ -n "$(windows_named TAVO)" ] && viewable "$(windows_named TAVO | head -n 1)"'
wait_for 20 "statistics request waiting" requested "whois GET /client/get_current_data.php"
FLOAT=$(windows_named TAVO | head -n 1)
grab "$FLOAT" float-loading.png
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 15

# Second run: nothing answers.
E2E_ENDPOINTS_SED=$OFFLINE
start_norvex "$INI"
wait_for 20 "float window" eval '[ -n "$(windows_named TAVO)" ] && viewable "$(windows_named TAVO | head -n 1)"'
FLOAT=$(windows_named TAVO | head -n 1)
float_changed() { grab "$FLOAT" float-now.png && ! same_picture float-loading.png float-now.png; }
wait_for 20 "float window no longer saying loading." float_changed
shot 1-float-window

# SEO 更新 on the site's row (搜索引擎收录: the list at 177,175 in the window).
activate "$MAIN_WID"
sidebar_item 0 0
SEO_ROW_Y=196
ROW_CELLS="280 $SEO_ROW_Y 350 16"
wait_for 10 "SEO list shown" eval 'grab "$MAIN_WID" row-before.png "$ROW_CELLS"'
shot 2-seo-before
click "$MAIN_WID" 220 $((SEO_ROW_Y + 7))
before=$(visible_windows | wc -l)
xdotool mousemove --window "$MAIN_WID" 220 $((SEO_ROW_Y + 7)) click 3
wait_for 10 "row menu" more_windows_than "$before"
xdotool key Down Return
wait_for 30 "a message that the update failed" more_windows_than "$before"
shot 3-seo-update-failed
xdotool key Return
windows_back() { ! more_windows_than "$before"; }
wait_for 10 "message closed" windows_back
grab "$MAIN_WID" row-after.png "$ROW_CELLS"
same_picture row-before.png row-after.png && fail "the failed counts still read as the zeros they replaced"
shot 4-seo-after

# 网站排名查询: the fields stay empty and the banner changes to say why.
sidebar_item 0 2
BANNER="177 212 456 18"
FIELDS="247 236 380 130"
wait_for 10 "rank panel shown" eval 'grab "$MAIN_WID" fields-before.png "$FIELDS"'
grab "$MAIN_WID" banner-before.png "$BANNER"
click "$MAIN_WID" 400 193
# A domain name: an address is never in the daily list, which would rightly say so.
xdotool type --delay 20 offline-site.test
xdotool key Return
banner_changed() { grab "$MAIN_WID" banner-now.png "$BANNER" && ! same_picture banner-before.png banner-now.png; }
wait_for 30 "rank banner after the query" banner_changed
shot 5-rank-panel
grab "$MAIN_WID" fields-after.png "$FIELDS"
same_picture fields-before.png fields-after.png || fail "the rank panel filled in values the service never gave"
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 15
