#!/usr/bin/env bash
# add-each-1000: 1,000 files of 8 KiB added by one engine call each (ZpInit, ZpSetOptions, ZpArchive per
# file, as the add-files dialog does), against `zip -q` adding all of them in one command.
# Prints: add-each-1000: kazmo X s, zip Y s, ratio R   (medians of KZ_BENCH_RUNS runs, default 3)
# and, on stderr, the same adds with fsync made a no-op, to show what share the flushes take.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
: "${KZ_BUILD:?KZ_BUILD must name a build folder with libzip32.so}"
: "${KZ_BENCH_DATA:?KZ_BENCH_DATA must name a folder for generated data}"
runs="${KZ_BENCH_RUNS:-3}"
work="$KZ_BENCH_DATA/zip"
mkdir -p "$work"

cc -O2 -Wall -Wextra -I"$root/platform/zip32" "$here/zip/add-each.c" -o "$work/add-each" \
  -L"$KZ_BUILD" -lzip32 -Wl,-rpath,"$KZ_BUILD"
cc -O2 -Wall -Wextra -shared -fPIC "$here/zip/nosync.c" -o "$work/nosync.so"

# Text-like files, so deflate has real work; the same every time.
if [ ! -f "$work/files/f0999.txt" ]; then
  rm -rf "$work/files"
  mkdir -p "$work/files"
  python3 "$here/zip/make-files.py" "$work/files" 1000 8192
fi

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

files=()
for f in "$work"/files/f*.txt; do files+=("$f"); done

time_kazmo() { # $1: extra environment (or empty)
  rm -f "$work/kazmo.zip"
  local start end
  start=$(now)
  env $1 "$work/add-each" "$work/kazmo.zip" "${files[@]}"
  end=$(now)
  echo $((end - start))
}

time_zip() {
  rm -f "$work/zip.zip"
  local start end
  start=$(now)
  (cd "$work/files" && zip -q "$work/zip.zip" f*.txt)
  end=$(now)
  echo $((end - start))
}

kazmo=() zipped=() nosync=()
for ((i = 0; i < runs; i++)); do
  kazmo+=("$(time_kazmo "")")
  zipped+=("$(time_zip)")
  nosync+=("$(time_kazmo "LD_PRELOAD=$work/nosync.so")")
done

k=$(printf '%s\n' "${kazmo[@]}" | median)
z=$(printf '%s\n' "${zipped[@]}" | median)
n=$(printf '%s\n' "${nosync[@]}" | median)
ratio=$(awk -v k="$k" -v z="$z" 'BEGIN { printf "%.1f", k / z }')
echo "add-each-1000: kazmo $(seconds "$k") s, zip $(seconds "$z") s, ratio $ratio"
share=$(awk -v k="$k" -v n="$n" 'BEGIN { printf "%.0f", 100 * (k - n) / k }')
echo "add-each-1000 (fsync as no-op, measurement only): kazmo $(seconds "$n") s; fsync share ${share}%" >&2
rm -f "$work/kazmo.zip" "$work/zip.zip"
