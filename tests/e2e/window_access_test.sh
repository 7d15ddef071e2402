#!/usr/bin/env bash
# The installer's window at other display scales, from the keyboard and in a contrast
# theme, under Wine on the X display of the run.
#   window_access_test.sh SCENARIO SETUP.EXE WINDOW_PROBE.EXE [OUTPUT_FOLDER]
# Scenarios:
#   dpi-N     the prefix at N pixels per inch (LogPixels): every control at the 96-DPI
#             design times N/96, each text fitting in its control, the window centred; the
#             screenshot (window-dpi-N.png) shows the title, the status line, the logo and
#             the panel where the scale puts them.
#   keyboard  keys typed on the X display (xdotool): nothing takes the focus before the end;
#             then Tab and Shift+Tab (and the arrows) go round LANCER, SITE WEB, QUITTER and
#             the mail link with a dotted focus (window-focus.png), each control's accessible
#             name is its text, Enter on SITE WEB opens the site, Space on QUITTER and Esc end
#             the installer and open nothing.
#   contrast  a dark high-contrast colour scheme: every text of the window (and the greyed
#             buttons' when the first screenshot catches them) reads at 4.5:1 or better
#             against the panel (window-contrast.png).
# Exits 77 (skipped) without a display, Wine, ImageMagick or xdotool. Runs in a throw-away
# Wine prefix and home of its own.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_retry.sh"

scenario=$1
setup_exe=$2
probe_exe=$3
out_dir=${4:-$(pwd)}
skip=77

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display (DISPLAY is unset)"; exit $skip; }
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit $skip; }
command -v import >/dev/null || { echo "SKIP: ImageMagick's import is not installed"; exit $skip; }
if [ "$scenario" = keyboard ]; then
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit $skip; }
fi

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
own_root=$(mktemp -d)
export WINEPREFIX=$own_root/prefix HOME=$own_root/home
mkdir -p "$HOME/Desktop" "$own_root/bin"
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$own_root"
}
trap cleanup EXIT
timeout 120 wineboot -i >/dev/null 2>&1 || { echo "FAIL: could not make a Wine prefix"; exit 1; }
# ZEB where the installer looks for it, so that the install ends without a box.
mkdir -p "$WINEPREFIX/drive_c/Program Files/ZEB" && : >"$WINEPREFIX/drive_c/Program Files/ZEB/ZEB.exe"

status=0
fail() { echo "FAIL: $*"; status=1; }
expect_eq() { # what expected got
  if [ "$2" == "$3" ]; then echo "ok: $1: $3"; else fail "$1: expected \"$2\", got \"$3\""; fi
}

probe() { run_retried timeout 90 wine "$probe_exe" "$@" | tr -d '\r'; }
state() { probe state | awk -v k="$1" '$1 == k { print $2 } $1 == "GONE" && k == "GONE" { print "yes" }'; }

start_setup() {
  wine "$setup_exe" >/dev/null 2>&1 &
  for _ in $(seq 300); do
    [ -z "$(state GONE)" ] && return 0
    sleep 0.2
  done
  fail "no installer window"
  return 1
}

wait_gone() {
  for _ in $(seq 100); do
    [ -n "$(state GONE)" ] && return 0
    sleep 0.2
  done
  return 1
}

# Waits for the end of the install and checks the layout at the prefix's DPI; sets left,
# top, width, height and face from what the probe printed.
layout() { # dpi
  local log
  log=$(probe layout "$1")
  echo "$log"
  grep -q '^FAIL' <<<"$log" && status=1
  read -r _ left top width height < <(grep '^RECT ' <<<"$log")
  read -r _ face_r face_g face_b < <(grep '^BTNFACE ' <<<"$log")
  face="${face_r:-} ${face_g:-} ${face_b:-}"
  [ -n "${left:-}" ] || { fail "the probe reported no window rectangle"; return 1; }
}

screenshot() { # file
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$1"
  echo "screenshot: $1"
}

pixel() { # file x y -> "r g b"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

count_color() { # file x y w h colour -> how many pixels of exactly that colour
  convert "$1" -crop "$4x$5+$2+$3" +repage -fill black +opaque "$6" -fill white -opaque "$6" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

count_not_color() { # file x y w h colour -> how many pixels of another colour
  local all=$(( $4 * $5 ))
  echo $(( all - $(count_color "$@") ))
}

set_dpi() { # dpi: the prefix's scale, read when Wine's session starts
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
  wineserver -w
}

# ---- dpi-N ----------------------------------------------------------------------------------

scenario_dpi() { # dpi
  local dpi=$1
  s() { echo $(( ($1 * dpi + 48) / 96 )); }
  set_dpi "$dpi"
  start_setup || return
  layout "$dpi" || return
  local shot=$out_dir/window-dpi-$dpi.png
  screenshot "$shot"
  local face_hex
  face_hex=$(printf '#%02X%02X%02X' $face)
  local scale2=$(( dpi * dpi / (96 * 96) ))
  [ "$scale2" -ge 1 ] || scale2=1
  local navy red
  navy=$(count_color "$shot" "$(s 8)" "$(s 88)" "$(s 313)" "$(s 33)" "#000080")
  [ "$navy" -ge $(( 40 * scale2 )) ] || fail "title: $navy navy pixels in its area"
  red=$(count_color "$shot" "$(s 8)" "$(s 120)" "$(s 313)" "$(s 17)" "#FF0000")
  [ "$red" -ge $(( 40 * scale2 )) ] || fail "status: $red red pixels in its area"
  # Nothing of the title or the status line touches the ends of its line: not cut.
  local edge
  for edge in "8 88" "319 88" "8 120" "319 120"; do
    set -- $edge
    local n
    n=$(count_not_color "$shot" "$(s "$1")" "$(s "$2")" "$(s 2)" "$(s 17)" "$face_hex")
    [ "$n" -eq 0 ] || fail "text at the end of a line near $edge: cut?"
  done
  # The panel between the status line and the progress bar, and near its bevel.
  local xy got
  for xy in "20 142" "300 142" "5 60" "320 240"; do
    set -- $xy
    got=$(pixel "$shot" "$(s "$1")" "$(s "$2")")
    [ "$got" = "$face" ] || fail "panel at $xy (design) is $got, expected $face"
  done
  # The logo at its scaled place: transparent corners show the panel, its middle does not.
  for xy in "109 17" "208 17" "109 73" "208 73"; do
    set -- $xy
    got=$(pixel "$shot" "$(s "$1")" "$(s "$2")")
    [ "$got" = "$face" ] || fail "logo corner at $xy (design) is $got, expected the panel's $face"
  done
  got=$(pixel "$shot" "$(s 159)" "$(s 45)")
  [ "$got" != "$face" ] || fail "the logo's middle shows the panel: no logo drawn"
  probe close >/dev/null
}

# ---- keyboard -------------------------------------------------------------------------------

key() { # xdotool key names
  xdotool key --delay 80 "$@"
  sleep 0.4
}

focus_installer() {
  local wid
  wid=$(xdotool search --name '^Le vandolier$' 2>/dev/null | head -1)
  [ -n "$wid" ] || { fail "no X window named Le vandolier"; return 1; }
  xdotool windowfocus "$wid" 2>/dev/null
  sleep 0.3
}

focused() { probe focus | sed -n 's/^FOCUS //p'; }

scenario_keyboard() {
  local opened="$own_root/opened.log" name
  for name in vandolier-browser vandolier-mailer; do
    printf '#!/bin/sh\nprintf "%%s %%s\\n" "%s" "$*" >>"%s"\n' "$name" "$opened" >"$own_root/bin/$name"
    chmod +x "$own_root/bin/$name"
  done
  export PATH="$own_root/bin:$PATH"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d vandolier-browser /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Mailers /d vandolier-mailer /f >/dev/null 2>&1

  echo "--- before the end, then Tab, Shift+Tab and the arrows"
  start_setup || return
  focus_installer
  if [ "$(state ENABLED)" = 0 ]; then
    key Tab Escape
    if [ "$(state ENABLED)" = 0 ]; then  # still installing: the keys did nothing
      expect_eq "focus while the buttons are greyed" "-" "$(focused)"
      expect_eq "Esc while installing ends nothing" "" "$(state GONE)"
    fi
  fi
  layout 96 || return
  focus_installer
  local before=$out_dir/window-nofocus.png shot=$out_dir/window-focus.png
  screenshot "$before"
  local step
  for step in "Tab:LANCER" "Tab:SITE WEB" "Tab:QUITTER" "Tab:Ecrire à l'auteur" "Tab:LANCER" \
    "shift+Tab:Ecrire à l'auteur" "shift+Tab:QUITTER" "Left:SITE WEB" "Right:QUITTER" "Down:Ecrire à l'auteur" \
    "Up:QUITTER" "shift+Tab:SITE WEB"; do
    key "${step%%:*}"
    expect_eq "focus after ${step%%:*}" "${step#*:}" "$(focused)"
  done
  # The dotted focus rectangle (2 pixels inside the button) on SITE WEB, none on LANCER.
  screenshot "$shot"
  local dots other
  dots=$(count_not_color "$shot" 106 186 117 1 "$(printf '#%02X%02X%02X' $face)")
  other=$(count_not_color "$shot" 18 186 77 1 "$(printf '#%02X%02X%02X' $face)")
  [ "$dots" -ge 20 ] || fail "no focus rectangle on SITE WEB: $dots dots on its top line"
  expect_eq "dots on LANCER's line" 0 "$other"
  [ "$(count_not_color "$before" 106 186 117 1 "$(printf '#%02X%02X%02X' $face)")" -eq 0 ] ||
    fail "a focus rectangle before any key"

  echo "--- accessible names"
  local names
  names=$(probe names)
  echo "$names"
  grep -q '^FAIL' <<<"$names" && status=1

  echo "--- Enter presses the focused SITE WEB"
  rm -f "$opened"
  key Return
  wait_gone || fail "the installer is still there after Enter on SITE WEB"
  for _ in $(seq 150); do [ -s "$opened" ] && break; sleep 0.1; done
  expect_eq "address opened by Enter on SITE WEB" "vandolier-browser http://www.vandolier.example.org" \
    "$(sed 's|\(//[^/]*\)/$|\1|' "$opened" 2>/dev/null)"

  echo "--- Space presses the focused QUITTER"
  rm -f "$opened"
  start_setup || return
  layout 96 || return
  focus_installer
  key Tab Tab Tab
  expect_eq "focus after three Tabs" QUITTER "$(focused)"
  key space
  wait_gone || fail "the installer is still there after Space on QUITTER"

  echo "--- Esc once the install has ended"
  start_setup || return
  layout 96 || return
  focus_installer
  key Escape
  wait_gone || fail "the installer is still there after Esc"
  sleep 1
  expect_eq "Space on QUITTER and Esc opened nothing" "" "$(cat "$opened" 2>/dev/null)"
}

# ---- contrast -------------------------------------------------------------------------------

# Windows' "High Contrast Black" scheme, as the system's colours of the prefix.
set_contrast_scheme() {
  local pair
  for pair in "ButtonFace=0 0 0" "ButtonText=255 255 255" "GrayText=63 242 63" "WindowText=255 255 255" \
    "Window=0 0 0" "ButtonHilight=255 255 255" "ButtonShadow=128 128 128" "ButtonLight=192 192 192" \
    "ButtonDkShadow=255 255 255" "Hilight=26 235 255" "HilightText=0 0 0" "3DObjects=0 0 0"; do
    wine reg add 'HKCU\Control Panel\Colors' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
  done
  wineserver -k >/dev/null 2>&1
  wineserver -w
}

# The contrast of the most frequent colour other than the face in each area, against the
# face: WCAG's ratio of relative luminances.
check_contrast() { # file label:x:y:w:h...
  local file=$1 area
  shift
  for area in "$@"; do
    IFS=: read -r label x y w h <<<"$area"
    local ratio
    ratio=$(convert "$file" -crop "${w}x${h}+${x}+${y}" +repage -format %c histogram:info:- |
      python3 -c '
import re, sys
face = tuple(int(v) for v in sys.argv[1].split())
counts = []
for line in sys.stdin:
    m = re.match(r"\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", line)
    if m:
        counts.append((int(m.group(1)), tuple(int(v) for v in m.group(2, 3, 4))))
text = [c for c in sorted(counts, reverse=True) if c[1] != face]
if not text:
    print("none"); sys.exit()
def lum(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
a, b = sorted((lum(face), lum(text[0][1])), reverse=True)
print("%.2f %d,%d,%d" % (((a + 0.05) / (b + 0.05),) + text[0][1]))
' "$face")
    echo "contrast of $label: $ratio"
    case $ratio in
      none*) fail "$label: no text drawn" ;;
      *) python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 4.5 else 1)" "${ratio%% *}" ||
        fail "$label reads at ${ratio%% *}:1 only" ;;
    esac
  done
}

scenario_contrast() {
  set_contrast_scheme
  start_setup || return
  local first=$out_dir/window-contrast-start.png
  # The first screenshot, before the install's tick if it is quick enough: greyed buttons.
  local log
  log=$(probe state)
  if [ "$(awk '$1 == "ENABLED" { print $2 }' <<<"$log")" = 0 ]; then
    import -window root "$first"
    if [ "$(state ENABLED)" = 0 ]; then
      echo "first screenshot taken with the buttons greyed"
      greyed=yes
    fi
  fi
  layout 96 || return
  local shot=$out_dir/window-contrast.png
  screenshot "$shot"
  local texts=("title:8:88:313:33" "status:8:120:313:17" "LANCER:16:184:81:25" "SITE WEB:104:184:121:25"
    "QUITTER:232:184:81:25" "mail:80:216:169:17")
  check_contrast "$shot" "${texts[@]}"
  if [ "${greyed:-}" = yes ]; then
    convert "$first" -crop "${width}x${height}+${left}+${top}" +repage "$first"
    check_contrast "$first" "greyed LANCER:16:184:81:25" "greyed SITE WEB:104:184:121:25" \
      "greyed QUITTER:232:184:81:25" "greyed mail:80:216:169:17"
  fi
  probe close >/dev/null
}

case $scenario in
  dpi-*) scenario_dpi "${scenario#dpi-}" ;;
  keyboard) scenario_keyboard ;;
  contrast) scenario_contrast ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac

wineserver -k >/dev/null 2>&1
[ $status -eq 0 ] && echo "$scenario passed" || echo "$scenario FAILED"
exit $status
