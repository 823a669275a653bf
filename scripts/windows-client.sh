#!/usr/bin/env bash
# Builds the whole client for Windows x86-64 and its installer, here on Debian: Qt for Windows is
# cross-built once from Debian's source (scripts/windows-qt.sh, about 35 minutes on two cores, then
# reused), then orvane.exe and build/windows-client/orvane-<version>-windows-x64-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
ORVANE_QT_PREFIX="$(bash scripts/windows-qt.sh | tail -n 1)"
export ORVANE_QT_PREFIX
cmake --preset windows-client >/dev/null
cmake --build --preset windows-client
(cd build/windows-client && cpack -G NSIS >/dev/null)
installer=$(ls build/windows-client/orvane-*-windows-x64-setup.exe)
echo "windows-client: $installer"
