#!/usr/bin/env bash
# Deleting entries against the classic zip tool, both measured in the same run on the same data (medians
# of KZ_BENCH_RUNS runs, default 3):
#   delete-one-of-100k: the entry in the middle of a 100,000-entry, 200 MB archive deleted by one engine
#     call (as the Delete command makes it), against `zip -dq` deleting the same entry from a copy of the
#     same archive.
# On stderr, the same delete with fsync made a no-op, to show what share of the time the flushes take
# (the engine flushes the new archive before it replaces the old one; zip does not flush).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
: "${KZ_BUILD:?KZ_BUILD must name a build folder with libzip32.so}"
: "${KZ_BENCH_DATA:?KZ_BENCH_DATA must name a folder for generated data}"
runs="${KZ_BENCH_RUNS:-3}"
work="$KZ_BENCH_DATA/delete"
mkdir -p "$work"

cc -O2 -Wall -Wextra -I"$root/platform/zip32" "$here/delete/delete-names.c" -o "$work/delete-names" \
  -L"$KZ_BUILD" -lzip32 -Wl,-rpath,"$KZ_BUILD"
cc -O2 -Wall -Wextra -shared -fPIC "$here/zip/nosync.c" -o "$work/nosync.so"
if [ ! -f "$work/100k.zip" ]; then
  python3 "$here/delete/make-archive.py" "$work/100k.zip" 100000 200
fi
middle="e050000.bin"

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v k="$1" -v z="$2" 'BEGIN { printf "%.2f", k / z }'; }
share() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%.0f", 100 * (k - n) / k }'; }

timed() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  echo $((end - start))
}

fresh_copy() { # a copy of the archive, flushed to disk like any archive at rest; not timed
  rm -f "$1"
  cp "$work/100k.zip" "$1"
  sync "$1"
}

kazmo=() peer=() nosync=()
for _ in $(seq "$runs"); do
  fresh_copy "$work/k.zip"
  kazmo+=("$(timed "$work/delete-names" "$work/k.zip" "$middle")")
  fresh_copy "$work/z.zip"
  peer+=("$(timed zip -dq "$work/z.zip" "$middle")")
  fresh_copy "$work/n.zip"
  nosync+=("$(timed env LD_PRELOAD="$work/nosync.so" "$work/delete-names" "$work/n.zip" "$middle")")
done
# Both sides must have done the same: the entry gone, every other entry still there.
[ "$(unzip -Z1 "$work/k.zip" | wc -l)" = 99999 ] && [ "$(unzip -Z1 "$work/z.zip" | wc -l)" = 99999 ]
! unzip -Z1 "$work/k.zip" | grep -qx "$middle"

k=$(printf '%s\n' "${kazmo[@]}" | median)
z=$(printf '%s\n' "${peer[@]}" | median)
n=$(printf '%s\n' "${nosync[@]}" | median)
echo "delete-one-of-100k: kazmo $(seconds "$k") s, zip -d $(seconds "$z") s, ratio $(ratio "$k" "$z")"
echo "  (without flushes: kazmo $(seconds "$n") s; the flushes take $(share "$k" "$n")% of kazmo's time)" >&2
rm -f "$work/k.zip" "$work/z.zip" "$work/n.zip"
