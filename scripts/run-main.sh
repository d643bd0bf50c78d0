#!/usr/bin/env bash
# The main job: builds the command-line encoder ombjpeg (native release
# build) and encodes a sample photograph into build/out/.
#   scripts/run-main.sh [PHOTO] [ombjpeg encode options, e.g. --quality 40]
set -euo pipefail

photo=
if [ $# -gt 0 ]; then
  photo=$(readlink -f "$1")  # before the cd below, so a relative path still works
  shift
fi
cd "$(dirname "$0")/.."
. scripts/testdata-dir.sh
photo=${photo:-$testdata/photos/sunset-1800x1200.ppm}

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target ombjpeg

ombjpeg=build/release/tools/ombjpeg/ombjpeg
out="build/out/$(basename "${photo%.*}").jpg"
mkdir -p build/out
"$ombjpeg" encode "$photo" "$out" "$@"

in_bytes=$(stat -c %s "$photo")
out_bytes=$(stat -c %s "$out")
ratio=$(awk -v a="$in_bytes" -v b="$out_bytes" 'BEGIN { printf "%.1f", a / b }')
echo "run-main: $photo ($in_bytes bytes) -> $out ($out_bytes bytes, ratio $ratio:1)"
