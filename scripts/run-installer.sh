#!/usr/bin/env bash
# Builds the installer (setup.exe, 64-bit) and runs it under Wine.
#
# With a display (DISPLAY set), the window shows on it and the script waits until one of
# its four buttons ends it; the shortcuts land on the user's own Wine desktop, as an
# installer run on purpose should do. Without a display, the installer runs on a virtual
# one (Xvfb): nobody can click there, so the script waits for the install to finish,
# saves a picture of the window, and ends the installer itself.
# Either way it says where the quiz was installed.
#
# Environment: WINEPREFIX as usual (default ~/.wine); VANDOLIER_BUILD_DIR for the build
# folder (default build/run-mingw64).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${VANDOLIER_BUILD_DIR:-$root/build/run-mingw64}

packages=(cmake make g++ g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 xvfb xauth python3 imagemagick)

install_packages() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_installer() {
    echo "Building setup.exe in $build_dir ..."
    cmake --preset mingw64 -B "$build_dir" -DVANDOLIER_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build_dir" --target setup -j2
}

# Xvfb on a display number it picks itself (the first free one), told when it is ready.
start_virtual_display() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$number_file" ]; then
            export DISPLAY=":$(tr -dc '0-9' <"$number_file")"
            rm -f "$number_file"
            return 0
        fi
        sleep 0.1
    done
    rm -f "$number_file"
    echo "Xvfb did not start" >&2
    return 1
}

xvfb_pid=
setup_pid=
cleanup() {
    [ -n "$setup_pid" ] && kill "$setup_pid" >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

install_packages
build_installer
setup_exe="$build_dir/src/setup/setup.exe"
[ -f "$setup_exe" ] || setup_exe=$(find "$build_dir" -name setup.exe -print -quit)
[ -n "$setup_exe" ] && [ -f "$setup_exe" ] || { echo "setup.exe not found in $build_dir" >&2; exit 1; }

export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts when the prefix is made now.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
    echo "Creating the Wine prefix $prefix ..."
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

quiz_folder='C:\Program files\ZEB\Le vandolier'
if [ -n "${DISPLAY:-}" ]; then
    echo "Running the installer on display $DISPLAY (any of its four buttons closes it) ..."
    wine "$setup_exe"
else
    start_virtual_display
    echo "No display: running the installer on the virtual display $DISPLAY ..."
    # The install is over when the desktop shortcut, its last file, is written anew.
    desktop_link=$(winepath -u "$(wine cmd /c echo %USERPROFILE%\\Desktop 2>/dev/null | tr -d '\r')\\ZEB.lnk" 2>/dev/null || true)
    started="$build_dir/installer.started"
    touch "$started"
    sleep 1
    # Wine's own messages go to a log: its X connection breaks loudly when Xvfb stops.
    wine "$setup_exe" >"$build_dir/installer.log" 2>&1 &
    setup_pid=$!
    for _ in $(seq 120); do
        [ -n "$desktop_link" ] && [ "$desktop_link" -nt "$started" ] && break
        kill -0 "$setup_pid" 2>/dev/null || break
        sleep 0.5
    done
    sleep 1
    if command -v import >/dev/null 2>&1; then
        import -window root "$build_dir/installer.png" 2>/dev/null && echo "Picture of the window: $build_dir/installer.png"
    fi
    kill "$setup_pid" >/dev/null 2>&1 || true
    wait "$setup_pid" 2>/dev/null || true
    setup_pid=
fi

unix_folder=$(winepath -u "$quiz_folder" 2>/dev/null || true)
if [ -n "$unix_folder" ] && [ -d "$unix_folder" ]; then
    count=$(find "$unix_folder" -maxdepth 1 -type f | wc -l)
    echo "The quiz was installed in $quiz_folder ($count files), that is:"
    echo "  $unix_folder"
else
    echo "The quiz was not installed ($quiz_folder is missing)." >&2
    exit 1
fi
