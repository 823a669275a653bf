#!/usr/bin/env bash
# Builds the whole client for Windows x86-64 and its installer, here on Debian: Qt for Windows is
# cross-built once from Debian's source (scripts/windows-qt.sh, about 35 minutes on two cores, then
# reused), then orvane.exe, the per-user installer build/windows-client/orvane-<version>-windows-x64-setup.exe
# and the per-machine build/windows-client/orvane-<version>-x64.msi.
# With ORVANE_SIGN_PFX (and ORVANE_SIGN_PASSWORD_FILE, optionally ORVANE_SIGN_TIMESTAMP_URL) the
# executable, the DLLs (as they are installed and stripped), the uninstaller and the installers are
# signed with Authenticode (scripts/sign-windows.sh); without, unsigned.
set -euo pipefail
for variable in ORVANE_SIGN_PFX ORVANE_SIGN_PASSWORD_FILE; do
  if [ -n "${!variable:-}" ]; then
    export "$variable=$(realpath -m -- "${!variable}")"
  fi
done
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# Checks the certificate and its password file before the long build, or says once that the
# result stays unsigned.
bash scripts/sign-windows.sh
sign() {
  if [ -n "${ORVANE_SIGN_PFX:-}" ]; then
    bash scripts/sign-windows.sh "$@"
  fi
}
ORVANE_QT_PREFIX="$(bash scripts/windows-qt.sh | tail -n 1)"
export ORVANE_QT_PREFIX
cmake --preset windows-client >/dev/null
cmake --build --preset windows-client
# CPack installs the executable from the build folder, so signing it here signs the installed one.
# Anything that rewrites it later (stripping, say) has to come before this.
sign build/windows-client/src/app/orvane.exe
(cd build/windows-client && cpack -G NSIS >/dev/null)
installer=$(ls -t build/windows-client/orvane-*-windows-x64-setup.exe | head -n 1)
version=$(basename "$installer" | sed -E 's/^orvane-(.*)-windows-x64-setup\.exe$/\1/')
# The per-machine MSI, from the same installed (and stripped) files.
rm -rf build/windows-client/msi-files
cmake --install build/windows-client --prefix build/windows-client/msi-files >/dev/null
msi="build/windows-client/orvane-$version-x64.msi"
bash scripts/windows-msi.sh build/windows-client/msi-files "$version" "$msi"
sign "$installer" "$msi"
echo "windows-client: $installer"
echo "windows-client: $msi"
