#!/usr/bin/env bash
# Release build of the benchmarks, then the encoder against libjpeg-turbo on
# the sample photographs and a synthetic 12-megapixel image: in one process
# (encoder_bench), and as whole processes, ombjpeg against cjpeg and djpeg
# (process_bench), pinned to one core; then the 32-bit DLL under Wine against
# 32-bit libjpeg-turbo (bench-dll.sh).
#   scripts/bench.sh [--rounds N] [--quality Q]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target encoder_bench process_bench
. scripts/testdata-dir.sh
photos=$testdata/photos
build/release/bench/encoder_bench "$@" "$photos"/*.ppm "$photos"/*.pgm
work=build/release/bench/process-bench
mkdir -p "$work"
# The last core the process may use: the same one for both sides.
core=$(taskset -pc $$ | sed 's/.*[,: -]//')
taskset -c "$core" build/release/bench/process_bench "$@" --work "$work" "$photos"/*.ppm
# The shipped 32-bit DLL under Wine against 32-bit libjpeg-turbo.
scripts/bench-dll.sh "$@"
