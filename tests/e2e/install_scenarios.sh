#!/usr/bin/env bash
# End-to-end scenarios of the install, run under Wine by CTest.
#
# Usage: install_scenarios.sh SCENARIO SETUP_EXE PROBE_EXE STUB_ZEB_EXE PAYLOAD_ZIP WORK_DIR
#   SCENARIO: good-run | no-programmes | no-start-menu | temp-unwritable | read-only-files |
#             no-payload | damaged-payload | held-archive | two-installers |
#             two-installers-five-times | three-installers | greyed-click |
#             repaint | minimise-restore | buttons | read-only-file | user-lukasz |
#             user-wangwei | codepage-1250 | codepage-1251 | zeb-x86 | zeb-x86-own-link |
#             no-zeb | failure-reasons | silent | help | exit-statuses | uninstall |
#             uninstall-silent
#
# Every scenario has a Wine prefix and a home of its own (a copy of the prefix the test
# runner made, or a new one), with the user's folders made real folders inside the prefix
# so that nothing lands in anybody's home, and a virtual display of its own, so that no
# other window covers the installer's. The probe program looks at the window from inside
# the prefix, reading its texts as UTF-16; the files are checked from here, in the
# prefix's drive_c.
#
# ZEB (a stand-in that records how it was started) is in "C:\Program Files\ZEB" unless a
# scenario says otherwise. Wine runs every program with administrator rights, so the
# installer takes its elevated way throughout: the shortcuts go to the folders of every
# user (C:\ProgramData\...\Start Menu, C:\users\Public\Desktop), and LANCER, SITE WEB and
# the mail link are started by the desktop's shell (explorer.exe).
#
# Exit status: 0 passed, 1 failed, 77 skipped (no display or no Wine).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_retry.sh"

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
hold_pids=()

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
    for pid in "${setup_pids[@]}" "${hold_pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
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
    rm -rf "$WINEPREFIX/drive_c/Program Files/ZEB" "$WINEPREFIX/drive_c/Program Files (x86)/ZEB" \
        "$WINEPREFIX/drive_c/zeb-ran.txt"
    find "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/ProgramData" \
        \( -iname Zip.dat -o -iname programmes -o -iname ZEB.lnk -o -iname ZEB -type d \) -prune \
        -exec rm -rf {} + 2>/dev/null
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then
            rm "$link" && mkdir "$link"
        fi
    done
    user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
    desktop="$user_dir/Desktop"
    start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu"
    temp_dir="$user_dir/Temp"
    mkdir -p "$temp_dir"
    temp_before=$(ls -A "$temp_dir")
    # Where an elevated install puts its shortcuts: the folders of every user.
    common_desktop="$WINEPREFIX/drive_c/users/Public/Desktop"
    common_start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu"
    mkdir -p "$common_desktop" "$common_start_menu/Programs"
    program_files="$WINEPREFIX/drive_c/Program Files"
    program_files_x86="$WINEPREFIX/drive_c/Program Files (x86)"
    quiz="$program_files/ZEB/Le vandolier"
    put_zeb "$program_files"
    [ -d "$desktop" ] && [ -d "$start_menu" ] && [ -d "$program_files" ] && [ -d "$program_files_x86" ]
}

put_zeb() { # program folder (unix path): ZEB's stand-in in its ZEB folder
    mkdir -p "$1/ZEB" && cp "$stub_zeb" "$1/ZEB/ZEB.exe"
}

# The Windows form of a path in the prefix.
windows_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# A Unix locale of its own for the system's code page: Wine takes the ANSI code page
# from the locale (pl_PL: 1250, ru_RU: 1251).
use_locale() { # name, as pl_PL
    command -v localedef >/dev/null 2>&1 || { fail "no localedef to make $1.UTF-8"; return 1; }
    mkdir -p "$work/locale"
    localedef -i "$1" -f UTF-8 "$work/locale/$1.UTF-8" >/dev/null 2>&1 ||
        { fail "cannot make the locale $1.UTF-8"; return 1; }
    export LOCPATH="$work/locale" LANG="$1.UTF-8" LC_ALL="$1.UTF-8"
}

probe() { run_retried wine "$probe_exe" "$@" | tr -d '\r'; }
value() { sed -n "s/^$1=//p" <<<"$2" | head -1; }

start_setup() { # [PROGRAM]: setup.exe by default
    wine "${1:-$setup_exe}" >>"$work/setup.log" 2>&1 &
    setup_pids+=($!)
}

buttons_of() { sed -n 's/^button=//p' <<<"$1" | paste -sd' '; }
all_enabled="LANCER:enabled QUITTER:enabled SITE WEB:enabled Ecrire à l'auteur:enabled"
box_title="Le vandolier"

# The state when the install has finished (or an error box shows), checked.
expect_finished_window() {
    local state
    state=$(probe wait-finished 90)
    echo "$state" >"$work/state-finished.txt"
    expect_eq "window found" yes "$(value window "$state")"
    expect_eq "progress" 100 "$(value progress "$state")"
    expect_eq "status" "Installation terminée." "$(value status "$state")"
    expect_eq "error boxes" 0 "$(value errors "$state")"
    expect_eq "buttons" "$all_enabled" "$(buttons_of "$state")"
    finished_state=$state
}

# The window when the install has told a failure in its box: one box with that text,
# the status and the progress given, the four buttons alive.
expect_box() { # text, status, progress
    local state
    state=$(probe wait-box 90)
    echo "$state" >"$work/state-box.txt"
    expect_eq "window found" yes "$(value window "$state")"
    expect_eq "boxes" 1 "$(value errors "$state")"
    expect_eq "box text" "$1" "$(value error "$state")"
    expect_eq "box title" "$box_title" "$(value error_title "$state")"
    expect_eq "status" "$2" "$(value status "$state")"
    expect_eq "progress" "$3" "$(value progress "$state")"
    expect_eq "buttons" "$all_enabled" "$(buttons_of "$state")"
}

# OK on the box: the window stays as it was, with no box coming back, and QUITTER ends it.
close_box_and_quit() { # status, [screenshot of the window without its box]
    if probe close-box >/dev/null; then log "ok: the box closed"; else fail "the box did not close"; fi
    sleep 2 # time for another box, if anything ran again
    [ -n "${2:-}" ] && screenshot "$2"
    local state
    state=$(probe state)
    echo "$state" >"$work/state-after-box.txt"
    expect_eq "boxes after OK" 0 "$(value errors "$state")"
    expect_eq "status after OK" "$1" "$(value status "$state")"
    expect_eq "buttons after OK" "$all_enabled" "$(buttons_of "$state")"
    probe click QUITTER >/dev/null
    wait_gone 20
}

# The 23 files of the payload, byte for byte and with their time stamps.
expect_payload_installed() { # [quiz folder]
    local report
    report=$(python3 - "$payload_zip" "${1:-$quiz}" <<'EOF'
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
    expect_eq "temporary folder as before" "$temp_before" "$(ls -A "$temp_dir")"
}

# The payload's files that are missing or differ from the archive's, one name a line.
payload_differences() {
    python3 - "$payload_zip" "$quiz" <<'EOF'
import os, sys, zipfile
archive, folder = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        path = os.path.join(folder, info.filename)
        if not os.path.isfile(path) or open(path, "rb").read() != z.read(info):
            print(info.filename)
EOF
}

# A copy of setup.exe with its payload changed in place: "missing" renames the resource
# type "ZIP" (the payload is not found), "damaged" spoils the data of three entries,
# whose names it prints.
patched_setup() { # how, output
    python3 - "$setup_exe" "$payload_zip" "$1" "$2" <<'EOF'
import struct, sys, zipfile
program, payload, how, output = sys.argv[1:]
data = bytearray(open(program, "rb").read())
zip_bytes = open(payload, "rb").read()
if how == "missing":
    # A named resource type is stored as a counted UTF-16 string.
    name = struct.pack("<H", 3) + "ZIP".encode("utf-16-le")
    assert data.count(name) == 1, "resource type name not found once"
    at = data.find(name)
    data[at:at + len(name)] = struct.pack("<H", 3) + "ZIQ".encode("utf-16-le")
else:
    start = data.find(zip_bytes)
    assert start >= 0, "payload not found in the program"
    with zipfile.ZipFile(payload) as z:
        infos = z.infolist()
    for info in (infos[2], infos[9], infos[16]):
        name_length, extra_length = struct.unpack_from("<HH", zip_bytes, info.header_offset + 26)
        middle = info.header_offset + 30 + name_length + extra_length + info.compress_size // 2
        for i in range(8):
            data[start + middle + i] ^= 0xFF
        print(info.filename)
open(output, "wb").write(data)
EOF
}

lower() { tr 'A-Z' 'a-z'; }

expect_link() { # unix path of the shortcut, [ZEB's folder in Windows form, C:\Program Files\ZEB by default]
    if [ ! -f "$1" ]; then
        fail "no shortcut $1"
        return
    fi
    local folder=${2:-'C:\Program Files\ZEB'} link
    link=$(probe link "$(windows_path "$1")")
    expect_eq "target of ${1#"$WINEPREFIX"/}" "$(lower <<<"$folder\ZEB.exe")" "$(value target "$link" | lower)"
    expect_eq "working folder of ${1#"$WINEPREFIX"/}" "$(lower <<<"$folder\\")" "$(value folder "$link" | lower)"
}

# No shortcut in the user's own folders: an elevated install makes them for every user.
expect_no_user_link() {
    expect_eq "no shortcut in the user's own folders" "" "$(find "$desktop" "$start_menu" -iname ZEB.lnk | head -1)"
}

# A quiz file made unwritable by an older install: other content, read-only.
old_read_only() { # name
    mkdir -p "$quiz"
    echo "old" >"$quiz/$1"
    chmod a-w "$quiz/$1"
}

# Holds a file open as a program that shows it does (reading, sharing only reading),
# until the scenario ends; returns once it is held.
hold_file() { # unix path
    local out="$work/hold-$(basename "$1").txt"
    : >"$out"
    wine "$probe_exe" hold "$(windows_path "$1")" 600 >"$out" 2>/dev/null &
    hold_pids+=($!)
    for _ in $(seq 300); do grep -q held "$out" && return 0; sleep 0.1; done
    fail "the probe could not hold $1: $(cat "$out")"
    return 1
}

# The payload's entry names, in directory order.
payload_names() {
    python3 -c 'import sys, zipfile; print("\n".join(i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$payload_zip"
}

# Puts the payload's own bytes of one entry into the quiz folder.
payload_copy() { # name
    mkdir -p "$quiz"
    python3 -c 'import sys, zipfile; open(sys.argv[3], "wb").write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
        "$payload_zip" "$1" "$quiz/$1"
}

wait_gone() { # the installer ends within the time given
    local pid
    if probe gone "$1" >/dev/null; then
        log "ok: the installer ended"
    else
        fail "the installer did not end"
        for pid in "${setup_pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
    fi
    for pid in "${setup_pids[@]}"; do wait "$pid" 2>/dev/null; done
    setup_pids=()
}

screenshot() {
    command -v import >/dev/null 2>&1 || { log "no screenshot (ImageMagick's import missing)"; return; }
    if import -window root "$1" 2>/dev/null; then log "screenshot: $1"; else fail "screenshot"; fi
}

# What ZEB's stand-in recorded when it was started, once it has.
zeb_record() { # key
    local record="$WINEPREFIX/drive_c/zeb-ran.txt"
    for _ in $(seq 100); do [ -s "$record" ] && break; sleep 0.1; done
    sed -n "s/^$1=//p" "$record" 2>/dev/null | tr -d '\r'
}

# ---- Scenarios ---------------------------------------------------------------------------------

scenario_good_run() {
    # The Start menu of the French Windows of old: its programmes folder holds the group.
    mkdir -p "$common_start_menu/programmes"
    start_setup
    expect_finished_window
    screenshot "$work_root/install-finished.png"
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_link "$common_start_menu/programmes/ZEB/ZEB.lnk"
    expect_eq "no group under Programs" "" "$(ls -d "$common_start_menu/Programs/ZEB" 2>/dev/null)"
    expect_no_user_link
    probe click QUITTER >/dev/null
    wait_gone 20
}

scenario_no_programmes() {
    # Wine's Start menu is today's Windows': Programs, no programmes.
    start_setup
    expect_finished_window
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk"
    expect_eq "no programmes folder made" "" "$(find "$common_start_menu" "$start_menu" -iname programmes | head -1)"
    expect_no_user_link
}

scenario_no_start_menu() {
    rm -rf "$common_start_menu"
    start_setup
    expect_box "Le raccourci du menu Démarrer n'a pas pu être créé." "Installation incomplète." 100
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_eq "no Start menu made" "" "$(ls -d "$common_start_menu" 2>/dev/null)"
    close_box_and_quit "Installation incomplète."
}

scenario_temp_unwritable() {
    # The user's temporary folder is a file: nothing can be made in it.
    local temp_windows name
    temp_windows="$(windows_path "$temp_dir")\\blocked"
    : >"$temp_dir/blocked"
    temp_before=$(ls -A "$temp_dir")
    for name in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v $name /t REG_SZ /d "$temp_windows" /f >/dev/null 2>&1
    done
    start_setup
    expect_box "Le dossier temporaire $temp_windows n'est pas utilisable : dossier introuvable. Aucun fichier n'a été installé." \
        "Installation interrompue." 0
    expect_eq "nothing extracted" "" "$(find "$quiz" -type f 2>/dev/null | head -1)"
    expect_eq "no shortcut" "" "$(find "$common_desktop" "$common_start_menu" -iname ZEB.lnk | head -1)"
    expect_no_temporary_archive
    close_box_and_quit "Installation interrompue."
}

scenario_read_only_files() { # [COUNT, FIRST LINE OF THE BOX]: three files by default
    # Files of an older install, read-only: they cannot be replaced. The box counts them
    # and names each with its reason.
    local count=${1:-3} head=${2:-"3 fichiers n'ont pas pu être installés :"}
    local names name
    names=$(payload_names | head -"$count")
    while read -r name; do old_read_only "$name"; done <<<"$names"
    start_setup
    expect_box "$head / $(sed 's/$/ : accès refusé/' <<<"$names" | paste -sd'/' | sed 's|/| / |g')" \
        "Installation incomplète." 100
    expect_eq "files not replaced" "$names" "$(payload_differences)"
    expect_eq "old files kept" "$(sed 's/.*/old/' <<<"$names" | paste -sd' ')" "$(while read -r name; do cat "$quiz/$name"; done <<<"$names" | paste -sd' ')"
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk"
    close_box_and_quit "Installation incomplète."
}

scenario_read_only_file() {
    # One file alone: the box says so in the singular.
    scenario_read_only_files 1 "1 fichier n'a pas pu être installé :"
}

scenario_no_payload() {
    local program="$work/setup-no-payload.exe"
    patched_setup missing "$program" || { fail "cannot make a program without payload"; return; }
    start_setup "$program"
    expect_box "L'archive à installer n'a pas pu être lue : aucun fichier n'a été installé." \
        "Installation incomplète." 100
    expect_eq "nothing extracted" "" "$(find "$quiz" -type f 2>/dev/null | head -1)"
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    close_box_and_quit "Installation incomplète."
}

scenario_damaged_payload() {
    local program="$work/setup-damaged.exe" damaged name state text
    damaged=$(patched_setup damaged "$program") || { fail "cannot make a program with a damaged payload"; return; }
    start_setup "$program"
    state=$(probe wait-box 90)
    echo "$state" >"$work/state-box.txt"
    text=$(value error "$state")
    # Each damaged entry named, with what the engine found wrong in it.
    local expected="3 fichiers n'ont pas pu être installés :"
    while read -r name; do expected+=" / $name : DAMAGE"; done <<<"$damaged"
    expect_eq "box text" "$expected" \
        "$(sed -E "s/ : (archive endommagée|contenu endommagé dans l'archive)( \/|$)/ : DAMAGE\2/g" <<<"$text")"
    expect_eq "box title" "$box_title" "$(value error_title "$state")"
    expect_eq "status" "Installation incomplète." "$(value status "$state")"
    expect_eq "files missing" "$damaged" "$(payload_differences)"
    expect_eq "no damaged file left" "" "$(while read -r name; do ls "$quiz/$name" 2>/dev/null; done <<<"$damaged")"
    expect_no_temporary_archive
    close_box_and_quit "Installation incomplète."
}

scenario_held_archive() {
    start_setup
    local attack refused
    attack=$(probe attack-archive 90)
    echo "$attack" >"$work/attack.txt"
    # Refused as in use; the last tries may find it gone already.
    refused=$(value refused "$attack")
    if [ "${refused:-0}" -gt 0 ]; then
        log "ok: the temporary archive was held: $(paste -sd' ' <<<"$attack")"
    else
        fail "the probe never found the temporary archive held: $(paste -sd' ' <<<"$attack")"
    fi
    expect_eq "opened for writing" 0 "$(value opened "$attack")"
    expect_eq "renamed" 0 "$(value renamed "$attack")"
    expect_eq "deleted" 0 "$(value deleted "$attack")"
    expect_finished_window
    expect_payload_installed
    expect_no_temporary_archive
}

# Installers started together, as by a user who double-clicks twice: they write the same
# files at the same moment, and each must still end with "Installation terminée.", no
# box, every file right and both shortcuts in place.
installers_together() { # count
    local i states
    for i in $(seq "$1"); do start_setup; done
    states=$(probe wait-all "$1" 120)
    echo "$states" >"$work/states.txt"
    expect_eq "windows" "$1" "$(value windows "$states")"
    expect_eq "ended installs" "$(for i in $(seq "$1"); do echo 100; done | paste -sd' ')" \
        "$(sed -n 's/^progress=//p' <<<"$states" | paste -sd' ')"
    expect_eq "statuses" "$(for i in $(seq "$1"); do echo "Installation terminée."; done | paste -sd,)" \
        "$(sed -n 's/^status=//p' <<<"$states" | paste -sd,)"
    expect_eq "boxes" "$(for i in $(seq "$1"); do echo 0; done | paste -sd' ')" \
        "$(sed -n 's/^errors=//p' <<<"$states" | paste -sd' ')"
    local box
    while read -r box; do [ -n "$box" ] && log "box: $box"; done <<<"$(sed -n 's/^error=//p' <<<"$states")"
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk"
}

scenario_two_installers() {
    installers_together 2
}

# The race is lost only now and then: five rounds, each in a fresh prefix.
scenario_two_installers_five_times() {
    local round
    for round in 1 2 3 4 5; do
        if [ "$round" -gt 1 ]; then
            wineserver -k >/dev/null 2>&1
            for pid in "${setup_pids[@]}"; do wait "$pid" 2>/dev/null; done
            setup_pids=()
            mkdir -p "$work_root/$scenario-rounds"
            cp "$work/states.txt" "$work_root/$scenario-rounds/states-$((round - 1)).txt" 2>/dev/null
            make_prefix || { fail "cannot prepare the Wine prefix of round $round"; return; }
        fi
        log "round $round"
        installers_together 2
    done
}

scenario_three_installers() {
    installers_together 3
}

scenario_greyed_click() {
    local attempt click report desktop_link
    desktop_link="$(windows_path "$common_desktop")\\ZEB.lnk"
    for attempt in 1 2 3 4 5; do
        rm -f "$common_desktop/ZEB.lnk"
        start_setup
        report=$(probe greyed-click 90 "$desktop_link")
        log "attempt $attempt: $(paste -sd' ' <<<"$report")"
        click=$(value click "$report")
        [ "$click" == greyed ] && break
        # Too late: the click reached a live QUITTER, or nothing was clicked.
        probe click QUITTER >/dev/null
        wait_gone 20
    done
    expect_eq "QUITTER clicked while greyed" greyed "$click"
    sleep 3 # the click would have been handled by now
    expect_finished_window
    probe click QUITTER >/dev/null
    wait_gone 20
}

# What a run after the end would redo, taken away: a quiz file and the desktop shortcut
# (which would come back), and another quiz file changed and held open (which would
# fail, with a box and "Installation incomplète.").
take_away_after_end() {
    rm -f "$quiz/question.txt" "$common_desktop/ZEB.lnk"
    chmod u+w "$quiz/image05.jpg" && echo "changed" >"$quiz/image05.jpg"
    hold_file "$quiz/image05.jpg"
}

# Nothing ran again: one tick, the same end, no box, nothing brought back.
expect_nothing_ran_again() {
    local state
    state=$(probe state)
    echo "$state" >"$work/state-after.txt"
    expect_eq "ticks" 1 "$(value ticks "$state")"
    expect_eq "status" "Installation terminée." "$(value status "$state")"
    expect_eq "boxes" 0 "$(value errors "$state")"
    expect_eq "buttons" "$all_enabled" "$(buttons_of "$state")"
    expect_eq "quiz file not brought back" "" "$(ls "$quiz/question.txt" 2>/dev/null)"
    expect_eq "desktop shortcut not brought back" "" "$(ls "$common_desktop/ZEB.lnk" 2>/dev/null)"
    expect_eq "changed file left alone" "changed" "$(cat "$quiz/image05.jpg")"
}

scenario_repaint() {
    mkdir -p "$common_start_menu/programmes"
    start_setup
    expect_finished_window
    expect_eq "ticks after the first run" 1 "$(value ticks "$finished_state")"
    sleep 3 # the logo animates meanwhile; nothing may re-arm the timer
    expect_eq "ticks three seconds later" 1 "$(value ticks "$(probe state)")"

    take_away_after_end
    local watch
    watch=$(probe repaint-watch 5)
    echo "$watch" >"$work/repaint.txt"
    expect_eq "ticks five seconds after a repaint" 1 "$(value ticks "$watch")"
    expect_nothing_ran_again
}

scenario_minimise_restore() {
    start_setup
    expect_finished_window
    take_away_after_end
    local turn
    turn=$(probe minimise-restore)
    echo "$turn" >"$work/minimise-restore.txt"
    expect_eq "minimised" yes "$(value minimised "$turn")"
    expect_eq "restored" yes "$(value restored "$turn")"
    screenshot "$work_root/install-restored.png"
    expect_nothing_ran_again
}

scenario_buttons() {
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
    # A signed-in Windows has its desktop's shell from the start; Wine starts it on demand
    # and, on a loaded machine, it may not answer yet, so the installer would start ZEB
    # itself. Wait for it, so that what is checked is the installer's choice.
    probe shell-ready 60 >/dev/null || fail "the desktop's shell did not answer"
    probe click LANCER >/dev/null
    wait_gone 20
    local folder
    folder=$(zeb_record folder)
    expect_eq "ZEB.EXE ran" ran "$(head -1 "$WINEPREFIX/drive_c/zeb-ran.txt" 2>/dev/null | tr -d '\r')"
    expect_eq "ZEB.EXE's folder" 'c:\program files\zeb' "$(lower <<<"$folder")"
    # Elevated, the installer has the desktop's shell start ZEB, as the signed-in user.
    expect_eq "ZEB.EXE started by" explorer.exe "$(zeb_record parent | lower)"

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
    rm -f "$opened" "$WINEPREFIX/drive_c/zeb-ran.txt"
    start_setup
    expect_finished_window
    probe click QUITTER >/dev/null
    wait_gone 20
    sleep 1
    expect_eq "QUITTER opened nothing" "" "$(cat "$opened" "$WINEPREFIX/drive_c/zeb-ran.txt" 2>/dev/null)"
}

# A user whose folder, temporary folder, desktop and Start menu are under a name outside
# the ANSI code page, who runs the installer from a folder of theirs.
scenario_user_named() { # user name
    local user="$WINEPREFIX/drive_c/users/$1" name folder
    local user_windows="C:\\users\\$1"
    mkdir -p "$user/Temp" "$user/Desktop" "$user/Downloads" \
        "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    for name in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v $name /t REG_SZ /d "$user_windows\\Temp" /f >/dev/null 2>&1
    done
    local key
    for key in 'Shell Folders' 'User Shell Folders'; do
        for folder in "Desktop=Desktop" "Start Menu=AppData\\Roaming\\Microsoft\\Windows\\Start Menu" \
            "Programs=AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"; do
            wine reg add "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$key" /v "${folder%%=*}" \
                /t REG_SZ /d "$user_windows\\${folder#*=}" /f >/dev/null 2>&1
        done
    done
    temp_dir="$user/Temp"
    temp_before=$(ls -A "$temp_dir")
    cp "$setup_exe" "$user/Downloads/setup.exe"
    start_setup "$user/Downloads/setup.exe"
    expect_finished_window
    screenshot "$work_root/install-$scenario.png"
    expect_payload_installed
    expect_no_temporary_archive
    expect_link "$common_desktop/ZEB.lnk"
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk"
    expect_eq "nothing in the user's own desktop" "" "$(ls -A "$user/Desktop")"
    probe click QUITTER >/dev/null
    wait_gone 20
}

scenario_codepage_1250() {
    use_locale pl_PL || return
    start_setup
    expect_finished_window
    screenshot "$work_root/install-codepage-1250.png"
    expect_payload_installed
    probe click "Ecrire à l'auteur" >/dev/null # found by its caption, read as UTF-16
    wait_gone 20
}

scenario_codepage_1251() {
    use_locale ru_RU || return
    old_read_only question.txt
    start_setup
    expect_box "1 fichier n'a pas pu être installé : / question.txt : accès refusé" "Installation incomplète." 100
    screenshot "$work_root/install-codepage-1251-box.png"
    close_box_and_quit "Installation incomplète." "$work_root/install-codepage-1251.png"
}

scenario_zeb_x86() {
    # A 32-bit ZEB on 64-bit Windows, and nothing in the 64-bit program folder.
    rm -rf "$program_files/ZEB"
    put_zeb "$program_files_x86"
    quiz="$program_files_x86/ZEB/Le vandolier"
    start_setup
    expect_finished_window
    expect_payload_installed
    expect_no_temporary_archive
    expect_eq "nothing in the 64-bit program folder" "" "$(ls -d "$program_files/ZEB" 2>/dev/null)"
    expect_link "$common_desktop/ZEB.lnk" 'C:\Program Files (x86)\ZEB'
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk" 'C:\Program Files (x86)\ZEB'
    probe click LANCER >/dev/null
    wait_gone 20
    expect_eq "LANCER started" 'c:\program files (x86)\zeb\zeb.exe' "$(zeb_record program | lower)"
}

scenario_zeb_x86_own_link() {
    # ZEB's own installer left a working desktop shortcut (its own working folder tells
    # it apart), on every user's desktop and on the user's own; an old install left a
    # Start-menu one to a ZEB that is not there.
    rm -rf "$program_files/ZEB"
    put_zeb "$program_files_x86"
    quiz="$program_files_x86/ZEB/Le vandolier"
    mkdir -p "$common_start_menu/Programs/ZEB"
    local folder
    for folder in "$common_desktop" "$desktop"; do
        probe make-link "$(windows_path "$folder")\\ZEB.lnk" 'C:\Program Files (x86)\ZEB\ZEB.exe' 'C:\users\Public' ||
            fail "cannot make ZEB's own shortcut in $folder"
        cp "$folder/ZEB.lnk" "$folder/ZEB.lnk.own"
    done
    probe make-link "$(windows_path "$common_start_menu")\\Programs\\ZEB\\ZEB.lnk" 'C:\program files\zeb\zeb.exe' \
        'C:\program files\zeb\' || fail "cannot make the broken shortcut"
    start_setup
    expect_finished_window
    expect_payload_installed
    for folder in "$common_desktop" "$desktop"; do
        if cmp -s "$folder/ZEB.lnk" "$folder/ZEB.lnk.own"; then
            log "ok: ZEB's own shortcut in ${folder#"$WINEPREFIX"/} kept as it was"
        else
            fail "ZEB's own shortcut in ${folder#"$WINEPREFIX"/} was replaced"
        fi
    done
    expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk" 'C:\Program Files (x86)\ZEB'
}

scenario_no_zeb() {
    rm -rf "$program_files/ZEB"
    start_setup
    local quiz_windows='C:\Program Files\ZEB\Le vandolier'
    expect_box "Le programme ZEB n'est pas installé sur cet ordinateur. / Le quiz est copié dans $quiz_windows : il sera dans ZEB dès que ZEB sera installé." \
        "ZEB n'est pas installé." 100
    expect_payload_installed
    expect_no_temporary_archive
    expect_eq "no shortcut" "" "$(find "$WINEPREFIX/drive_c" -iname ZEB.lnk | head -1)"
    if probe close-box >/dev/null; then log "ok: the box closed"; else fail "the box did not close"; fi
    screenshot "$work_root/install-no-zeb.png"

    # LANCER says so too, and the window stays.
    probe click LANCER >/dev/null
    local state
    state=$(probe wait-box 20)
    echo "$state" >"$work/state-lancer.txt"
    expect_eq "LANCER's box" "Le programme ZEB n'est pas installé sur cet ordinateur. Installez ZEB pour jouer au quiz Le vandolier." \
        "$(value error "$state")"
    expect_eq "LANCER's box title" "$box_title" "$(value error_title "$state")"
    close_box_and_quit "ZEB n'est pas installé."
}

scenario_failure_reasons() {
    # In directory order: a file held open by a program that shows it (another content),
    # the next one held too but already what the install would write, then eleven
    # read-only files of an older install: twelve failures, ten of them named.
    local names
    mapfile -t names < <(payload_names)
    mkdir -p "$quiz"
    echo "shown by the quiz" >"$quiz/${names[0]}"
    payload_copy "${names[1]}"
    local i expected="12 fichiers n'ont pas pu être installés : / ${names[0]} : le fichier est utilisé par un autre programme"
    for i in $(seq 2 12); do old_read_only "${names[$i]}"; done
    for i in $(seq 2 10); do expected+=" / ${names[$i]} : accès refusé"; done
    expected+=" / et 2 autres."
    hold_file "$quiz/${names[0]}" && hold_file "$quiz/${names[1]}" || return
    start_setup
    expect_box "$expected" "Installation incomplète." 100
    screenshot "$work_root/install-failure-reasons.png"
    expect_eq "held file with another content kept" "shown by the quiz" "$(cat "$quiz/${names[0]}")"
    expect_eq "files not right" "$(printf '%s\n' "${names[0]}" "${names[@]:2:11}")" "$(payload_differences)"
    close_box_and_quit "Installation incomplète."
}

# ---- Switches, exit statuses, removal ----------------------------------------------------------

# setup.exe with arguments, in the foreground: its exit status in $setup_status.
run_setup() { # [arguments...]: setup_program, when set, in place of setup.exe
    local attempt
    for attempt in 1 2 3; do
        wine "${setup_program:-$setup_exe}" "$@" >>"$work/setup.log" 2>&1
        setup_status=$?
        # setup.exe ends with 1 only for a switch it does not know, before doing anything,
        # and does so every time; Wine ends with 1 too, saying nothing, when on a loaded
        # machine it cannot start the program. So a 1 is tried again, and said.
        [ "$setup_status" -eq 1 ] && [ "$attempt" -lt 3 ] || break
        log "note: setup.exe $* ended with 1; run again"
    done
}

# setup.exe with arguments in the background, as start_setup; its exit status is read
# by setup_status_of.
start_setup_with() { # arguments...
    wine "$setup_exe" "$@" >>"$work/setup.log" 2>&1 &
    setup_pids+=($!)
}

setup_status_of_last() { # the exit status of the last program started in the background
    local pid=${setup_pids[-1]}
    wait "$pid"
    setup_status=$?
    unset 'setup_pids[-1]'
}

# A box titled as the installer's, answered; its text in $box_text.
answer_box() { # ok|yes|no
    local out
    out=$(probe answer-box 90 "$box_title" "$1")
    box_text=$(value box "$out")
}

# Runs setup.exe with the arguments while watching that no window and no box shows.
run_unseen() { # arguments...
    local out="$work/watch.txt" watcher
    : >"$out"
    wine "$probe_exe" watch 120 "$box_title" >"$out" 2>/dev/null &
    watcher=$!
    for _ in $(seq 300); do grep -q watching "$out" && break; sleep 0.1; done
    run_setup "$@"
    sleep 0.5
    kill "$watcher" >/dev/null 2>&1
    wait "$watcher" 2>/dev/null
    expect_eq "nothing shown by setup.exe $*" "" "$(grep '^seen=' "$out" | tr -d '\r')"
}

forget_install() { # the quiz's files and shortcuts gone, as before an install
    rm -rf "$quiz" "$common_desktop/ZEB.lnk" "$common_start_menu/Programs/ZEB"
}

scenario_silent() {
    local spelling
    for spelling in /S -s /SILENT /verysilent -VerySilent /SuppressMsgBoxes; do
        forget_install
        run_unseen "$spelling"
        expect_eq "exit status of $spelling" 0 "$setup_status"
        expect_payload_installed
        expect_link "$common_desktop/ZEB.lnk"
        expect_link "$common_start_menu/Programs/ZEB/ZEB.lnk"
        expect_no_temporary_archive
    done
}

scenario_help() {
    local help="setup.exe [option] / /S, /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES : installe sans fenêtre ni message. / /UNINSTALL : retire le quiz (sans question avec /S). / /? : affiche cette aide. / Code de sortie : 0 terminé, 2 incomplet, 3 interrompu, 4 ZEB absent, 5 retrait annulé, 1 option inconnue."
    local asked
    for asked in "/?" "-?"; do
        start_setup_with "$asked"
        answer_box ok
        expect_eq "box of $asked" "$help" "$box_text"
        setup_status_of_last
        expect_eq "exit status of $asked" 0 "$setup_status"
    done
    start_setup_with /SLIENT
    answer_box ok
    expect_eq "box of a mistyped switch" "Option inconnue : /SLIENT / $help" "$box_text"
    setup_status_of_last
    expect_eq "exit status of a mistyped switch" 1 "$setup_status"
    run_unseen /S /x
    expect_eq "exit status of a mistyped switch beside /S" 1 "$setup_status"
    expect_eq "nothing installed" "" "$(find "$quiz" -type f 2>/dev/null | head -1)"
    expect_eq "no shortcut" "" "$(find "$common_desktop" "$common_start_menu" -iname ZEB.lnk | head -1)"
}

# The exit status tells each end, with the window and without.
scenario_exit_statuses() {
    log "window, finished"
    start_setup
    expect_finished_window
    probe click QUITTER >/dev/null
    setup_status_of_last
    expect_eq "exit status after Installation terminée." 0 "$setup_status"

    log "window, incomplete"
    old_read_only question.txt
    start_setup
    expect_box "1 fichier n'a pas pu être installé : / question.txt : accès refusé" "Installation incomplète." 100
    probe close-box >/dev/null
    probe click QUITTER >/dev/null
    setup_status_of_last
    expect_eq "exit status after Installation incomplète." 2 "$setup_status"

    log "silent, incomplete"
    run_unseen /S
    expect_eq "exit status of /S, a file read-only" 2 "$setup_status"
    chmod u+w "$quiz/question.txt"
    rm -f "$quiz/question.txt"

    log "silent, ZEB missing"
    mv "$program_files/ZEB/ZEB.exe" "$work/ZEB.exe"
    forget_install
    run_unseen /S
    expect_eq "exit status of /S, ZEB missing" 4 "$setup_status"
    expect_payload_installed
    mv "$work/ZEB.exe" "$program_files/ZEB/ZEB.exe"

    log "silent, interrupted"
    local temp_windows name
    temp_windows="$(windows_path "$temp_dir")\\blocked"
    : >"$temp_dir/blocked"
    for name in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v $name /t REG_SZ /d "$temp_windows" /f >/dev/null 2>&1
    done
    run_unseen /S
    expect_eq "exit status of /S, no temporary folder" 3 "$setup_status"
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Le vandolier'

# What the prefix holds where an install writes, one path a line; without Wine's own
# ".desktop" files, which its menu builder makes, now and then, for a shortcut it sees.
written_places() {
    (cd "$WINEPREFIX/drive_c" && find "Program Files" "Program Files (x86)" ProgramData users \
        -path '*/Temp' -prune -o ! -name '*.desktop' -print | sort)
}

registry_value() { # name: the uninstall entry's value, as reg query prints it
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# Once the removal has ended: the system's next start removes the copy that ran it.
restart_prefix() {
    wineboot -r >/dev/null 2>&1
    wineserver -w
}

scenario_uninstall() {
    local before after kept="$WINEPREFIX/drive_c/Program Files/Le vandolier"
    before=$(written_places)
    run_setup /S
    expect_eq "exit status of the install" 0 "$setup_status"
    expect_eq "entry's name" "Le vandolier" "$(registry_value DisplayName)"
    expect_eq "entry's publisher" "Le vandolier" "$(registry_value Publisher)"
    expect_eq "entry's version" "1.0.0.0" "$(registry_value DisplayVersion)"
    expect_eq "entry's icon" 'C:\Program Files\Le vandolier\setup.exe,0' "$(registry_value DisplayIcon)"
    expect_eq "entry's place" 'C:\Program Files\ZEB\Le vandolier' "$(registry_value InstallLocation)"
    expect_eq "entry's command" '"C:\Program Files\Le vandolier\setup.exe" /UNINSTALL' "$(registry_value UninstallString)"
    expect_eq "entry's quiet command" '"C:\Program Files\Le vandolier\setup.exe" /UNINSTALL /S' \
        "$(registry_value QuietUninstallString)"
    local bytes
    bytes=$(cat "$quiz"/* "$common_desktop/ZEB.lnk" "$common_start_menu/Programs/ZEB/ZEB.lnk" | wc -c)
    expect_eq "entry's size (KB)" "0x$(printf '%x' $(((bytes + 1023) / 1024)))" "$(registry_value EstimatedSize)"
    if cmp -s "$setup_exe" "$kept/setup.exe"; then log "ok: the program kept a copy of itself"; else fail "no copy kept"; fi

    # The user's own: a file added, a quiz file changed.
    echo "mes notes" >"$quiz/mes notes.txt"
    echo "ma question" >"$quiz/question.txt"

    log "asked, answered No"
    wine 'C:\Program Files\Le vandolier\setup.exe' /UNINSTALL >>"$work/setup.log" 2>&1 &
    setup_pids+=($!)
    answer_box no
    expect_eq "question" "Voulez-vous retirer le quiz Le vandolier de cet ordinateur ?" "$box_text"
    setup_status_of_last
    expect_eq "exit status when not confirmed" 5 "$setup_status"
    expect_eq "entry kept" "Le vandolier" "$(registry_value DisplayName)"
    expect_link "$common_desktop/ZEB.lnk"

    log "asked, answered Yes"
    wine 'C:\Program Files\Le vandolier\setup.exe' /uninstall >>"$work/setup.log" 2>&1 &
    setup_pids+=($!)
    answer_box yes
    answer_box ok
    expect_eq "end box" 'Le quiz Le vandolier a été retiré de cet ordinateur. / Vos fichiers restent dans C:\Program Files\ZEB\Le vandolier.' "$box_text"
    setup_status_of_last
    expect_eq "exit status of the removal" 0 "$setup_status"
    restart_prefix
    expect_eq "entry removed" "" "$(wine reg query "$uninstall_key" >/dev/null 2>&1 && echo present)"
    expect_eq "the user's files kept" "mes notes|ma question" "$(cat "$quiz/mes notes.txt")|$(cat "$quiz/question.txt")"
    if cmp -s "$stub_zeb" "$program_files/ZEB/ZEB.exe"; then log "ok: ZEB kept"; else fail "ZEB removed"; fi
    after=$(written_places)
    expect_eq "the prefix as before, save for the user's files" \
        "$(printf '%s\n' "$before" "Program Files/ZEB/Le vandolier" "Program Files/ZEB/Le vandolier/mes notes.txt" \
            "Program Files/ZEB/Le vandolier/question.txt" | sort)" "$after"
    diff <(echo "$before") <(echo "$after") >"$work/places.diff"
}

scenario_uninstall_silent() {
    local before after
    rm -rf "$program_files/ZEB" # ZEB missing: the install makes ZEB's folder too
    before=$(written_places)
    run_unseen /S
    expect_eq "exit status of the install" 4 "$setup_status"
    expect_payload_installed
    setup_program='C:\Program Files\Le vandolier\setup.exe' run_unseen /uninstall /s
    expect_eq "exit status of the removal" 0 "$setup_status"
    log "left for the restart: $(ls -A "$WINEPREFIX/drive_c/Program Files/Le vandolier" 2>/dev/null | paste -sd' ')"
    restart_prefix
    expect_eq "entry removed" "" "$(wine reg query "$uninstall_key" >/dev/null 2>&1 && echo present)"
    after=$(written_places)
    expect_eq "the prefix as before" "$before" "$after"
    diff <(echo "$before") <(echo "$after") >"$work/places.diff"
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
    no-start-menu) scenario_no_start_menu ;;
    temp-unwritable) scenario_temp_unwritable ;;
    read-only-files) scenario_read_only_files ;;
    read-only-file) scenario_read_only_file ;;
    no-payload) scenario_no_payload ;;
    damaged-payload) scenario_damaged_payload ;;
    held-archive) scenario_held_archive ;;
    two-installers) scenario_two_installers ;;
    two-installers-five-times) scenario_two_installers_five_times ;;
    three-installers) scenario_three_installers ;;
    greyed-click) scenario_greyed_click ;;
    repaint) scenario_repaint ;;
    minimise-restore) scenario_minimise_restore ;;
    buttons) scenario_buttons ;;
    user-lukasz) scenario_user_named Łukasz ;;
    user-wangwei) scenario_user_named 王伟 ;;
    codepage-1250) scenario_codepage_1250 ;;
    codepage-1251) scenario_codepage_1251 ;;
    zeb-x86) scenario_zeb_x86 ;;
    zeb-x86-own-link) scenario_zeb_x86_own_link ;;
    no-zeb) scenario_no_zeb ;;
    failure-reasons) scenario_failure_reasons ;;
    silent) scenario_silent ;;
    help) scenario_help ;;
    exit-statuses) scenario_exit_statuses ;;
    uninstall) scenario_uninstall ;;
    uninstall-silent) scenario_uninstall_silent ;;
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
