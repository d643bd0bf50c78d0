#!/usr/bin/env bash
# Recomputes the fingerprints of tests/library/encoder_pins.inc with the
# native build (both builds give the same bytes; EncoderPinnedOutput checks
# that under Wine too).
#   tests/library/pins/regenerate-encoder-pins.sh           rewrite the file
#   tests/library/pins/regenerate-encoder-pins.sh --check   only compare
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=build/native
[ -d "$build" ] || cmake --preset native >/dev/null
cmake --build "$build" --target print_encoder_pins >/dev/null
pins=tests/library/encoder_pins.inc
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
"$build/tests/library/print_encoder_pins" >"$fresh"
if [ "${1:-}" = "--check" ]; then
  diff -u "$pins" "$fresh" && echo "encoder pins: the file's fingerprints are this build's"
else
  cp "$fresh" "$pins"
  git --no-pager diff --stat -- "$pins"
fi
