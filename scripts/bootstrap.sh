#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Orvane needs.
# Idempotent: when everything is present it installs nothing and returns quickly.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libgl-dev qt6-l10n-tools qt6-translations-l10n
  libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev libsodium-dev
  libcpp-httplib-dev zlib1g-dev libspdlog-dev libfmt-dev libgtest-dev libsqlite3-dev libssl-dev openssl
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
  dunst libnotify-bin trayer xdotool x11-utils imagemagick at-spi2-core python3-pyatspi faketime
  qt6-wayland xwayland gnome-shell gjs gnome-screenshot gir1.2-gtk-3.0
  pulseaudio pulseaudio-utils sox
  desktop-file-utils appstream fonts-dejavu-core binutils-mingw-w64-x86-64
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine nsis osslsigncode wixl msitools dpkg-dev
  clang-16 libclang-rt-16-dev clang-format gdb
)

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
