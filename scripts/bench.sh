#!/usr/bin/env bash
# Release build of the benchmarks, then the encoder against libjpeg-turbo on
# the sample photographs and a synthetic 12-megapixel image.
#   scripts/bench.sh [--rounds N] [--quality Q]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target encoder_bench
. scripts/testdata-dir.sh
photos=$testdata/photos
exec build/release/bench/encoder_bench "$@" "$photos"/*.ppm "$photos"/*.pgm
