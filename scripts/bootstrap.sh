#!/usr/bin/env bash
# Installs the Debian 12 packages that Orvane needs. Idempotent: when everything is present it
# installs nothing and returns quickly.
# Usage: bootstrap.sh [run]   run: only what building and running the client and the local portal
#                             need; no argument: everything the tests need as well.
set -euo pipefail

# Building the client, the local portal and (so that the same configuration serves scripts/test.sh)
# the test programs; running the client, on a private display when there is none.
packages=(
  cmake ninja-build g++ pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-multimedia-dev libgl-dev qt6-l10n-tools
  qt6-translations-l10n qt6-wayland libwayland-dev wayland-protocols
  libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev libsodium-dev
  libcpp-httplib-dev zlib1g-dev libspdlog-dev libfmt-dev libgtest-dev libsqlite3-dev libssl-dev openssl
  xvfb xauth dbus dbus-x11 gnome-keyring libglib2.0-bin trayer xdotool x11-utils fonts-dejavu-core
)
if [ "${1:-}" != run ]; then
  # The tests: desktops, sound, the accessibility tree, Windows under Wine, packaging, fuzzing.
  packages+=(
    libsecret-tools dunst libnotify-bin imagemagick at-spi2-core python3-pyatspi faketime
    xwayland gnome-shell gjs gnome-screenshot gir1.2-gtk-3.0
    pulseaudio pulseaudio-utils sox
    desktop-file-utils appstream binutils-mingw-w64-x86-64
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine nsis osslsigncode wixl msitools dpkg-dev
    clang-16 libclang-rt-16-dev clang-format gdb
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  echo "bootstrap: run as root (or install them) and try again" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
