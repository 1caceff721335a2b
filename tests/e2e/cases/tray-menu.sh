# The tray icon's right-click menu: 显示/隐藏主窗口 hides and shows the main window, 网站
# 监控 opens the site-health window, 立即检查 checks the watched site at once, 设置 opens
# the settings dialog, 退出 ends the program with status 0.  Items are chosen with the
# keyboard in the menu the right click opened (Down moves through the items in order).
start_tray
WATCH=$(printf '[WATCH]\r\nEnabled=1\r\nSeoSites=0\r\nCount=1\r\n')
WATCH+=$(printf '\r\n[WATCH_1]\r\nUrl=http://127.0.0.1:%s/hot.html\r\n' "$HTTP_PORT")
start_norvex "$WATCH"
wait_for 20 "tray icon" tray_icon_present
checks() {
    local n
    n=$(grep -c '^http /hot.html$' "$E2E_WORK/requests.log" 2>/dev/null)
    echo "${n:-0}"
}
# checks_above N: more than N checks so far (counted again at each call).
checks_above() { [ "$(checks)" -gt "$1" ]; }

# tray_menu ITEM: right-clicks the tray icon, waits for the menu and chooses item ITEM
# (1 = the first).
tray_menu() {
    local before ix iy i
    before=$(visible_windows | wc -l)
    read -r ix iy <<<"$(tray_icon)"
    xdotool mousemove "$ix" "$iy" click 3
    wait_for 10 "tray menu shown" more_windows_than "$before"
    [ "$1" = 1 ] && shot tray-menu
    for ((i = 0; i < $1; i++)); do xdotool key Down; done
    xdotool key Return
}
health_window() {
    local w
    for w in $(windows_named "网站监控"); do viewable "$w" && return 0; done
    return 1
}
settings_shown() {
    local w
    for w in $(windows_named "Zorbel设置"); do viewable "$w" && return 0; done
    return 1
}

tray_menu 1
wait_for 10 "main window hidden by 显示/隐藏主窗口" unmapped "$MAIN_WID"
norvex_alive || fail "the program ended"
tray_menu 1
wait_for 10 "main window shown by 显示/隐藏主窗口" viewable "$MAIN_WID"

tray_menu 2
wait_for 10 "site-health window opened by 网站监控" health_window
shot 2-site-watch

# The first pass (10 s after start) checks the site; the next HTTP check would be due
# minutes later, so a check within seconds of 立即检查 is its own.
wait_for 60 "first check of the watched site" checks_above 0
n=$(checks)
tray_menu 3
wait_for 10 "a check made by 立即检查" checks_above "$n"

tray_menu 4
wait_for 10 "settings dialog opened by 设置" settings_shown
shot 3-settings
xdotool key Escape
settings_closed() { ! settings_shown; }
wait_for 10 "settings dialog closed" settings_closed

tray_menu 5
wait_exit 15
