#!/usr/bin/env bash
# The 100-megapixel export through the export module of the 32-bit build,
# silent, from the start selector to the file written: the test host's
# generated document (12500 x 8000, no image file to load), a recorded
# playback, under Wine, on 8 processors (taskset) and on all. The host logs
# only at its end, so the run is timed as the difference between whole host
# processes with and without the start and finish selectors (medians of
# interleaved rounds); it includes the host's delivery of the generated rows
# through advanceState.
#   scripts/bench-export.sh [--rounds N] [--size WxH]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
size=12500x8000
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --quality) shift 2 ;;  # scripts/bench.sh passes it on; the recording sets 40
    *) echo "usage: $0 [--rounds N] [--size WxH]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target OmbJPEGe ombtesthost -j 4 >/dev/null
bin=$PWD/build/windows/bin
work=$PWD/build/bench-export
mkdir -p "$work"
prefix=$PWD/build/windows/wineprefix
if [ ! -f "$prefix/.omb-ready" ]; then
  prefix=$work/wineprefix
  [ -d "$prefix" ] || WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1
fi
target=$work/export.jpg
wtarget="Z:${target//\//\\}"
cat >"$work/replay.txt" <<REC
'Fpin' TEXT "${wtarget//\\/\\\\}"
'Lmnc' long 40
'Chrm' long 40
'Prgr' bool 0
'Shrp' long 0
'Tmb ' bool 0
REC
# Milliseconds of one host process: with --call 4 it only prepares (the
# same Wine start, module load and settings), with 4,1,3 it also runs the
# start and finish selectors; the difference of their medians is the run.
run() {
  local calls=$1
  shift
  rm -f "$target"
  local t0 t1
  t0=$(date +%s%N)
  "$@" env WINEPREFIX="$prefix" WINEDEBUG=-all wine "$bin/ombtesthost.exe" "$bin/OmbJPEGe.8be" --generated "$size" \
    --play 2 --replay "Z:${work//\//\\}\\replay.txt" --call "$calls" >"$work/log.txt" 2>&1
  t1=$(date +%s%N)
  if [ "$calls" != 4 ] && [ ! -s "$target" ]; then
    echo "bench-export: no file written" >&2
    cat "$work/log.txt" >&2
    exit 1
  fi
  echo $(((t1 - t0) / 1000000))
}
eight=() all=() prepare=()
for ((r = 0; r < rounds; ++r)); do
  prepare+=("$(run 4 taskset -c 0-7)")
  eight+=("$(run 4,1,3 taskset -c 0-7)")
  all+=("$(run 4,1,3)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "100-MP export ($size), 32-bit export module under Wine, silent, start selector to file written, medians of $rounds (ms):"
p=$(median "${prepare[@]}")
echo "  whole process, prepare only: $p; with the run: 8 processors $(median "${eight[@]}"), all $(nproc) processors $(median "${all[@]}")"
echo "  the run (start + finish): 8 processors $(($(median "${eight[@]}") - p)), all $(nproc) processors $(($(median "${all[@]}") - p))"
grep '^memory' "$work/log.txt" | sed 's/^/  last run: /'
echo "  generated document, pixels in the host: $(echo "$size" | awk -F'[xX]' '{ printf "%.1f MP", $1 * $2 / 1e6 }')"
