#!/usr/bin/env bash
# Builds a Release tree and prints one line per figure:
#   NAME: kazmo X s, PEER Y s, ratio R
# Both sides are measured in the same run on the same generated data (median of several runs).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" >/dev/null
export KZ_BUILD="$root/build-release"
export KZ_BENCH_DATA="${KZ_BENCH_DATA:-$root/bench/out}"
mkdir -p "$KZ_BENCH_DATA"
# Each bench/*.sh script prints its own figure lines.
for script in "$here"/bench-*.sh; do
  [ -e "$script" ] || continue
  bash "$script"
done
