#!/usr/bin/env bash
# All tests: installs what is missing, configures and builds the native build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and the Windows build
# (mingw-w64 i686, tests under Wine), runs both test suites and prints a
# summary. Exits non-zero when any step fails.
#   scripts/test-all.sh
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
logs=build/test-all
mkdir -p "$logs"

# Prints the sudo command itself when it is not root and something is missing.
if ! scripts/install-deps.sh; then
  echo "test-all: cannot continue without the packages above" >&2
  exit 1
fi

summary=()
status=0
passed_total=0
failed_total=0

# step LABEL COMMAND...: runs COMMAND, adds its outcome and duration to the summary.
step() {
  local label=$1
  shift
  local start=$SECONDS
  echo "== test-all: $label"
  "$@"
  local rc=$?
  local outcome=ok
  if [ $rc -ne 0 ]; then
    outcome="FAILED (exit $rc)"
    status=1
  fi
  summary+=("$(printf '%-22s %5ds  %s' "$label" $((SECONDS - start)) "$outcome")")
  return $rc
}

# Runs one suite and adds its counts to the totals.
run_suite() {
  local preset=$1
  local log="$logs/ctest-$preset.log"
  ctest --preset "$preset" -j "$jobs" --no-tests=error 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local counts
  counts=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$counts" ]; then
    local failed total
    read -r failed _ _ _ _ total <<<"$counts"
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  elif [ $rc -ne 0 ]; then
    failed_total=$((failed_total + 1))
  fi
  return $rc
}

# Wine processes that crashed on their own and were run again (cmake/omb-wine.sh).
retries_log=build/windows/wine-retries.log
retries_before=$(cat "$retries_log" 2>/dev/null | wc -l)

for preset in native windows; do
  step "$preset configure" cmake --preset "$preset" &&
    step "$preset build" cmake --build --preset "$preset" -j "$jobs" &&
    step "$preset tests" run_suite "$preset"
done

# Bounded fuzzing runs of the encoder and thumbnail functions and of the
# image file readers.
step "fuzz (2 x 30 s)" scripts/fuzz.sh 30

echo
echo "== test-all summary (logs in $logs/)"
printf '%s\n' "${summary[@]}"
retries=$(($(cat "$retries_log" 2>/dev/null | wc -l) - retries_before))
if [ "$retries" -gt 0 ]; then
  echo "Wine crashed on its own and was run again $retries time(s); see $retries_log"
fi
echo "test-all: $passed_total passed, $failed_total failed"
exit $status
