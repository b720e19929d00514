#!/usr/bin/env bash
# Installs what is missing, builds, and starts KAZMO-Zip (optionally with an archive to list).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/bootstrap.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target kazmo-zip unzip32 zip32
exec "$here/build/kazmo-zip" "$@"
