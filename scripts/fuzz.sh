#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds-per-target]   (default 60)
# The working corpus lives in the build tree; tests/fuzz/corpus holds the
# small committed seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DOMB_FUZZ=ON -DOMB_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target encoder_fuzz image_reader_fuzz
# Each target's committed seeds.
seeds_of() { if [ "$1" = image_reader_fuzz ]; then echo reader_corpus; else echo corpus; fi; }
# The readers check a file's declared sizes against what it holds before
# they allocate: from an input of at most 4096 bytes no block comes near
# 256 MB (a 1-bit palette PNG inflating at deflate's largest ratio, into
# 24-bit rows, is about 100 MB), so a larger one, or a process past 2 GB,
# is a finding.
limits_of() {
  if [ "$1" = image_reader_fuzz ]; then echo "-malloc_limit_mb=256 -rss_limit_mb=2048"; else echo "-rss_limit_mb=4096"; fi
}
for target in encoder_fuzz image_reader_fuzz; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds}s"
  # shellcheck disable=SC2046
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
    $(limits_of "$target") -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "tests/fuzz/$(seeds_of "$target")" 2>&1 | tail -n 12
done
