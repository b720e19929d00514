#!/usr/bin/env bash
# The zip engine against the classic zip tool, both measured in the same run on the same data (medians of
# KZ_BENCH_RUNS runs, default 3):
#   add-one-to-1g: one 8 KiB file added to a 1 GiB stored archive by one engine call (ZpInit,
#     ZpSetOptions, ZpArchive), against `zip -q` adding the same file to a copy of the same archive.
#   add-each-1000: 1,000 files of 8 KiB added by one engine call each (as the add-files dialog does),
#     against `zip -q` run once per file; add-each-1000-one-zip: the same adds against one `zip -q`
#     command for all of them.
#   add-1g: one 1 GiB text file added to a new archive by one engine call, against `zip -q` of the same
#     file at the same level (6); the engine deflates it in blocks on the cores it may use.
# Each figure is followed, on stderr, by the same adds with fsync made a no-op, to show what share of the
# time the flushes to disk take.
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
if [ ! -f "$work/big-1g.zip" ]; then
  python3 "$here/zip/make-big-archive.py" "$work/big-1g.zip" 1024
fi
if [ ! -f "$work/text-1g.txt" ]; then
  python3 "$here/zip/make-big-text.py" "$work/text-1g.txt" 1024
fi
one="$work/files/f0000.txt"

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v k="$1" -v z="$2" 'BEGIN { printf (k / z < 0.1 ? "%.3f" : "%.2f"), k / z }'; }
share() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%.0f", 100 * (k - n) / k }'; }

files=()
for f in "$work"/files/f*.txt; do files+=("$f"); done

# Runs a command and prints how long it took in nanoseconds.
timed() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  echo $((end - start))
}

kazmo_add() { # $1: extra environment (or empty), $2: archive, then the files
  local extra="$1"
  shift
  env $extra "$work/add-each" "$@"
}

zip_each() { # $1: archive; one zip command per file
  local f
  for f in "${files[@]}"; do
    (cd "$work/files" && zip -q "$1" "$(basename "$f")")
  done
}

zip_one() { # $1: archive
  (cd "$work/files" && zip -q "$1" "$(basename "$one")")
}

zip_all() {
  (cd "$work/files" && zip -q "$1" f*.txt)
}

fresh_copy() { # a copy of the 1 GiB archive, flushed to disk like any archive at rest; not timed
  rm -f "$1"
  cp "$work/big-1g.zip" "$1"
  sync "$1"
}

one_k=() one_z=() one_n=()
for ((i = 0; i < runs; i++)); do
  fresh_copy "$work/kazmo-1g.zip"
  one_k+=("$(timed kazmo_add "" "$work/kazmo-1g.zip" "$one")")
  fresh_copy "$work/zip-1g.zip"
  one_z+=("$(timed zip_one "$work/zip-1g.zip")")
  fresh_copy "$work/kazmo-1g.zip"
  one_n+=("$(timed kazmo_add "LD_PRELOAD=$work/nosync.so" "$work/kazmo-1g.zip" "$one")")
done
rm -f "$work/kazmo-1g.zip" "$work/zip-1g.zip"
k=$(printf '%s\n' "${one_k[@]}" | median)
z=$(printf '%s\n' "${one_z[@]}" | median)
n=$(printf '%s\n' "${one_n[@]}" | median)
echo "add-one-to-1g: kazmo $(seconds "$k") s, zip $(seconds "$z") s, ratio $(ratio "$k" "$z")"
echo "add-one-to-1g (fsync as no-op, measurement only): kazmo $(seconds "$n") s; fsync share $(share "$k" "$n")%" >&2

each_k=() each_z=() all_z=() each_n=()
for ((i = 0; i < runs; i++)); do
  rm -f "$work/kazmo.zip" "$work/zip.zip" "$work/zip-all.zip"
  each_k+=("$(timed kazmo_add "" "$work/kazmo.zip" "${files[@]}")")
  each_z+=("$(timed zip_each "$work/zip.zip")")
  all_z+=("$(timed zip_all "$work/zip-all.zip")")
  rm -f "$work/kazmo.zip"
  each_n+=("$(timed kazmo_add "LD_PRELOAD=$work/nosync.so" "$work/kazmo.zip" "${files[@]}")")
done
rm -f "$work/kazmo.zip" "$work/zip.zip" "$work/zip-all.zip"
k=$(printf '%s\n' "${each_k[@]}" | median)
z=$(printf '%s\n' "${each_z[@]}" | median)
a=$(printf '%s\n' "${all_z[@]}" | median)
n=$(printf '%s\n' "${each_n[@]}" | median)
echo "add-each-1000: kazmo $(seconds "$k") s, zip $(seconds "$z") s, ratio $(ratio "$k" "$z")"
echo "add-each-1000-one-zip: kazmo $(seconds "$k") s, zip $(seconds "$a") s, ratio $(ratio "$k" "$a")"
echo "add-each-1000 (fsync as no-op, measurement only): kazmo $(seconds "$n") s; fsync share $(share "$k" "$n")%" >&2

big_k=() big_z=()
for ((i = 0; i < runs; i++)); do
  rm -f "$work/kazmo-big.zip" "$work/zip-big.zip"
  big_k+=("$(timed kazmo_add "" "$work/kazmo-big.zip" "$work/text-1g.txt")")
  big_z+=("$(timed bash -c "cd '$work' && zip -q zip-big.zip text-1g.txt")")
done
rm -f "$work/kazmo-big.zip" "$work/zip-big.zip"
k=$(printf '%s\n' "${big_k[@]}" | median)
z=$(printf '%s\n' "${big_z[@]}" | median)
echo "add-1g: kazmo $(seconds "$k") s, zip $(seconds "$z") s, ratio $(ratio "$k" "$z")"
