#!/usr/bin/env bash
# Installs every Debian package the builds, tests and benchmarks need on
# Debian 12. Idempotent: only missing packages are installed. Needs root
# (apt-get); otherwise it names what is missing and the sudo command.
# wine32 is an i386 package, so the i386 architecture is added first.
# fonts-wine: Wine's own fonts, so dialogs under Xvfb have their text.
# g++-multilib: the 32-bit libjpeg-turbo peer of the DLL benchmark.
set -euo pipefail

native_packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libjpeg-turbo-progs libpng-dev libtiff-dev
  clang libclang-rt-14-dev
  imagemagick time
  liblcms2-dev libimage-exiftool-perl
  g++-multilib
)
windows_packages=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 fonts-wine xvfb x11-utils
)

missing=()
is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

need_i386=0
for p in "${native_packages[@]}" "${windows_packages[@]}"; do
  if ! is_installed "$p"; then
    missing+=("$p")
    [[ "$p" == *:i386 ]] && need_i386=1
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "run: sudo $(readlink -f "$0")" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
