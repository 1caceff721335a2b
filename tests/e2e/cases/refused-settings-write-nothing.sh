# A refused OK in the settings: the SEO interval changed 10 -> 20 and the watch address
# "bad url" added.  OK shows the refusal and the dialog stays; the settings file is as it
# was and nothing restarted (no new server-monitor pass).  Cancel then leaves it so.
E2E_CONFIG="AutoPingAndPrompt=1 PingDelay=10 PingAddress=127.0.0.1 AutoSeoDelay=10"
start_norvex
wait_for 30 "the first pass's run" ping_runs_at_least 1
activate "$MAIN_WID"
# shellcheck disable=SC2086
click "$MAIN_WID" $SETTINGS_BUTTON
wait_for 20 "settings dialog" settings_dialog_shown
dlg=$(settings_dialog)

settings_tab 2
click "$dlg" 306 203
xdotool key ctrl+a type --delay 20 "20"
settings_tab 5
click "$dlg" 407 237 # 添加网站: a new row, its address being edited
sleep 0.5
xdotool type --delay 20 "bad url"
xdotool key Return
shot 1-filled-in
press_settings_ok
wait_for 10 "the refusal" settings_message_shown
shot 2-refused
[ "$(ini_value AutoSeoDelay)" = 10 ] ||
    fail "the refused OK wrote AutoSeoDelay=$(ini_value AutoSeoDelay)"
grep -q "bad url" "$E2E_WORK/norvex.ini" && fail "the refused OK wrote the watch address"
activate "$(settings_message)"
xdotool key Return
wait_for 10 "the refusal closed" settings_message_gone
settings_dialog_shown || fail "the dialog closed on a refused OK"

# A restart would start a server-monitor pass at once (its run takes about 4 s).
runs=$(ping_runs)
sleep 8
[ "$(ping_runs)" = "$runs" ] || fail "a pass started after the refused OK"
dlg=$(settings_dialog)
# shellcheck disable=SC2086
click "$dlg" $SETTINGS_CANCEL
wait_for 10 "settings dialog closed" settings_dialog_gone
[ "$(ini_value AutoSeoDelay)" = 10 ] || fail "cancel left AutoSeoDelay=$(ini_value AutoSeoDelay)"
