# The server monitor over two loopback servers that answer every echo: through a whole
# pass (each server's four echoes and the ten seconds after it) no alert box appears,
# and the history holds one full run per server in loopback time.
servers=127.0.0.1,::1
ip -6 addr show dev lo 2>/dev/null | grep -q '::1' || servers=127.0.0.1,127.0.0.1
E2E_CONFIG="AutoPingAndPrompt=1 PingDelay=10 PingAddress=$servers"
start_tray
start_norvex
log "server monitor on $servers"

# The pass has ended 10 s after its second run was recorded.
deadline=$(($(now_ms) + 60000))
recorded=""
while :; do
    box=$(alert_boxes | head -n 1)
    if [ -n "$box" ]; then
        shot alert
        fail "an alert box for servers that answered every echo: $(xdotool getwindowname "$box")"
    fi
    [ -z "$recorded" ] && ping_runs_at_least 2 && recorded=$(now_ms) && log "both runs recorded"
    [ -n "$recorded" ] && [ $(($(now_ms) - recorded)) -gt 11000 ] && break
    [ "$(now_ms)" -lt "$deadline" ] || fail "the pass did not record both runs within 60 s"
    norvex_alive || fail "the program ended"
    sleep 0.2
done
shot 1-pass-done
pings_sane
