#!/usr/bin/env bash
# The core's folders include their own headers and those of the folders above them, never below
# (ARCHITECTURE.md, Layers): base, platform, net, portal, session, monitoring. base/ reaches
# platform/ through platform/platform.h alone (the calendar fields, wiping, the log file).
set -euo pipefail
cd "$1/src/core"
layers=(base platform net portal session monitoring)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
bad=0
checked=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  for file in "$layer"/*; do
    checked=$((checked + 1))
    while IFS= read -r included; do
      folder=${included%%/*}
      [ "$folder" != "$included" ] || continue
      other=$(rank "$folder")
      [ "$other" -ge 0 ] || continue
      [ "$other" -le "$own" ] && continue
      [ "$layer" = base ] && [ "$included" = platform/platform.h ] && continue
      echo "$file includes $included: $folder/ comes after $layer/"
      bad=1
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
[ "$bad" -eq 0 ] || exit 1
echo "layering: $checked files of src/core include only their own layer and those above it"
