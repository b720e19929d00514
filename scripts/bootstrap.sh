#!/usr/bin/env bash
# Installs what building, running and testing KAZMO-Zip needs, and nothing that is already there.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libqt6svg6 qt6-qpa-plugins
  libgl-dev
  libzip-dev zlib1g-dev libisal-dev libdeflate-dev
  fonts-liberation adwaita-icon-theme shared-mime-info xdg-utils desktop-file-utils libxml2-utils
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

# Another package manager (unattended upgrades on a fresh machine) may hold the package locks for a
# while: wait for it, up to this long in all, instead of giving up.
wait_seconds=300
deadline=$((SECONDS + wait_seconds))
locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# Whether a process holds one of the locks, from the kernel's list of locks, which anyone may read.
lock_held() {
  local lock inode
  for lock in "${locks[@]}"; do
    inode="$(stat -c %i "$lock" 2>/dev/null)" || continue
    if grep -Eq "[0-9a-f]+:[0-9a-f]+:${inode} " /proc/locks 2>/dev/null; then
      return 0
    fi
  done
  return 1
}

said_so=""
say_waiting() {
  if [ -z "$said_so" ]; then
    echo "bootstrap: another package manager holds the package lock; waiting for it (up to $((wait_seconds / 60)) minutes)"
    said_so=1
  fi
}

# apt-get install waits for the dpkg lock itself (DPkg::Lock::Timeout); apt-get update does not wait
# for the lock of the package lists, so it is tried again while that lock is the reason it failed.
apt_waiting() {
  while true; do
    local left=$((deadline - SECONDS))
    if [ "$left" -lt 1 ]; then left=1; fi
    if $SUDO apt-get -o DPkg::Lock::Timeout="$left" "$@" >>"$log" 2>&1; then
      return 0
    fi
    if [ "$SECONDS" -ge "$deadline" ] || ! grep -Eq "Could not get lock|Unable to (acquire|lock)" "$log"; then
      return 1
    fi
    say_waiting
    : >"$log"
    sleep 5
  done
}

if lock_held; then say_waiting; fi
if ! { apt_waiting update -qq && apt_waiting install -y -qq --no-install-recommends "${missing[@]}"; }; then
  cat "$log" >&2
  echo "bootstrap: installing failed (the package tools' output is above)." >&2
  exit 1
fi
