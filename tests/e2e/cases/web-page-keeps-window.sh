# Opening a web page panel for the first time loads the web engine; the main window
# stays the same X window at the same place.  A link in the page goes to the desktop's
# browser (here a stand-in that notes the address), not into the panel.
mkdir -p "$E2E_WORK/bin"
printf '#!/bin/sh\necho "$*" >>"%s/opened"\n' "$E2E_WORK" >"$E2E_WORK/bin/xdg-open"
chmod +x "$E2E_WORK/bin/xdg-open"
export PATH=$E2E_WORK/bin:$PATH
start_norvex
xdotool windowmove "$MAIN_WID" 100 100
wait_for 10 "main window moved to 100,100" at_position "$MAIN_WID" 100,100
shot 1-moved

# "站长推荐" folder, then its third item: the maker's page from the loopback server.
sidebar_header 1 0
sidebar_item 1 2
same_window() {
    local pos
    pos=$(position "$MAIN_WID" 2>/dev/null)
    { [ -n "$pos" ] && window_exists "$MAIN_WID"; } ||
        fail "the main window $MAIN_WID was destroyed (now: $(main_windows | tr '\n' ' '))"
    # (A search can miss windows while others come and go: only more than one counts.)
    [ "$(main_windows | wc -l)" -le 1 ] || fail "a second main window: $(main_windows | tr '\n' ' ')"
    [ "$pos" = 100,100 ] || fail "the main window moved to $pos"
}
# The engine's view is a native child window of the main window, mapped once the page
# has arrived (the panel shows its loading page until then).
view_shown() {
    local child
    for child in $(xwininfo -id "$MAIN_WID" -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
        viewable "$child" && return 0
    done
    return 1
}
page_shown() {
    same_window
    requested "http /plus/toolnew.html" && requested "http /e2e-beacon.gif" && view_shown
}
# The engine starts its own processes and renders in software here: allow it time.
wait_for 90 "web page loaded by the engine" page_shown
# The page is on the screen and the window has not been re-created on the way.
wait_for 10 "main window viewable" viewable "$MAIN_WID"
same_window
shot 2-web-page
# The page's link, 40 px text under the heading.
click "$MAIN_WID" 215 268
opened() { grep -q "/other/z_code.htm" "$E2E_WORK/opened" 2>/dev/null; }
wait_for 20 "link handed to the browser" opened
requested "http /other/z_code.htm" && fail "the link was followed inside the panel"
same_window

# The program still ends cleanly with the engine loaded.
# shellcheck disable=SC2086
click "$MAIN_WID" $CLOSE_BUTTON
wait_exit 20
