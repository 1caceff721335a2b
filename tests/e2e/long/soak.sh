# A long run, outside the suite (tests/e2e/long/README.md): the server monitor on
# 127.0.0.1 and ::1 every minute, the SEO monitor on with every engine unreachable, and
# two watched sites, for SOAK_MINUTES (60 unless set).  Throughout, no modal box may
# appear; at the end no history row may be doubled and every loopback run must have
# answered in full under 50 ms.
minutes=${SOAK_MINUTES:-60}
servers=127.0.0.1,::1
ip -6 addr show dev lo 2>/dev/null | grep -q '::1' || servers=127.0.0.1,127.0.0.1
E2E_CONFIG="AutoPingAndPrompt=1 PingDelay=1 PingAddress=$servers AutoSeo=1 AutoSeoDelay=10"
WATCH=$(printf '[ADDRESS]\r\nurl_0=127.0.0.1\r\n[WATCH]\r\nEnabled=1\r\nSeoSites=0\r\nHttpMinutes=1\r\nCount=2\r\n')
WATCH+=$(printf '\r\n[WATCH_1]\r\nUrl=http://127.0.0.1:%s/hot.html\r\n' "$HTTP_PORT")
WATCH+=$(printf '\r\n[WATCH_2]\r\nUrl=http://127.0.0.1:%s/\r\n' "$HTTP_PORT")
start_tray
start_norvex "$WATCH"
log "soak for $minutes min: server monitor on $servers, SEO monitor, two watched sites"

# Modal boxes: a window of the program that the window manager was told is modal.
modal_boxes() {
    local w
    for w in $(visible_windows); do
        xprop -id "$w" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MODAL && echo "$w"
    done
}

end=$(($(now_ms) + minutes * 60000))
next_report=0
while [ "$(now_ms)" -lt "$end" ]; do
    norvex_alive || fail "the program ended"
    box=$(modal_boxes | head -n 1)
    if [ -n "$box" ]; then
        shot modal
        fail "a modal box: $(xdotool getwindowname "$box")"
    fi
    if [ "$(now_ms)" -ge "$next_report" ]; then
        log "runs: ping $(ping_runs), health $(history_sql 'SELECT count(*) FROM health'),"\
" seo $(history_sql 'SELECT count(*) FROM seo'); windows: $(visible_windows | wc -l)"
        next_report=$(($(now_ms) + 300000))
    fi
    sleep 2
done
shot soak-end
pings_sane
doubled=$(history_sql "SELECT count(*) FROM (SELECT 1 FROM health GROUP BY t, site, check_kind
                                             HAVING count(*) > 1)")
[ "$doubled" = 0 ] || fail "$doubled health check(s) recorded twice at one time"
doubled=$(history_sql "SELECT count(*) FROM (SELECT 1 FROM seo GROUP BY t, site, engine, kind
                                             HAVING count(*) > 1)")
[ "$doubled" = 0 ] || fail "$doubled SEO count(s) recorded twice at one time"
[ "$(ping_runs)" -ge "$minutes" ] || fail "only $(ping_runs) server-monitor runs in $minutes min"
log "ping runs $(ping_runs), slowest $(history_sql 'SELECT max(rtt_max) FROM ping') ms"
