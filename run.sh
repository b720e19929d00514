#!/usr/bin/env bash
# Installs what is missing, builds, and starts KAZMO-Zip (optionally with an archive to list). The
# build says nothing unless it fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: KAZMO-Zip needs a graphical session: run it on the desktop, or set DISPLAY to an X server." >&2
  exit 1
fi

"$here/scripts/bootstrap.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$here/build" -j"$(nproc)" --target kazmo-zip unzip32 zip32; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (its output is above)." >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$here/build/kazmo-zip" "$@"
