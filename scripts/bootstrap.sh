#!/usr/bin/env bash
# Installs what building, running and testing KAZMO-Zip needs, and nothing that is already there.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libqt6svg6 qt6-qpa-plugins
  libgl-dev
  libzip-dev zlib1g-dev
  fonts-liberation adwaita-icon-theme shared-mime-info xdg-utils desktop-file-utils
  zip unzip 7zip libarchive-tools python3
  xvfb xdotool x11-apps imagemagick libsm-dev
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# The package tools' own output is shown only when they fail.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    >"$log" 2>&1; then
  cat "$log" >&2
  echo "bootstrap: installing failed (the package tools' output is above)." >&2
  exit 1
fi
