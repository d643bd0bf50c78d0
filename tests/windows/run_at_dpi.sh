#!/bin/sh
# Runs a command with the test prefix's screen at DPI dots per inch: sets
# Wine's LogPixels (HKCU\Control Panel\Desktop, which Wine 8 reads when a
# process starts) and OMB_EXPECTED_DPI for the command, and puts the value
# back afterwards, also when the command fails. The caller holds the
# display's lock, so no other window of the run is drawn meanwhile.
#
#   run_at_dpi.sh DPI COMMAND ARGS...
set -u
dpi=$1
shift
key='HKCU\Control Panel\Desktop'
restore() {
  wine reg delete "$key" /v LogPixels /f </dev/null >/dev/null 2>&1 || true
}
trap restore EXIT INT TERM
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1 || {
  echo "run_at_dpi.sh: cannot set LogPixels" >&2
  exit 1
}
OMB_EXPECTED_DPI=$dpi "$@"
