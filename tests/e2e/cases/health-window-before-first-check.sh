# The site-health window opened before this run's first check shows the last recorded
# state at once: a site whose recorded check failed is red and its row tells why in a
# tooltip, a site recorded fine is green; nothing waits for the first pass.
command -v import >/dev/null && command -v convert >/dev/null ||
    fail "ImageMagick (import, convert) is needed (./build.sh test installs it)"
RED=FDE2E2 GREEN=E8F5E9
# One site that answers (the loopback page), one that takes the request and never
# answers (the silent whois server): its check ends red after the 20 s time-out, so
# a red row earlier than that in a run comes from the history.
WATCH=$(printf '[WATCH]\r\nEnabled=1\r\nSeoSites=0\r\nFailures=1\r\nCount=2\r\n')
WATCH+=$(printf '\r\n[WATCH_1]\r\nUrl=http://127.0.0.1:%s/hot.html\r\n' "$HTTP_PORT")
WATCH+=$(printf '\r\n[WATCH_2]\r\nUrl=http://127.0.0.1:%s/\r\n' "$WHOIS_PORT")
silent_checks_ended() { grep -c '^whois-left$' "$E2E_WORK/requests.log" 2>/dev/null; }

# The system menu (right button on the title strip), then its 网站监控(&W).
open_health_window() {
    local before
    before=$(visible_windows | wc -l)
    activate "$MAIN_WID"
    xdotool mousemove --window "$MAIN_WID" 300 12 click 3
    wait_for 10 "system menu shown" more_windows_than "$before"
    xdotool key w
    wait_for 10 "site-health window" health_window_shown
    HEALTH_WID=$(windows_named "网站监控" | head -n 1)
}
health_window_shown() {
    local w
    for w in $(windows_named "网站监控"); do viewable "$w" && return 0; done
    return 1
}

# First run: the first pass records both sites in the history.
start_norvex "$WATCH"
open_health_window
shown_after_pass() { grab "$HEALTH_WID" run1.png && has_colour "$E2E_OUT/run1.png" $RED &&
    has_colour "$E2E_OUT/run1.png" $GREEN; }
wait_for 90 "first pass shown (one red, one green row)" shown_after_pass
shot 1-first-run
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 15
ended_before=$(silent_checks_ended)

# Second run: the window, at once, before the run's first pass.
start_norvex "$WATCH"
started=$(now_ms)
open_health_window
recorded_shown() { grab "$HEALTH_WID" run2.png && has_colour "$E2E_OUT/run2.png" $RED &&
    has_colour "$E2E_OUT/run2.png" $GREEN; }
wait_for 12 "recorded state shown (one red, one green row)" recorded_shown
shot 2-before-first-check
[ "$(silent_checks_ended)" = "$ended_before" ] ||
    fail "the silent site's check of this run had already ended: the picture proves nothing"
log "shown $(($(now_ms) - started)) ms after the main window, before this run's checks ended"

# The red row tells why: hovering it brings up a tooltip.
read -r rx ry <<<"$(first_pixel "$E2E_OUT/run2.png" $RED)"
[ -n "$rx" ] || fail "no red cell to hover"
before=$(visible_windows | wc -l)
xdotool mousemove --window "$HEALTH_WID" $((rx + 4)) $((ry + 4))
wait_for 10 "the failed row's tooltip" more_windows_than "$before"
shot 3-reason-tooltip
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 15
