#!/usr/bin/env bash
# End-to-end scenarios of the install, run under Wine by CTest.
#
# Usage: install_scenarios.sh SCENARIO SETUP_EXE PROBE_EXE STUB_ZEB_EXE PAYLOAD_ZIP WORK_DIR
#   SCENARIO: good-run | no-programmes | temp-unwritable | repaint | buttons
#
# Every scenario has a Wine prefix and a home of its own (a copy of the prefix the test
# runner made, or a new one), with the user's folders made real folders inside the prefix
# so that nothing lands in anybody's home, and a virtual display of its own, so that no
# other window covers the installer's (a cover and uncover is a paint, and a paint runs
# the install again). The probe program looks at the window from inside the prefix; the
# files are checked from here, in the prefix's drive_c.
#
# Exit status: 0 passed, 1 failed, 77 skipped (no display or no Wine).
set -uo pipefail

scenario=$1 setup_exe=$2 probe_exe=$3 stub_zeb=$4 payload_zip=$5 work_root=$6
skip=77

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY"; exit $skip; }
command -v wine >/dev/null 2>&1 || { echo "SKIP: no wine"; exit $skip; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: no python3"; exit $skip; }

template=${WINEPREFIX:-}
work="$work_root/$scenario"
failures=0
xvfb_pid=
setup_pids=()

log() { echo "[$scenario] $*"; }
fail() {
    echo "[$scenario] FAILED: $*"
    failures=$((failures + 1))
}
expect_eq() { # what, expected, actual
    if [ "$2" == "$3" ]; then log "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}

cleanup() {
    local pid
    for pid in "${setup_pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
    [ -d "${WINEPREFIX:-/nonexistent}" ] && wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1
    # Keep the logs and pictures; the prefix is big.
    rm -rf "$work/prefix"
}
trap cleanup EXIT

# ---- Environment ---------------------------------------------------------------------------

start_display() {
    command -v Xvfb >/dev/null 2>&1 || return 0 # share the given display
    # Xvfb picks a free display number itself and writes it when it is ready: no race
    # with the other scenarios that start at the same moment.
    local number_file="$work_root/$scenario.display"
    mkdir -p "$work_root"
    : >"$number_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$number_file" ]; then
            export DISPLAY=":$(tr -dc '0-9' <"$number_file")"
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$xvfb_pid" >/dev/null 2>&1
    xvfb_pid=
    return 0
}

make_prefix() {
    rm -rf "$work"
    mkdir -p "$work/home/Desktop" "$work/bin"
    export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -n "$template" ] && [ -f "$template/system.reg" ]; then
        cp -a "$template" "$WINEPREFIX" || return 1
    else
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    local link
    # The runner's prefix may have run the installer already: start from before it.
    rm -rf "$WINEPREFIX/drive_c/Program Files/ZEB" "$WINEPREFIX/drive_c/zeb-ran.txt"
    find "$WINEPREFIX/drive_c/users" \( -iname Zip.dat -o -iname programmes -o -iname ZEB.lnk \) -prune \
        -exec rm -rf {} + 2>/dev/null
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then
            rm "$link" && mkdir "$link"
        fi
    done
    user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
    desktop="$user_dir/Desktop"
    start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu"
    program_files="$WINEPREFIX/drive_c/Program Files"
    quiz="$program_files/ZEB/Le vandolier"
    [ -d "$desktop" ] && [ -d "$start_menu" ] && [ -d "$program_files" ]
}

probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
value() { sed -n "s/^$1=//p" <<<"$2" | head -1; }

start_setup() {
    wine "$setup_exe" >"$work/setup.log" 2>&1 &
    setup_pids+=($!)
}

# The state when the install has finished (or an error box shows), checked.
expect_finished_window() {
    local state
    state=$(probe wait-finished 90)
    echo "$state" >"$work/state-finished.txt"
    expect_eq "window found" yes "$(value window "$state")"
    expect_eq "progress" 100 "$(value progress "$state")"
    expect_eq "status" "Installation terminée." "$(value status "$state")"
    expect_eq "error boxes" 0 "$(value errors "$state")"
    expect_eq "buttons" "LANCER:enabled QUITTER:enabled SITE WEB:enabled Ecrire à l'auteur:enabled" \
        "$(sed -n 's/^button=//p' <<<"$state" | paste -sd' ')"
    finished_state=$state
}

# The 23 files of the payload, byte for byte and with their time stamps.
expect_payload_installed() {
    local report
    report=$(python3 - "$payload_zip" "$quiz" <<'EOF'
import os, sys, time, zipfile
archive, folder = sys.argv[1], sys.argv[2]
problems = []
with zipfile.ZipFile(archive) as z:
    infos = z.infolist()
    for info in infos:
        path = os.path.join(folder, info.filename)
        if not os.path.isfile(path):
            problems.append("missing " + info.filename)
            continue
        with open(path, "rb") as f:
            if f.read() != z.read(info):
                problems.append("content of " + info.filename)
        stamp = time.mktime(info.date_time + (0, 0, -1))
        if int(os.stat(path).st_mtime) != int(stamp):
            problems.append("time of %s: %s instead of %s" % (info.filename,
                time.ctime(os.stat(path).st_mtime), time.ctime(stamp)))
extra = sorted(set(os.listdir(folder)) - {i.filename for i in infos}) if os.path.isdir(folder) else []
problems += ["unexpected " + name for name in extra]
print("%d entries; %s" % (len(infos), "; ".join(problems) if problems else "all identical"))
EOF
)
    expect_eq "installed files" "23 entries; all identical" "$report"
}

expect_no_temporary_archive() {
    expect_eq "Zip.dat left" "" "$(find "$WINEPREFIX/drive_c" -iname Zip.dat | head -1)"
}

expect_link() { # unix path of the shortcut
    if [ ! -f "$1" ]; then
        fail "no shortcut $1"
        return
    fi
    local windows_path link
    windows_path=$(winepath -w "$1" 2>/dev/null | tr -d '\r')
    link=$(probe link "$windows_path")
    expect_eq "target of ${1#"$WINEPREFIX"/}" 'C:\program files\zeb\zeb.exe' "$(value target "$link")"
    expect_eq "working folder of ${1#"$WINEPREFIX"/}" 'C:\program files\zeb\' "$(value folder "$link")"
}

wait_gone() { # the installer ends within the time given
    if probe gone "$1" >/dev/null; then log "ok: the installer ended"; else fail "the installer did not end"; fi
    local pid
    for pid in "${setup_pids[@]}"; do wait "$pid" 2>/dev/null; done
    setup_pids=()
}

screenshot() {
    command -v import >/dev/null 2>&1 || { log "no screenshot (ImageMagick's import missing)"; return; }
    if import -window root "$1" 2>/dev/null; then log "screenshot: $1"; else fail "screenshot"; fi
}

# ---- Scenarios ---------------------------------------------------------------------------------

scenario_good_run() {
    mkdir -p "$start_menu/programmes" "$program_files/ZEB"
    start_setup
    expect_finished_window
    screenshot "$work_root/install-finished.png"
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$desktop/ZEB.lnk"
    expect_link "$start_menu/programmes/ZEB/ZEB.lnk"
    probe click QUITTER >/dev/null
    wait_gone 20
}

scenario_no_programmes() {
    start_setup
    expect_finished_window
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$desktop/ZEB.lnk"
    expect_eq "Start menu left alone" "" "$(find "$start_menu" -iname programmes -o -iname ZEB.lnk | head -1)"
}

scenario_temp_unwritable() {
    # A folder in the way of the temporary archive.
    local temp
    temp=$(find "$user_dir" -maxdepth 3 -type d -name Temp | head -1)
    mkdir -p "$temp/Zip.dat"
    mkdir -p "$start_menu/programmes"
    start_setup
    local state
    state=$(probe wait-finished 60)
    sleep 2 # time for a second box, if the sequence ran again
    state=$(probe state)
    echo "$state" >"$work/state-error.txt"
    expect_eq "error boxes" 1 "$(value errors "$state")"
    expect_eq "error text" "Accès au fichier refusé" "$(value error "$state")"
    expect_eq "progress" 0 "$(value progress "$state")"
    expect_eq "status" "Installation en cours..." "$(value status "$state")"
    expect_eq "buttons" "LANCER:disabled QUITTER:disabled SITE WEB:disabled Ecrire à l'auteur:disabled" \
        "$(sed -n 's/^button=//p' <<<"$state" | paste -sd' ')"
    expect_eq "nothing extracted" "" "$(find "$quiz" -type f 2>/dev/null | head -1)"
    expect_eq "no shortcut" "" "$(find "$desktop" "$start_menu" -iname ZEB.lnk | head -1)"
}

scenario_repaint() {
    mkdir -p "$start_menu/programmes"
    start_setup
    expect_finished_window
    expect_eq "ticks after the first run" 1 "$(value ticks "$finished_state")"
    sleep 3 # the logo animates meanwhile; nothing may re-arm the timer
    expect_eq "ticks three seconds later" 1 "$(value ticks "$(probe state)")"

    # A second run redoes everything: take away what it must bring back.
    rm -f "$quiz/question.txt" "$desktop/ZEB.lnk"
    local watch
    watch=$(probe repaint-watch 30)
    echo "$watch" >"$work/repaint.txt"
    expect_eq "ticks after the repaint" 2 "$(value ticks "$watch")"
    local delay
    delay=$(value delay_ms "$watch")
    if [ -n "$delay" ] && [ "$delay" -ge 900 ]; then
        log "ok: the tick came one interval after the repaint (${delay} ms)"
    else
        fail "the tick came ${delay:-never} ms after the repaint, not one interval later"
    fi
    expect_finished_window
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$desktop/ZEB.lnk"
    expect_link "$start_menu/programmes/ZEB/ZEB.lnk"
    sleep 3
    expect_eq "ticks three seconds after the second run" 2 "$(value ticks "$(probe state)")"
}

scenario_buttons() {
    mkdir -p "$start_menu/programmes" "$program_files/ZEB"
    cp "$stub_zeb" "$program_files/ZEB/ZEB.EXE"
    local opened="$work/opened.log"
    local name
    for name in vandolier-browser vandolier-mailer; do
        printf '#!/bin/sh\nprintf "%%s %%s\\n" "%s" "$*" >>"%s"\n' "$name" "$opened" >"$work/bin/$name"
        chmod +x "$work/bin/$name"
    done
    export PATH="$work/bin:$PATH"
    wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d vandolier-browser /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineBrowser' /v Mailers /d vandolier-mailer /f >/dev/null 2>&1

    log "LANCER"
    start_setup
    expect_finished_window
    probe click LANCER >/dev/null
    wait_gone 20
    local record="$WINEPREFIX/drive_c/zeb-ran.txt"
    for _ in $(seq 100); do [ -s "$record" ] && break; sleep 0.1; done
    expect_eq "ZEB.EXE ran" ran "$(head -1 "$record" 2>/dev/null | tr -d '\r')"
    expect_eq "ZEB.EXE's folder" 'c:\program files\zeb' \
        "$(sed -n 's/^folder=//p' "$record" 2>/dev/null | tr -d '\r' | tr 'A-Z' 'a-z')"

    local button expected
    for button in "SITE WEB" "Ecrire à l'auteur"; do
        log "$button"
        rm -f "$opened"
        start_setup
        expect_finished_window
        probe click "$button" >/dev/null
        wait_gone 20
        for _ in $(seq 150); do [ -s "$opened" ] && break; sleep 0.1; done
        if [ "$button" == "SITE WEB" ]; then
            expected="vandolier-browser http://www.vandolier.example.org"
        else
            expected="vandolier-mailer mailto:auteur.quiz@example.com"
        fi
        # Wine's browser bridge writes a web address in its canonical form, with a "/"
        # for the empty path; the installer handed it over without.
        expect_eq "address handed to the shell by $button" "$expected" "$(sed 's|\(//[^/]*\)/$|\1|' "$opened" 2>/dev/null)"
    done

    log "QUITTER"
    rm -f "$opened" "$record"
    start_setup
    expect_finished_window
    probe click QUITTER >/dev/null
    wait_gone 20
    sleep 1
    expect_eq "QUITTER opened nothing" "" "$(cat "$opened" "$record" 2>/dev/null)"
}

# ---- Run ------------------------------------------------------------------------------------------

start_display
log "display $DISPLAY"
if ! make_prefix; then
    fail "cannot prepare the Wine prefix"
    exit 1
fi
case "$scenario" in
    good-run) scenario_good_run ;;
    no-programmes) scenario_no_programmes ;;
    temp-unwritable) scenario_temp_unwritable ;;
    repaint) scenario_repaint ;;
    buttons) scenario_buttons ;;
    *)
        echo "unknown scenario $scenario"
        exit 2
        ;;
esac
if [ "$failures" -ne 0 ]; then
    log "$failures check(s) failed; logs in $work"
    exit 1
fi
log "passed"
exit 0
