#!/usr/bin/env bash
# Testing the extract benchmark's 200 MB archive (400 x 512 KiB of text) through the real test dialog,
# against `unzip -tq` of the same archive, in the same run:
#   test-200m: kazmo X s, unzip Y s, ratio R          (target: ratio at most 1.5)
# The dialog's figure runs from the start of its run to its last line, with the archive open in the
# main window, as the user starts a test. Each figure is the median of several runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}/unzip"
runs="${KZ_BENCH_RUNS:-5}"
mkdir -p "$data"
archive="$data/text-200m.zip"
[ -s "$archive" ] || python3 "$here/unzip/make_data.py" text-200m "$archive"

kazmo_once() {
  QT_QPA_PLATFORM=offscreen "$build/bench_testdialog" "$archive" | awk '$1 == "test" { print $2 }'
}
unzip_once() {
  local start end
  start=$(date +%s%N)
  unzip -tq "$archive" >/dev/null
  end=$(date +%s%N)
  awk -v ns="$(( end - start ))" 'BEGIN { printf "%.4f", ns / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }

k=() p=()
# Alternating which side goes first, so neither always finds the file in the cache the other warmed.
for i in $(seq "$runs"); do
  if (( i % 2 )); then
    k+=("$(kazmo_once)"); p+=("$(unzip_once)")
  else
    p+=("$(unzip_once)"); k+=("$(kazmo_once)")
  fi
done
ks=$(printf '%s\n' "${k[@]}" | median)
ps=$(printf '%s\n' "${p[@]}" | median)
echo "test-200m: kazmo $ks s, unzip $ps s, ratio $(awk -v a="$ks" -v b="$ps" 'BEGIN { printf "%.2f", a / b }')"
