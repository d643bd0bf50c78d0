#!/usr/bin/env bash
# The dialog's preview step on a 12-megapixel image (the reconstruction made
# only where the pane shows it, as the dialog makes it): natively beside
# libjpeg-turbo's encode + decode in the same run, then the 32-bit Windows
# build under Wine, compared with the native figures of this run (Wine has no
# libjpeg-turbo of its own here). Both on one thread, then the step's thread
# scaling (1, 2, 4, 8 and all threads) with the processor count.
#   scripts/bench-dialog.sh [--rounds N] [--quality Q]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target dialog_bench -j 4 >/dev/null
cmake --preset windows-bench >/dev/null
cmake --build --preset windows-bench --target dialog_bench -j 4 >/dev/null
. scripts/testdata-dir.sh
photo=$(realpath "$testdata/photos/sunset-1800x1200.ppm")

echo "== native x86-64"
native=$(build/release/bench/dialog_bench "$@" "$photo")
echo "$native"

# A prefix of our own unless the Windows test tree has a finished one.
prefix=$PWD/build/windows/wineprefix
if [ ! -f "$prefix/.omb-ready" ]; then
  prefix=$PWD/build/windows-bench/wineprefix
  [ -d "$prefix" ] || WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1
fi
echo "== 32-bit Windows build under Wine"
wine_out=$(WINEPREFIX=$prefix WINEDEBUG=-all wine build/windows-bench/bin/dialog_bench.exe "$@" "Z:${photo//\//\\}" | tr -d '\r')
echo "$wine_out"

field() { echo "$1" | awk -v key="$2" '/^dialog-preview/ { for (i = 1; i < NF; ++i) if ($i == key) print $(i + 1) }'; }
native_step=$(field "$native" step-ms)
native_peer=$(field "$native" peer-ms)
native_whole=$(field "$native" whole-ms)
wine_whole=$(field "$wine_out" whole-ms)
wine_step=$(field "$wine_out" step-ms)
native_scaled=$(field "$native" thumb-scaled-ms)
native_kept=$(field "$native" thumb-kept-ms)
wine_scaled=$(field "$wine_out" thumb-scaled-ms)
wine_kept=$(field "$wine_out" thumb-kept-ms)
scaling() { echo "$1" | awk '/^dialog-scaling/ { for (i = 1; i < NF; ++i) if ($i == "threads") { t = $(i + 1); ms = $(i + 3); printf "%s:%s ", t, ms } }'; }
all_ms() { echo "$1" | awk '/^dialog-scaling/ { print $NF }'; }
echo "== ratios"
awk -v n="$native_step" -v p="$native_peer" -v w="$wine_step" -v nw="$native_whole" -v ww="$wine_whole" \
    -v ns="$native_scaled" -v nk="$native_kept" -v ws="$wine_scaled" -v wk="$wine_kept" 'BEGIN {
  printf "  native step / native libjpeg-turbo encode+decode  %.3f\n", n / p
  printf "  step / write with the whole reconstruction: native %.3f, Wine %.3f\n", n / nw, w / ww
  printf "  Wine step / native step                            %.3f\n", w / n
  printf "  Wine step / native libjpeg-turbo encode+decode     %.3f\n", w / p
  printf "  thumbnail preview kept / scaled anew: native %.4f, Wine %.4f\n", nk / ns, wk / ws
}'
native_all=$(all_ms "$native")
wine_all=$(all_ms "$wine_out")
echo "  processors: $(echo "$native" | awk '/^dialog-scaling/ { print $3 }')"
echo "  native step by threads (threads:ms): $(scaling "$native")"
echo "  Wine step by threads (threads:ms):   $(scaling "$wine_out")"
awk -v n="$native_all" -v w="$wine_all" -v p="$native_peer" 'BEGIN {
  printf "  native step, all threads / native libjpeg-turbo encode+decode (one core)  %.3f\n", n / p
  printf "  Wine step, all threads / native libjpeg-turbo encode+decode (one core)    %.3f\n", w / p
}'
