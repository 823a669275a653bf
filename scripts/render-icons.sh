#!/usr/bin/env bash
# Draws the product's mark (src/ui/mark/orvane*.svg) into every icon made from it: the PNGs compiled
# into the program (each state at 16 to 64 px), the hicolor icons of the .deb and the Windows .ico.
# Run it after changing an SVG and commit what it writes; builds need no SVG support.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
nice cmake --build --preset default --target orvane-render-mark
render=build/default/tools/orvane-render-mark
mark=src/ui/mark

for state in "" -attention -critical; do
  for side in 16 22 24 32 48 64; do
    "$render" "$mark/orvane$state.svg" "$side" "$mark/orvane$state-$side.png"
  done
done

for side in 16 24 32 48 64 128 256; do
  "$render" "$mark/orvane.svg" "$side" "packaging/linux/icons/hicolor/${side}x${side}/apps/example.pellicor.Orvane.png"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for side in 16 24 32 48 64 256; do
  "$render" "$mark/orvane.svg" "$side" "$work/$side.png"
  pngs+=("$work/$side.png")
done
convert "${pngs[@]}" packaging/windows/orvane.ico
echo "icons written: $mark/*.png, packaging/linux/icons/hicolor/*/apps, packaging/windows/orvane.ico"
