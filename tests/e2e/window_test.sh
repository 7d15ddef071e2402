#!/usr/bin/env bash
# End-to-end test of the installer's window under Wine, on the X display of the run.
#   window_test.sh SETUP.EXE WINDOW_PROBE.EXE [OUTPUT_FOLDER]
# The probe starts setup.exe and checks the window from outside (frame, centring, every
# control's class, text, place and enabled state, the progress bar, the first tick's timing,
# repaints, and that a repaint after the install does not run it again); then this script takes a screenshot, keeps it as window.png in the output
# folder (default: the current folder), checks a few pixels (navy title, red status, panel
# colour, the logo's transparent corners), and has the probe click QUITTER.
# Exits 77 (skipped) without a display or without Wine. Runs in a throw-away Wine prefix
# and home of its own, whatever the run exported.
set -uo pipefail

setup_exe=$1
probe_exe=$2
out_dir=${3:-$(pwd)}
skip=77

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display (DISPLAY is unset)"; exit $skip; }
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit $skip; }
command -v import >/dev/null || { echo "SKIP: ImageMagick's import is not installed"; exit $skip; }

# A prefix and home of its own, always: the installer now installs for real at its first
# tick (files under C:\Program files, shortcuts on the desktop and in the Start menu), and
# those must not leak into the prefix that the other tests of the run share.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
own_root=$(mktemp -d)
export WINEPREFIX=$own_root/prefix HOME=$own_root/home
mkdir -p "$HOME/Desktop"
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$own_root"
}
trap cleanup EXIT
timeout 120 wineboot -i >/dev/null 2>&1 || { echo "FAIL: could not make a Wine prefix"; exit 1; }
# ZEB where the installer looks for it, so that the install ends without a box over the
# window ("ZEB n'est pas installé").
mkdir -p "$WINEPREFIX/drive_c/Program Files/ZEB" && : >"$WINEPREFIX/drive_c/Program Files/ZEB/ZEB.exe"

status=0
fail() { echo "FAIL: $*"; status=1; }

setup_win=$(winepath -w "$setup_exe" 2>/dev/null)
# The probe's output goes to a file, not a pipe: setup.exe, started by the probe, inherits
# it and stays running, so a pipe would never reach its end.
probe_log=$(mktemp)
timeout 150 wine "$probe_exe" check "$setup_win" >"$probe_log" 2>/dev/null || status=1
tr -d '\r' <"$probe_log"

read -r _ left top width height < <(tr -d '\r' <"$probe_log" | grep '^RECT ')
read -r _ face_r face_g face_b < <(tr -d '\r' <"$probe_log" | grep '^BTNFACE ')
rm -f "$probe_log"

if [ -n "${left:-}" ]; then
  shot=$out_dir/window.png
  import -window root -crop "${width}x${height}+${left}+${top}" +repage "$shot"
  echo "screenshot: $shot"

  pixel() { # x y -> "r g b"
    convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:
  }
  count_color() { # x y w h colour -> how many pixels of exactly that colour
    convert "$shot" -crop "$3x$4+$1+$2" +repage -fill black +opaque "$5" -fill white -opaque "$5" \
      -format "%[fx:int(mean*w*h+0.5)]" info:
  }
  face="$face_r $face_g $face_b"

  navy=$(count_color 8 88 313 33 "#000080")
  [ "$navy" -ge 40 ] || fail "title: $navy navy pixels in its area"
  red=$(count_color 8 120 313 17 "#FF0000")
  [ "$red" -ge 40 ] || fail "status: $red red pixels in its area"
  # The panel between the status line and the progress bar, and near its bevel.
  for xy in "20 142" "300 142" "5 60" "320 240"; do
    got=$(pixel $xy)
    [ "$got" = "$face" ] || fail "panel at $xy is $got, expected $face"
  done
  # The logo (at 108,16 in the panel, 102 x 59): transparent corners show the panel, its
  # middle does not.
  for xy in "109 17" "208 17" "109 73" "208 73"; do
    got=$(pixel $xy)
    [ "$got" = "$face" ] || fail "logo corner at $xy is $got, expected the panel's $face"
  done
  got=$(pixel 159 45)
  [ "$got" != "$face" ] || fail "the logo's middle shows the panel: no logo drawn"
  # The raised bevel: light at the top left, dark at the bottom right.
  [ "$(pixel 0 0)" != "$(pixel 328 248)" ] || fail "no bevel on the panel"
else
  fail "the probe reported no window rectangle"
fi

close_log=$(mktemp)
timeout 60 wine "$probe_exe" close >"$close_log" 2>/dev/null || status=1
tr -d '\r' <"$close_log"
rm -f "$close_log"

[ $status -eq 0 ] && echo "window test passed" || echo "window test FAILED"
exit $status
