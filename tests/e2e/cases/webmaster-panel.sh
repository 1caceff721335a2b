# The panel 站长平台数据 shows what the loopback Bing service gave for the SEO site, fetched
# in the background without holding up the window; a second fetch that finds more pages
# in the index shows the change and puts a notice in the popup.
command -v import >/dev/null || fail "ImageMagick (import) is needed (./build.sh test installs it)"
E2E_CONFIG="AutoPrompt=1"
start_norvex "$(printf '[ADDRESS]\r\nurl_0=example.com\r\n[WATCH]\r\nEnabled=0\r\n[WEBMASTER]\r\nBingApiKey=bing-key-0123\r\n')"

# Folder 0 is open at the start; its sixth item is the panel.
activate "$MAIN_WID"
sidebar_item 0 5
wait_for 20 "Bing asked for the site's pages in the index" requested "webmaster /webmaster/api.svc/json/GetCrawlStats"
rows() { history_sql "SELECT count(*) FROM webmaster WHERE service = 'bing' AND metric = 'indexed_pages'"; }
has_rows() { [ "$(rows)" -ge 7 ] 2>/dev/null; }
wait_for 20 "Bing's figures in the history" has_rows
# The window answered while the fetch ran and after it.
xdotool getwindowname "$MAIN_WID" >/dev/null || fail "main window gone"

# The figures table, read from the screen: the panel shows 1,200 pages in the index.
PANEL_BOX="177 172 456 287"
panel_shot() { # NAME
    local x y w h
    read -r x y w h <<<"$PANEL_BOX"
    import -window "$MAIN_WID" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_OUT/$1.png"
}
sleep 1
panel_shot panel-first
shot 1-panel

# More pages in the index, then 刷新 (the panel's top-right button).  The button is off
# while a fetch runs (the start's own fetch may still be under way on a busy machine),
# so a press that found it off is made again until a fetch sees the new count.
echo 1250 >"$E2E_WORK/bing-indexed"
changed() {
    [ "$(history_sql "SELECT value FROM webmaster WHERE metric = 'indexed_pages'
                      ORDER BY t DESC, day DESC LIMIT 1")" = 1250.0 ]
}
refresh_until_changed() {
    local i
    changed && return 0
    click "$MAIN_WID" 608 184
    for i in $(seq 1 30); do
        changed && return 0
        sleep 0.1
    done
    return 1
}
wait_for 30 "the new count stored after 刷新" refresh_until_changed
popup_shown() {
    local w
    for w in $(windows_named "Zorbel--弹出窗口"); do viewable "$w" && return 0; done
    return 1
}
wait_for 30 "the change notice in the popup" popup_shown
sleep 1
panel_shot panel-changed
shot 2-notice
# The chart tab: indexed pages per day over the last 30 days.
click "$MAIN_WID" 255 212
sleep 1
shot 3-chart
compare -metric AE "$E2E_OUT/panel-first.png" "$E2E_OUT/panel-changed.png" null: 2>/dev/null &&
    fail "the panel did not change with the new count"
true
