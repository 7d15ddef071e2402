# Sourced by the scripts that run Windows programs: a throw-away Wine prefix and home
# (never the user's own), a virtual display when there is none, and cleanup at exit.
# Afterwards WINEPREFIX, HOME, DISPLAY and WINEDEBUG are exported.

wine_env_cleanup() {
  [ -n "${WINEPREFIX:-}" ] && WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  [ -n "${VANDOLIER_XVFB_PID:-}" ] && kill "$VANDOLIER_XVFB_PID" >/dev/null 2>&1 || true
  [ -n "${VANDOLIER_WINE_ROOT:-}" ] && rm -rf "$VANDOLIER_WINE_ROOT"
}

wine_env_start() {
  VANDOLIER_WINE_ROOT=$(mktemp -d /tmp/vandolier-wine.XXXXXX)
  export WINEPREFIX="$VANDOLIER_WINE_ROOT/prefix"
  export HOME="$VANDOLIER_WINE_ROOT/home"
  export WINEDEBUG=-all
  # No Mono or Gecko installer prompts in a prefix made for tests.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$HOME/Desktop"
  trap wine_env_cleanup EXIT

  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    VANDOLIER_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  echo "Creating a Wine prefix in $WINEPREFIX ..."
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Keep one server alive for the whole run: every test program starts faster.
  wineserver -p >/dev/null 2>&1 || true
  # The first programs of a new prefix start its desktop and services; let that happen
  # before anything is timed.
  wine cmd /c exit >/dev/null 2>&1 || true
}
