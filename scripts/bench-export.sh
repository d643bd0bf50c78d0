#!/usr/bin/env bash
# The 100-megapixel export through the export module of the 32-bit build,
# silent, from the start selector to the file written: the test host's
# generated document (12500 x 8000, no image file to load), a recorded
# playback, under Wine, on 8 processors (taskset) and on all, in
# interleaved rounds.
#   scripts/bench-export.sh [--rounds N] [--size WxH] [--progressive]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
size=12500x8000
progressive=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --progressive) progressive=1; shift ;;
    --quality) shift 2 ;;  # scripts/bench.sh passes it on; the recording sets 40
    *) echo "usage: $0 [--rounds N] [--size WxH] [--progressive]" >&2; exit 2 ;;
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
'Prgr' bool $progressive
'Shrp' long 0
'Tmb ' bool 0
REC
# One host process running the start and finish selectors. The host times
# each selector call and the part of it spent generating and delivering
# rows in advanceState; the run is the start selector's time without that
# part. It also samples the private bytes during the call: the module's
# peak is their highest above the call's start, less the host's own
# delivery buffer.
run() {
  rm -f "$target"
  "$@" env WINEPREFIX="$prefix" WINEDEBUG=-all wine "$bin/ombtesthost.exe" "$bin/OmbJPEGe.8be" --generated "$size" \
    --play 2 --replay "Z:${work//\//\\}\\replay.txt" --call 4,1,3 >"$work/log.txt" 2>&1
  if [ ! -s "$target" ] || ! grep -q '^cost selector=1 ' "$work/log.txt"; then
    echo "bench-export: no file written" >&2
    cat "$work/log.txt" >&2
    exit 1
  fi
  tr -d '\r' <"$work/log.txt" | sed -n 's/^cost selector=1 ms=\([0-9]*\) host-delivery-ms=\([0-9]*\) .* module-peak=\([0-9]*\)$/\1 \2 \3/p'
}
eight=() all=() delivery=() peak=()
for ((r = 0; r < rounds; ++r)); do
  read -r ms host bytes < <(run taskset -c 0-7)
  eight+=("$((ms - host))") delivery+=("$host") peak+=("$bytes")
  read -r ms host bytes < <(run)
  all+=("$((ms - host))")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pixels=$(echo "$size" | awk -F'[xX]' '{ print $1 * $2 }')
echo "100-MP export ($size), $([ $progressive = 1 ] && echo progressive || echo baseline), 32-bit export module under Wine, silent, start selector to file written, medians of $rounds:"
echo "  the run without the host's delivery of the rows: 8 processors $(median "${eight[@]}") ms, all $(nproc) processors $(median "${all[@]}") ms"
echo "  the host's generation and delivery of the rows inside it: $(median "${delivery[@]}") ms"
echo "  the module's peak private memory: $(median "${peak[@]}" | awk -v p="$pixels" '{ printf "%.0f MB, %.2f bytes per pixel", $1 / 1e6, $1 / p }')"
echo "  generated document, pixels in the host: $(echo "$size" | awk -F'[xX]' '{ printf "%.1f MP", $1 * $2 / 1e6 }')"
