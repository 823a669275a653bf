#!/usr/bin/env bash
# Validates what is packaged: the desktop entry, the AppStream metainfo, the Windows resource
# script generated from the project version (compiled with the MinGW resource compiler), and the .deb that CPack builds.
# Usage: check-packaging.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version and build number as the top CMakeLists.txt declares them, read from the header that
# CMake generates from it: a release changes them there alone.
header="$build/generated/base/version.h"
version=$(sed -n 's/^inline constexpr const char\* kVersion = "\([0-9.]*\)";$/\1/p' "$header")
build_number=$(sed -n 's/^inline constexpr int kBuildNumber = \([0-9]*\);$/\1/p' "$header")
[ -n "$version" ] && [ -n "$build_number" ] || { echo "no version or build number in $header"; exit 1; }
full_version="$version.$build_number"

desktop-file-validate "$src/packaging/linux/example.pellicor.Orvane.desktop"
desktop-file-validate "$src/packaging/linux/autostart/example.pellicor.Orvane.desktop"
grep -qx 'Exec=orvane --background' "$src/packaging/linux/autostart/example.pellicor.Orvane.desktop"
appstreamcli validate --no-net --pedantic "$build/generated/example.pellicor.Orvane.metainfo.xml" | tail -n 1

x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P "$build/generated/orvane.rc" -O coff \
  -o "$work/orvane.res"
objdump -h "$work/orvane.res" | grep -q .rsrc
grep -qF "VALUE \"FileVersion\", \"$full_version\"" "$build/generated/orvane.rc"
grep -qF "version=\"$full_version\"" "$build/generated/orvane.manifest"
grep -qF "<release version=\"$version\"" "$build/generated/example.pellicor.Orvane.metainfo.xml"
echo "windres: resource script compiles; version record, manifest and metainfo say $version (build $build_number)"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/orvane_"$version-$build_number"_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/orvane ./usr/share/applications/example.pellicor.Orvane.desktop \
            ./etc/xdg/autostart/example.pellicor.Orvane.desktop \
            ./usr/share/metainfo/example.pellicor.Orvane.metainfo.xml \
            ./usr/share/icons/hicolor/256x256/apps/example.pellicor.Orvane.png \
            ./usr/share/doc/orvane/policy.conf.example; do
  grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done
echo "deb: $(basename "$deb") holds the executable, desktop entry, autostart entry, metainfo and icons"
depends=$(dpkg-deb -f "$deb" Depends)
grep -qE '(^|, )qt6-wayland($|[ ,])' <<<"$depends" || { echo "the package does not depend on qt6-wayland: $depends"; exit 1; }
grep -q 'libqt6widgets6' <<<"$depends" || { echo "the libraries' dependencies are missing: $depends"; exit 1; }
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qE '(^|, )qt6-translations-l10n($|[ ,])' <<<"$recommends" \
  || { echo "the package does not recommend Qt's translations: $recommends"; exit 1; }
echo "deb: depends on Qt's Wayland platform as well as the linked libraries; recommends Qt's translations"

# Stripped: no debug information in what is installed, and a small download.
dpkg-deb -x "$deb" "$work/root"
if readelf -S --wide "$work/root/usr/bin/orvane" | grep -qE '\.debug_|\.zdebug_'; then
  echo "the packaged orvane holds debug sections:"
  readelf -S --wide "$work/root/usr/bin/orvane" | grep -E '\.debug_|\.zdebug_'
  exit 1
fi
limit=$((5 * 1024 * 1024))
size=$(stat -c %s "$deb")
[ "$size" -le "$limit" ] || { echo "the package is $size bytes, more than $limit"; exit 1; }
echo "deb: $size bytes (at most $limit), /usr/bin/orvane $(stat -c %s "$work/root/usr/bin/orvane") bytes without debug sections"
