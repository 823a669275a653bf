#!/usr/bin/env bash
# Cross-builds the part of Qt 6 that the Windows client needs (Core, Gui, Widgets, Network, Test
# and the Windows platform plugin) from Debian's own qt6-base source, with MinGW-w64, into a cache
# folder outside the repository. Slow once; a later run finds the cache and returns at once.
# Usage: scripts/windows-qt.sh          prints the install folder on its last line
# ORVANE_CACHE (default ~/.cache/orvane) holds the source, the build and the install.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${ORVANE_CACHE:-$HOME/.cache/orvane}"
version=6.4.2
prefix="$cache/qt-$version-mingw"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

bash "$repo/scripts/bootstrap.sh"

# Debian's source entries: a copy of the binary entry with Types: deb-src.
if [ -z "$(apt-cache showsrc qt6-base 2>/dev/null)" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows-qt: Debian's source packages are not enabled; run as root once" >&2
    exit 1
  fi
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    > /etc/apt/sources.list.d/debian-src.sources
  apt-get update -qq
fi

started=$(date +%s)
mkdir -p "$cache/src"
src="$cache/src/qt6-base-$version+dfsg"
if [ ! -d "$src" ]; then
  (cd "$cache/src" && apt-get source -qq qt6-base >/dev/null)
fi
[ -d "$src" ] || { echo "windows-qt: no $src after apt-get source" >&2; exit 1; }

build="$cache/build/qtbase-$version-mingw"
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF \
  -DFEATURE_network=ON -DFEATURE_testlib=ON -DFEATURE_widgets=ON >"$cache/qt-configure.log"
nice cmake --build "$build"
cmake --install "$build" >/dev/null
touch "$prefix/.complete"
rm -rf "$build"  # 1.7 GB of objects; the install is what is reused
echo "windows-qt: Qt $version for Windows built in $(( $(date +%s) - started )) s" >&2
echo "$prefix"
