#!/usr/bin/env bash
# The proof of the Windows client under Wine: builds the installer (scripts/windows-client.sh) and
# the local portal, then runs tests/system/wine-proof.sh on a private X display with a tray host.
# Screenshots: build/windows-client/artifacts/. The last line says PASS or FAIL.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/windows-client.sh
cmake --preset default >/dev/null
cmake --build --preset default --target orvane-portal
installer=$(ls -t build/windows-client/orvane-*-windows-x64-setup.exe | head -n 1)
msi=$(ls -t build/windows-client/orvane-*-x64.msi | head -n 1)
exec tests/support/with-desktop.sh tests/system/wine-proof.sh "$installer" "$msi" build/default/tools/orvane-portal \
  build/windows-client/artifacts
