# Helpers of the end-to-end desktop cases (sourced by session.sh).  Every wait polls a
# condition with a bound; none sleeps a fixed time in the hope that something happened.
# Coordinates inside the main window are its documented layout (client 637 x 469).

E2E_TITLE="Kestrix1.0 BETA4"
E2E_PIDS=()
NORVEX_PID=""
MAIN_WID=""

now_ms() { echo $(($(date +%s%N) / 1000000)); }
E2E_T0=$(now_ms)
log() { printf '[%6d ms] %s\n' $(($(now_ms) - E2E_T0)) "$*"; }

# Saves a picture of the whole screen when ImageMagick is there (to look at, not to
# compare).
shot() {
    command -v import >/dev/null || return 0
    import -window root "$E2E_OUT/$1.png" 2>/dev/null && log "screenshot $E2E_OUT/$1.png"
}

fail() {
    log "FAIL: $*"
    shot failure
    if [ -s "$E2E_OUT/norvex.log" ]; then
        echo "--- last lines of the program's output:"
        tail -n 30 "$E2E_OUT/norvex.log"
    fi
    if [ -s "$E2E_OUT/openbox.log" ]; then
        echo "--- the window manager's output:"
        tail -n 10 "$E2E_OUT/openbox.log"
    fi
    if [ -s "$E2E_WORK/requests.log" ]; then
        echo "--- last requests the loopback servers saw:"
        tail -n 10 "$E2E_WORK/requests.log"
    fi
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 100 ms until it succeeds.
# While the program under test should run, its death ends the wait at once.
wait_for() {
    local limit=$1 what=$2
    shift 2
    local deadline=$(($(now_ms) + limit * 1000))
    until "$@"; do
        if [ -n "$NORVEX_PID" ] && ! norvex_alive; then
            norvex_reap
            fail "the program ended (status $NORVEX_RC) while waiting for: $what"
        fi
        [ "$(now_ms)" -lt "$deadline" ] || fail "no $what within $limit s"
        sleep 0.1
    done
    log "ok: $what"
}

# Starts a background command, remembered for the clean-up.
spawn() {
    "$@" &
    E2E_PIDS+=($!)
}

e2e_cleanup() {
    local pid
    [ -n "$NORVEX_PID" ] && kill "$NORVEX_PID" 2>/dev/null
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$E2E_WORK"
}

e2e_start_servers() {
    spawn "$E2E_SERVERS" "$E2E_WORK"
    wait_for 10 "loopback servers" test -s "$E2E_WORK/ports"
    HTTP_PORT=$(awk '$1 == "http" {print $2}' "$E2E_WORK/ports")
    WHOIS_PORT=$(awk '$1 == "whois" {print $2}' "$E2E_WORK/ports")
    WEBMASTER_PORT=$(awk '$1 == "webmaster" {print $2}' "$E2E_WORK/ports")
}

# requested PATTERN: the loopback servers have seen a request matching PATTERN.
requested() { grep -q -- "$1" "$E2E_WORK/requests.log" 2>/dev/null; }

wm_running() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ {print $NF}')
    [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q Openbox
}

e2e_start_wm() {
    spawn openbox --sm-disable >"$E2E_OUT/openbox.log" 2>&1
    wait_for 20 "window manager" wm_running
}

# The tray host's selection owner is its hidden window at -100,-100; the panel maps
# once its tray is set up.
tray_ready() {
    xwininfo -root -children 2>/dev/null | grep -q '"trayer": ().*+-100+-100' &&
        [ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]
}

start_tray() {
    spawn trayer --edge bottom --align right --widthtype pixel --width 120 \
        --heighttype pixel --height 24 --SetDockType true --transparent false \
        >"$E2E_OUT/trayer.log" 2>&1
    wait_for 20 "tray host" tray_ready
}

# norvex_ini EXTRA: the settings file; EXTRA is appended as it is (CRLF lines).  The
# KEY=VALUE words of E2E_CONFIG come first in section CONFIG, so they win over the
# defaults here.
E2E_CONFIG=""
norvex_ini() {
    printf '[CONFIG]\r\n'
    # shellcheck disable=SC2086
    [ -z "$E2E_CONFIG" ] || printf '%s\r\n' $E2E_CONFIG
    printf 'Version=1.05\r\nIsNew=0\r\nAutoPrompt=0\r\nAutoUpdate=0\r\nAutoSeo=0\r\n'
    printf 'AutoPingAndPrompt=0\r\n[TAVO]\r\nAutoBind=1\r\nWebID=1\r\n%s' "${1:-}"
}

norvex_endpoints() {
    local key g
    echo "[endpoints]"
    for key in seo.baidu seo.google seo.yahoo seo.yahoo.explorer seo.sogou seo.soso seo.yodao \
        seo.live alexa.data alexa.details trends stats.api maker.help maker.link; do
        echo "$key=http://127.0.0.1:1"
    done
    # Today's statistics services, at their loopback stand-ins.
    for key in tranco crux plausible umami matomo tongji; do
        echo "$key=http://127.0.0.1:$HTTP_PORT"
    done
    echo "tranco.list=http://127.0.0.1:$HTTP_PORT/top-1m.csv.zip"
    # The webmaster services, at their loopback stand-ins.
    for key in bing.webmaster google.searchconsole google.oauth google.consent \
        yandex.webmaster indexnow; do
        echo "$key=http://127.0.0.1:$WEBMASTER_PORT"
    done
    # The web page panel's pages, from the loopback HTTP server.
    echo "update=http://127.0.0.1:$HTTP_PORT"
    echo "maker.pages=http://127.0.0.1:$HTTP_PORT"
    # Every whois server group at the loopback whois server, which never answers.
    echo "whois.port=$WHOIS_PORT"
    for g in $(seq 1 200); do echo "whois.g$g=127.0.0.1"; done
}

# Running, and not a zombie waiting to be reaped.
norvex_alive() {
    [ -n "$NORVEX_PID" ] && kill -0 "$NORVEX_PID" 2>/dev/null &&
        ! grep -q '^[0-9]* (.*) Z' "/proc/$NORVEX_PID/stat" 2>/dev/null
}

# Once the program has ended: its exit status into NORVEX_RC (call it in this shell,
# not in a command substitution, which cannot wait for this shell's child).
NORVEX_RC=""
norvex_reap() {
    [ -z "$NORVEX_RC" ] || return 0
    NORVEX_RC=0
    wait "$NORVEX_PID" 2>/dev/null || NORVEX_RC=$?
}

# wait_exit SECONDS: waits for the program to end and checks its status was 0.
wait_exit() {
    local deadline=$(($(now_ms) + $1 * 1000))
    while norvex_alive; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "the program did not end within $1 s"
        sleep 0.1
    done
    norvex_reap
    [ "$NORVEX_RC" = 0 ] || fail "the program ended with status $NORVEX_RC"
    log "ok: the program ended with status 0"
    NORVEX_PID=""
}

# launch_norvex [INI_EXTRA]: starts the program with its settings file.
launch_norvex() {
    norvex_ini "${1:-}" >"$E2E_WORK/norvex.ini"
    # E2E_ENDPOINTS_SED: a sed script a case may set to point one service elsewhere.
    norvex_endpoints | sed -e "${E2E_ENDPOINTS_SED:-}" >"$E2E_WORK/endpoints.ini"
    NORVEX_INI=$E2E_WORK/norvex.ini NORVEX_ENDPOINTS=$E2E_WORK/endpoints.ini \
        "$E2E_PROGRAM" >"$E2E_OUT/norvex.log" 2>&1 &
    NORVEX_PID=$!
}

# start_norvex [INI_EXTRA]: starts the program and waits for its main window.
start_norvex() {
    launch_norvex "${1:-}"
    wait_for 60 "main window" main_window_shown
    MAIN_WID=$(main_windows | head -n 1)
    log "main window $MAIN_WID at $(position "$MAIN_WID")"
}

# Windows of the program under test named NAME (decimal ids).
windows_named() { xdotool search --all --pid "$NORVEX_PID" --name "^$1\$" 2>/dev/null; }
main_windows() { windows_named "$E2E_TITLE"; }
main_window_shown() {
    local w
    for w in $(main_windows); do viewable "$w" && return 0; done
    return 1
}

window_exists() { xwininfo -id "$1" >/dev/null 2>&1; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }

# position WID: "X,Y" of the window's top-left corner on the screen.
position() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X,$Y"
}
at_position() { [ "$(position "$1")" = "$2" ]; }

# click WID X Y [REPEAT]: a real click (the pointer moves there) inside a window.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 120 1
}

# The tray icon: the program's window inside the tray host's panel.  Prints the
# icon's centre on the screen.
tray_icon() {
    local panel line
    panel=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1)
    [ -n "$panel" ] || return 1
    line=$(xwininfo -id "$panel" -tree 2>/dev/null | grep '("norvex" "norvex")' | head -n 1)
    [ -n "$line" ] || return 1
    # "... 22x22+0+0  +1001+745": size, then the absolute position.
    awk '{ split($(NF-1), s, /[x+]/); split($NF, a, "+");
           print a[2] + int(s[1] / 2), a[3] + int(s[2] / 2) }' <<<"$line"
}
tray_icon_present() { [ -n "$(tray_icon)" ]; }

# activate WID: asks the window manager to activate the window and waits until it is
# the active one (keys typed then go to it).
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() {
    xdotool windowactivate "$1" 2>/dev/null
    wait_for 10 "window $1 active" is_active "$1"
}

# Main window controls (window coordinates).
MINIMISE_BUTTON="601 15"
CLOSE_BUTTON="620 15"
# Sidebar: 170 px wide at (3,97), 337 px high, folder headers 30 px, items 20 px.
sidebar_header() { # FOLDER OPEN_FOLDER
    local y
    if [ "$1" -le "$2" ]; then y=$((97 + $1 * 30 + 14)); else y=$((97 + 337 - (3 - $1) * 30 + 15)); fi
    click "$MAIN_WID" 88 "$y"
}
sidebar_item() { click "$MAIN_WID" 88 $((97 + ($1 + 1) * 30 + 12 + $2 * 20)); }

# The program's history (a settings file of its own gives it a history of its own).
history_sql() { sqlite3 -cmd ".timeout 5000" "$E2E_WORK/history.db" "$1" 2>/dev/null; }
# Server-monitor runs recorded so far.
ping_runs() { history_sql "SELECT count(*) FROM ping WHERE source = 'server-monitor'"; }
ping_runs_at_least() { [ "$(ping_runs)" -ge "$1" ] 2>/dev/null; }
# One pass at a time, with loopback answers in loopback time: no host recorded twice at
# one time, every run answered in full, no round trip of 50 ms or more.
pings_sane() {
    local doubled slow
    doubled=$(history_sql "SELECT count(*) FROM (SELECT 1 FROM ping GROUP BY host, t
                                                 HAVING count(*) > 1)")
    slow=$(history_sql "SELECT group_concat(host || ' ' || received || '/' || sent || ' '
                                            || rtt_max || ' ms', '; ')
                        FROM ping WHERE received < sent OR rtt_max >= 50")
    log "history: $(history_sql "SELECT group_concat(t || ' ' || host || ' ' || rtt_max, ', ')
                                 FROM ping")"
    [ "$doubled" = 0 ] || fail "$doubled host(s) recorded twice at one time"
    [ -z "$slow" ] || fail "loopback runs lost echoes or took long: $slow"
}

# The server alert box (a box with the main window's title that is not the main window).
alert_boxes() {
    local w
    for w in $(main_windows); do
        [ "$w" != "$MAIN_WID" ] && viewable "$w" && echo "$w"
    done
}

# The settings dialog and its message boxes.
SETTINGS_BUTTON="44 449"
settings_windows() { windows_named "Zorbel设置"; }
settings_dialog() { # the viewable settings window of the dialog's size (480 x 320)
    local w W H X Y WIDTH HEIGHT SCREEN WINDOW
    for w in $(settings_windows); do
        viewable "$w" || continue
        eval "$(xdotool getwindowgeometry --shell "$w")"
        [ "$WIDTH" = 480 ] && echo "$w" && return 0
    done
    return 1
}
settings_dialog_shown() { [ -n "$(settings_dialog)" ]; }
settings_dialog_gone() { [ -z "$(settings_dialog)" ]; }
# Presses the settings dialog's OK button (dialog coordinates).
SETTINGS_OK="368 272"
SETTINGS_CANCEL="437 272"
# The tabs: 全局设置, SEO设置, 服务器监测, TAVO绑定, then the added pages under their short
# captions 监控, 统计, 站长, 告警 (1 to 8), each as wide as its caption.
SETTINGS_TAB_X=(0 39 99 165 235 284 321 358 395)
settings_tab() { click "$(settings_dialog)" "${SETTINGS_TAB_X[$1]}" 68; }
press_settings_ok() {
    local dlg
    dlg=$(settings_dialog) || fail "no settings dialog"
    # shellcheck disable=SC2086
    click "$dlg" $SETTINGS_OK
}
# A message box of the settings dialog (its title, another size).
settings_message() {
    local w dlg
    dlg=$(settings_dialog)
    for w in $(settings_windows); do
        [ "$w" != "$dlg" ] && viewable "$w" && echo "$w" && return 0
    done
    return 1
}
settings_message_shown() { [ -n "$(settings_message)" ]; }
settings_message_gone() { [ -z "$(settings_message)" ]; }
# ini_value KEY: the value of KEY in the program's settings file (first match).
ini_value() { tr -d '\r' <"$E2E_WORK/norvex.ini" | awk -F= -v k="$1" '$1 == k {print $2; exit}'; }

# Visible windows of the program under test (decimal ids, one a line).
visible_windows() { xdotool search --all --onlyvisible --pid "$NORVEX_PID" 2>/dev/null | sort; }
# more_windows_than N: more of the program's windows are visible than N (a menu, a tooltip
# or a message box has appeared).
more_windows_than() { [ "$(visible_windows | wc -l)" -gt "$1" ]; }

# has_colour PNG HEX: the picture holds at least one pixel of colour #HEX (upper case).
# grep reads to the end: one that stopped at the first match would end convert with
# SIGPIPE, which pipefail turns into a failure.
has_colour() { convert "$1" -alpha off -unique-colors txt:- 2>/dev/null | grep "#$2" >/dev/null; }
# first_pixel PNG HEX: "X Y" of the first pixel of colour #HEX.
first_pixel() {
    convert "$1" -alpha off txt:- 2>/dev/null |
        awk -v c="#$2" 'index($0, c) && !found { split($1, p, /[,:]/); print p[1], p[2]; found = 1 }'
}
# grab WID PNG [BOX]: the window's pixels (or a box "X Y W H" of it) into $E2E_OUT/PNG.
grab() {
    local x y w h
    if [ -n "${3:-}" ]; then
        read -r x y w h <<<"$3"
        import -window "$1" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_OUT/$2"
    else
        import -window "$1" "$E2E_OUT/$2"
    fi
}
# same_picture A B: no pixel of the two pictures in $E2E_OUT differs.
same_picture() { [ "$(compare -metric AE "$E2E_OUT/$1" "$E2E_OUT/$2" null: 2>&1)" = 0 ]; }
