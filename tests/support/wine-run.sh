#!/usr/bin/env bash
# Runs one Windows test executable under Wine (WINEPREFIX and WINEDEBUG come from the caller).
# When several start at once, Wine's loader now and then loses a race with another start and the
# process ends before the program has written a byte; such a start is tried again, at most twice.
# A program that wrote anything keeps its result.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  wine "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ] || [ -s "$out" ]; then
    exit "$rc"
  fi
  echo "wine-run: start $attempt ended with status $rc before any output; starting again" >&2
  sleep 1
done
exit "$rc"
