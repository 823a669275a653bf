#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal suite, then the
# whole suite again under AddressSanitizer + UBSan, then the core under ThreadSanitizer, then the
# core cross-built for Windows with its tests under Wine.
# Usage: scripts/test.sh [default|asan|tsan|windows ...]   (no argument: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan windows)

bash scripts/bootstrap.sh
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)" --timeout 600
done
