# With a tray: the minimise button and a double-click on the tray icon hide the main
# window; the program, its tray icon and its float window stay; the icon brings the
# same window back where it was; Escape hides it to the tray as well (a tray program
# keeps its monitors); the close button then ends the program with status 0.
start_tray
start_norvex
wait_for 20 "tray icon" tray_icon_present
float=$(windows_named TAVO | head -n 1)
[ -n "$float" ] && viewable "$float" || fail "no float window"
home=$(position "$MAIN_WID")
shot 1-started

# shellcheck disable=SC2086
click "$MAIN_WID" $MINIMISE_BUTTON
wait_for 10 "main window hidden by the minimise button" unmapped "$MAIN_WID"
shot 2-minimised
norvex_alive || fail "the program ended on minimise"
tray_icon_present || fail "the tray icon went away on minimise"
viewable "$float" || fail "the float window went away on minimise"

for round in 1 2; do
    read -r ix iy <<<"$(tray_icon)"
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 120 1
    wait_for 10 "main window shown by the tray icon (round $round)" viewable "$MAIN_WID"
    [ "$(position "$MAIN_WID")" = "$home" ] || fail "shown at $(position "$MAIN_WID"), not $home"
    [ "$(main_windows | wc -l)" -le 1 ] || fail "more than one main window"
    read -r ix iy <<<"$(tray_icon)"
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 120 1
    wait_for 10 "main window hidden by the tray icon (round $round)" unmapped "$MAIN_WID"
    tray_icon_present || fail "the tray icon went away"
    viewable "$float" || fail "the float window went away"
done

read -r ix iy <<<"$(tray_icon)"
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 120 1
wait_for 10 "main window shown again" viewable "$MAIN_WID"
shot 3-shown-again
activate "$MAIN_WID"
xdotool key Escape
wait_for 10 "main window hidden by Escape" unmapped "$MAIN_WID"
norvex_alive || fail "the program ended on Escape"
tray_icon_present || fail "the tray icon went away on Escape"
read -r ix iy <<<"$(tray_icon)"
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 120 1
wait_for 10 "main window shown after Escape" viewable "$MAIN_WID"
# shellcheck disable=SC2086
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 10
