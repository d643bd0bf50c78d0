#!/usr/bin/env bash
# The shipped 32-bit DLL under Wine against Debian's 32-bit libjpeg-turbo on
# a 13-megapixel photograph (the sunset photograph enlarged): baseline,
# progressive and preview (libjpeg-turbo: encode + decode), the DLL on one
# core and on all cores, libjpeg-turbo on one core. The peer is an i386
# program over the libjpeg62-turbo:i386 packages, fetched with apt-get
# download and unpacked into the build tree (nothing installed). Ratios are
# medians of interleaved rounds: the DLL's time / libjpeg-turbo's.
#   scripts/bench-dll.sh [--rounds N] [--quality Q]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
quality=40
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --quality) quality=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--quality Q]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh >/dev/null
cmake --preset windows-bench >/dev/null
cmake --build --preset windows-bench --target dll_bench -j 4 >/dev/null
. scripts/testdata-dir.sh

work=$PWD/build/peer-i386
root=$work/root
if [ ! -f "$root/usr/lib/i386-linux-gnu/libjpeg.so.62" ] || [ ! -f "$root/usr/include/jpeglib.h" ]; then
  mkdir -p "$work/debs"
  (cd "$work/debs" && apt-get download -qq -o APT::Sandbox::User=root libjpeg62-turbo:i386 libjpeg62-turbo-dev:i386)
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
fi
lib=$root/usr/lib/i386-linux-gnu
peer=$work/peer_i386_bench
if [ ! -x "$peer" ] || [ bench/peer_i386_bench.cpp -nt "$peer" ] || [ bench/peer_codec.cpp -nt "$peer" ]; then
  g++ -m32 -O2 -std=c++17 -Ibench -Ilibrary -Ilibrary/include -I"$root/usr/include" \
    -I"$root/usr/include/i386-linux-gnu" bench/peer_i386_bench.cpp bench/peer_codec.cpp \
    library/encoder/tables.cpp "$lib/libjpeg.so.62" -Wl,-rpath,"$lib" -o "$peer"
fi
if ldd "$peer" | grep -q 'libjpeg.so.62 => /usr/lib'; then
  echo "bench-dll: the peer loads the system's libjpeg, not the unpacked one" >&2
  exit 1
fi

photo=$work/sunset-4500x3000.ppm
[ -f "$photo" ] || convert "$testdata/photos/sunset-1800x1200.ppm" -filter Lanczos -resize '4500x3000!' "ppm:$photo"
tables=$work/dll-baseline.jpg

prefix=$PWD/build/windows/wineprefix
if [ ! -f "$prefix/.omb-ready" ]; then
  prefix=$PWD/build/windows-bench/wineprefix
  [ -d "$prefix" ] || WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1
fi
dll() { WINEPREFIX=$prefix WINEDEBUG=-all wine build/windows-bench/bin/dll_bench.exe "$@" | tr -d '\r'; }
wphoto="Z:${photo//\//\\}"
wtables="Z:${tables//\//\\}"
core=$(taskset -pc $$ | sed 's/.*[,: -]//')

dll --rounds 1 --threads 1 --quality "$quality" --tables "$wtables" "$wphoto" >/dev/null
out=$work/rounds.txt
: >"$out"
for ((r = 0; r < rounds; ++r)); do
  taskset -c "$core" "$peer" --rounds 3 --tables "$tables" "$photo" >>"$out"
  taskset -c "$core" bash -c "$(declare -f dll); prefix=$prefix; dll --rounds 3 --threads 1 --quality $quality '$wphoto'" >>"$out"
  dll --rounds 3 --threads 0 --quality "$quality" "$wphoto" >>"$out"
done
processors=$(nproc)
awk -v processors="$processors" '
  function median(list, n,   a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  /^peer-bench/ { pb = pb " " $3; pp = pp " " $5; pv = pv " " $7 }
  /^dll-bench threads 1 / { ob = ob " " $5; op = op " " $7; ov = ov " " $9 }
  /^dll-bench threads / && $3 != 1 { threads = $3; ab = ab " " $5; ap = ap " " $7; av = av " " $9 }
  END {
    printf "32-bit DLL under Wine vs 32-bit libjpeg-turbo 2.1.5 (one core), 4500x3000, %d processors, medians (ms):\n", processors
    printf "  %-12s %10s %12s %8s %14s %8s\n", "", "peer", "DLL 1 core", "ratio", "DLL " threads " thr", "ratio"
    split("baseline progressive preview", name, " ")
    p[1] = median(pb); p[2] = median(pp); p[3] = median(pv)
    o[1] = median(ob); o[2] = median(op); o[3] = median(ov)
    a[1] = median(ab); a[2] = median(ap); a[3] = median(av)
    for (i = 1; i <= 3; ++i)
      printf "  %-12s %10.1f %12.1f %8.3f %14.1f %8.3f\n", name[i], p[i], o[i], o[i] / p[i], a[i], a[i] / p[i]
  }' "$out"
