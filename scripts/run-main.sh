#!/usr/bin/env bash
# The main job: a host hands the export module an image and a JPEG file and
# its thumbnail come out. Builds the 32-bit Windows modules and the test host,
# then plays a recorded export (playInfo 2: no dialog) of a photograph through
# OmbJPEGe.8be in the test host under Wine, and prints what it wrote.
#   scripts/run-main.sh [PHOTO] [OUTDIR]
# PHOTO: PPM, PGM, BMP, PNG, JPEG or TIFF (default: a bundled photograph);
# OUTDIR: where the files go (default: build/out/main).
# Settings: the recording below; scripts/run-main.sh is also an example of
# driving the test host by hand (see README.md).
set -euo pipefail

photo=
out=
if [ $# -gt 0 ]; then
  photo=$(readlink -f "$1")  # before the cd below, so relative paths still work
  shift
fi
if [ $# -gt 0 ]; then
  mkdir -p "$1"
  out=$(readlink -f "$1")
  shift
fi
cd "$(dirname "$0")/.."
. scripts/testdata-dir.sh
photo=${photo:-$(readlink -f "$testdata/photos/nuthatch-2000x1125.ppm")}
out=${out:-$PWD/build/out/main}

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j 4 --target OmbJPEGe ombtesthost omb_wineprefix

export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
bin=$PWD/build/windows/bin
mkdir -p "$out"
name=$(basename "$photo")
name=${name%%.*}  # the module cuts the document's name at its first "."
rm -f "$out/$name.jpg" "$out/${name}_thumbnail.jpg"

# The recording a host would play: a folder as the path (the module adds the
# document's name), luminance 20, chrominance 30, sharpen 10, baseline, and a
# 160 x 120 thumbnail cut from the middle.
recording="$out/recording.txt"
wine_out=$(winepath -w "$out" 2>/dev/null)
cat >"$recording" <<EOF
# Ombrel test host descriptor: key type value
'Fpin' TEXT "${wine_out//\\/\\\\}\\\\"
'Lmnc' long 20
'Chrm' long 30
'Prgr' bool 0
'Shrp' long 10
'Tmb ' bool 1
'Tlum' long 40
'Tchr' long 50
'Tprg' bool 0
'Tmbw' long 160
'Tmbh' long 120
'Tshr' long 0
'Tfit' bool 1
'Tcut' bool 1
'Tscv' long 50
'Texp' TEXT "_thumbnail" size 200
EOF

# --answer: should the module show a message, it is printed and answered.
sh cmake/omb-wine.sh run wine "$bin/ombtesthost.exe" "$bin/OmbJPEGe.8be" \
  --image "$(winepath -w "$photo" 2>/dev/null)" --play 2 --replay "$(winepath -w "$recording" 2>/dev/null)" \
  --answer >"$out/host.log"
grep -E '^(image|call selector=1|messagebox|handles)' "$out/host.log" | sed 's/^/run-main: host: /'

jpeg="$out/$name.jpg"
thumb="$out/${name}_thumbnail.jpg"
[ -s "$jpeg" ] && [ -s "$thumb" ] || { echo "run-main: the export wrote no file; see $out/host.log" >&2; exit 1; }
in_bytes=$(stat -c %s "$photo")
echo "run-main: $photo ($in_bytes bytes)"
echo "run-main: -> $jpeg ($(stat -c %s "$jpeg") bytes)"
echo "run-main: -> $thumb ($(stat -c %s "$thumb") bytes)"
