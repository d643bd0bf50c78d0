#!/bin/sh
# The Wine side of the Windows test run, called by the build and by the
# CTest fixtures that cmake/OmbWine.cmake registers. The Wine actions take
# WINEPREFIX (and WINEDEBUG) from the caller's environment.
#
#   omb-wine.sh init               create and configure the prefix (once)
#   omb-wine.sh start-server [DIR] start a persistent wineserver and warm it,
#                                  on the display of DIR's Xvfb if one runs
#   omb-wine.sh stop-server        stop it and every Wine process of the prefix
#   omb-wine.sh start-xvfb DIR     start Xvfb on a free display, number in DIR/display
#   omb-wine.sh stop-xvfb DIR      stop that Xvfb
#   omb-wine.sh run [--display DIR] WINE PROGRAM ARGS...
#                                  run PROGRAM under Wine, without a display
#                                  or on DIR's Xvfb; see run() for the retry
set -eu

export WINEDEBUG="${WINEDEBUG:--all}"

need_prefix() {
  : "${WINEPREFIX:?WINEPREFIX must be set}"
  export WINEPREFIX
}

init() {
  need_prefix
  # A prefix without the stamp is left over from an interrupted set-up.
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  log="$WINEPREFIX/../wineprefix-init.log"
  # No Mono or Gecko installer and no desktop menu entries: the tests need none.
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wineboot -i </dev/null >"$log" 2>&1
  # Without a window manager every closing window stalls unless Wine manages
  # no windows itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >>"$log" 2>&1
  wineserver -w
  touch "$WINEPREFIX/.omb-ready"
}

# The Xvfb of DIR when one is running there: prints its display.
running_display() {
  dir=$1
  if [ -s "$dir/display" ] && [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    echo ":$(tr -d '[:space:]' <"$dir/display")"
  fi
}

start_server() {
  need_prefix
  # A server left by an interrupted run (or by test discovery) would not be
  # persistent; replace it.
  wineserver -k 2>/dev/null || true
  wineserver -w
  # Detached from our output so CTest does not wait for the server to exit.
  # It outlives a gap of two minutes without Wine processes, and no more:
  # an interrupted run leaves no server behind for long.
  wineserver -p120 </dev/null >/dev/null 2>&1
  # Warming also starts the prefix's desktop process, whose display every
  # window gets while it lives: the Xvfb of the run when GUI tests take part,
  # none otherwise (the tests see the same, see run). An unwarmed persistent
  # server can make the first test hang.
  unset DISPLAY
  display=$(running_display "${1:-/nonexistent}")
  if [ -n "$display" ]; then
    DISPLAY=$display wine wineboot </dev/null >/dev/null 2>&1
  else
    wine wineboot </dev/null >/dev/null 2>&1
  fi
}

stop_server() {
  need_prefix
  wineserver -k 2>/dev/null || true
  wineserver -w
}

stop_xvfb() {
  dir=$1
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    # Wait for it to go, so its display number is free again.
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -f "$dir/pid" "$dir/display" "$dir/display.new"
}

start_xvfb() {
  dir=$1
  mkdir -p "$dir"
  stop_xvfb "$dir"
  # 24-bit depth: HALFTONE stretching draws black on 8-bit visuals.
  # -displayfd lets the server pick a free display number and report it
  # once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$dir/display.new" </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/pid"
  i=0
  while [ ! -s "$dir/display.new" ]; do
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null || [ $i -ge 200 ]; then
      echo "Xvfb did not start; see $dir/xvfb.log" >&2
      stop_xvfb "$dir"
      exit 1
    fi
    sleep 0.1
    i=$((i + 1))
  done
  mv "$dir/display.new" "$dir/display"
  echo "Xvfb on display :$(cat "$dir/display")"
}

# Wine's own process exit has a rare race (a thread torn down while the
# process terminates) in which the loader dies of SIGSEGV after the program
# has finished: about one process in a few thousand under load. A crash of
# the program itself ends differently (an exception code, never a Unix
# signal), so a SIGSEGV exit (status 139) is retried once, with a note on
# stderr and in <build>/wine-retries.log.
readonly wine_crash_status=139

# The desktop process ends when idle and whichever program needs it next
# starts it again with its own DISPLAY, so every Wine test of a run passes
# --display: one program without it could take the display from all others.
run() {
  unset DISPLAY
  if [ "${1:-}" = --display ]; then
    # Listing the tests during the build finds no Xvfb and needs none.
    display=$(running_display "$2")
    shift 2
    if [ -n "$display" ]; then
      DISPLAY=$display
      export DISPLAY
    fi
  fi
  case " $* " in
    *" --gtest_list_tests "*)
      # Test discovery parses this output: a retry must not repeat it.
      listing=$(mktemp)
      status=0
      "$@" >"$listing" || status=$?
      if [ $status -eq $wine_crash_status ]; then
        status=0
        "$@" >"$listing" || status=$?
      fi
      cat "$listing"
      rm -f "$listing"
      exit $status
      ;;
  esac
  status=0
  "$@" || status=$?
  if [ $status -eq $wine_crash_status ]; then
    note="Wine died of SIGSEGV, running it once more: $*"
    echo "omb-wine.sh: $note" >&2
    if [ -n "${WINEPREFIX:-}" ]; then echo "$(date '+%F %T') $note" >>"$WINEPREFIX/../wine-retries.log"; fi
    status=0
    "$@" || status=$?
  fi
  exit $status
}

action=${1:?action}
shift
case $action in
  init) init ;;
  start-server) start_server "$@" ;;
  stop-server) stop_server ;;
  start-xvfb) start_xvfb "$@" ;;
  stop-xvfb) stop_xvfb "$@" ;;
  run) run "$@" ;;
  *) echo "omb-wine.sh: unknown action $action" >&2; exit 2 ;;
esac
