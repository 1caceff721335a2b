# A first start with the server monitor on: the first-run prompt, the settings dialog
# confirmed, then the main window.  One server-monitor pass runs, not two side by side:
# each server is recorded once per time, every echo answered in loopback time.  Then
# three quick OKs in the settings while a pass runs: the running pass gives way and one
# new pass follows, again with sane loopback times.
servers=127.0.0.1,::1
ip -6 addr show dev lo 2>/dev/null | grep -q '::1' || servers=127.0.0.1,127.0.0.1
E2E_CONFIG="IsNew=1 AutoPingAndPrompt=1 PingDelay=10 PingAddress=$servers"
launch_norvex
log "server monitor on $servers"

# The first-run prompt (a box with the main window's title) before the main window.
prompt() { for w in $(main_windows); do viewable "$w" && echo "$w" && return 0; done; }
prompt_shown() { [ -n "$(prompt)" ]; }
wait_for 60 "first-run prompt" prompt_shown
prompt=$(prompt)
shot 1-first-run-prompt
activate "$prompt"
xdotool key Return
wait_for 20 "settings dialog" settings_dialog_shown
shot 2-first-run-settings
press_settings_ok
wait_for 20 "settings dialog closed" settings_dialog_gone
wait_for 30 "main window" main_window_shown
MAIN_WID=$(main_windows | head -n 1)

# The pass of the first run: both servers, then ten seconds for a second pass that
# started with it to record its runs too.
wait_for 60 "both servers recorded" ping_runs_at_least 2
sleep 11
pings_sane
runs=$(ping_runs)
[ "$runs" = 2 ] || fail "$runs runs recorded for one pass over two servers"

# Three quick OKs while a pass runs: open the settings with the button, confirm at once.
activate "$MAIN_WID"
# shellcheck disable=SC2086
click "$MAIN_WID" $SETTINGS_BUTTON
wait_for 20 "settings dialog" settings_dialog_shown
press_settings_ok
wait_for 20 "settings dialog closed" settings_dialog_gone
wait_for 30 "a new pass's first run" ping_runs_at_least 3
for round in 1 2 3; do
    # shellcheck disable=SC2086
    click "$MAIN_WID" $SETTINGS_BUTTON
    wait_for 20 "settings dialog ($round)" settings_dialog_shown
    press_settings_ok
    wait_for 20 "settings dialog closed ($round)" settings_dialog_gone
done
last_ok=$(date +%s)
shot 3-after-three-oks
# The pass started by the last OK records both servers; passes started with it would
# have recorded theirs by then too.
last_host=${servers##*,}
new_runs() {
    [ "$(history_sql "SELECT count(*) FROM ping WHERE host = '$last_host' AND t >= $last_ok")" \
        -ge 1 ] 2>/dev/null
}
wait_for 60 "the new pass's runs" new_runs
sleep 11
pings_sane
