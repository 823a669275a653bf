#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal suite, then the
# whole suite again under AddressSanitizer + UBSan, then the core under ThreadSanitizer, then the
# core cross-built for Windows with its tests under Wine. Each preset's build and test times are
# printed at the end.
# Usage: scripts/test.sh [default|asan|tsan|windows ...]   (no argument: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan windows)

bash scripts/bootstrap.sh
# ccache (when installed) serves a clone elsewhere on the same machine as well: paths are taken
# relative to the source tree, and the build folder is not part of what is compared.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
times=()
for preset in "${presets[@]}"; do
  echo "== $preset"
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  built=$((SECONDS - start))
  start=$SECONDS
  status=0
  ctest --preset "$preset" -j "$(nproc)" --timeout 600 || status=$?
  times+=("$preset: build ${built} s, tests $((SECONDS - start)) s")
  if [ "$status" -ne 0 ]; then
    printf 'times: %s\n' "${times[@]}" >&2
    exit "$status"
  fi
done
printf 'times: %s\n' "${times[@]}" >&2
