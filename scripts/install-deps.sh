#!/usr/bin/env bash
# Installs the Debian packages a task needs, and only those still missing.
# Usage: scripts/install-deps.sh build|test|run
set -euo pipefail

# The further methods and decryption of dezip: the libraries natively, libgcrypt for mingw-w64 too.
build=(cmake make g++ libgtest-dev googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools python3
       libbz2-dev liblzma-dev libzstd-dev libgcrypt20-dev libgcrypt-mingw-w64-dev)
wine=(wine wine64 xvfb xauth)
test=(imagemagick xdotool locales unzip zip 7zip libarchive-tools zlib1g-dev clang libclang-rt-14-dev zstd libtsan2)

case "${1:-test}" in
  build) wanted=("${build[@]}") ;;
  run) wanted=("${build[@]}" "${wine[@]}") ;;
  test) wanted=("${build[@]}" "${wine[@]}" "${test[@]}") ;;
  *) echo "usage: $0 build|test|run" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
