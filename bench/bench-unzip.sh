#!/usr/bin/env bash
# The unzip engine against the unzip tool, on the same generated archives in the same run:
#   list-100k         one listing call with all hooks            vs  unzip -l
#   list-100k-cp932   the same with names read in code page 932  vs  unzip -l (which shows the bytes)
#   extract-each-10k  one extraction call per entry (10,000)     vs  unzip -o -q of the whole archive
#   extract-200m      one call per entry, 400 x 512 KiB of text  vs  unzip -o -q
#   extract-1g        one 1 GiB entry of text, deflated          vs  unzip -o -q (fewer runs)
# Each figure is the median of several runs. Needs KZ_BUILD (with libunzip32.so) and KZ_BENCH_DATA.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${KZ_BUILD:?KZ_BUILD must name the build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA must name the data folder}/unzip"
runs="${KZ_BENCH_RUNS:-5}"
mkdir -p "$data"

driver="$data/bench_unzip"
c++ -O2 -std=c++20 -I"$root/platform/unzip32" "$here/unzip/bench_unzip.cpp" -o "$driver" \
  -L"$build" -lunzip32 -Wl,-rpath,"$build"

for kind in list-100k list-100k-cp932 each-10k text-200m text-1g; do
  [ -s "$data/$kind.zip" ] || python3 "$here/unzip/make_data.py" "$kind" "$data/$kind.zip"
done

now() { date +%s%N; }

# Seconds of one run of the command; the output folder is emptied first, outside the timing.
time_once() {
  local out="$1"
  shift
  rm -rf "$out"
  mkdir -p "$out"
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo "$(( end - start ))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e9 }'; }

# Runs both sides in turn, runs times, and prints the figure line.
figure() {
  local name="$1" kazmo="$2" peer="$3"
  local k=() p=()
  for _ in $(seq "$runs"); do
    k+=("$(eval "$kazmo")")
    p+=("$(eval "$peer")")
  done
  local ks ps
  ks=$(printf '%s\n' "${k[@]}" | median)
  ps=$(printf '%s\n' "${p[@]}" | median)
  echo "$name: kazmo $ks s, unzip $ps s, ratio $(awk -v a="$ks" -v b="$ps" 'BEGIN { printf "%.2f", a / b }')"
}

out="$data/out"
figure list-100k \
  "time_once '$out' '$driver' list '$data/list-100k.zip'" \
  "time_once '$out' unzip -l '$data/list-100k.zip'"
figure list-100k-cp932 \
  "KZ_NAMES_ENCODING=CP932 time_once '$out' '$driver' list '$data/list-100k-cp932.zip'" \
  "time_once '$out' unzip -l '$data/list-100k-cp932.zip'"
figure extract-each-10k \
  "time_once '$out' '$driver' each '$data/each-10k.zip' '$out'" \
  "time_once '$out' unzip -o -q '$data/each-10k.zip' -d '$out'"
figure extract-200m \
  "time_once '$out' '$driver' each '$data/text-200m.zip' '$out'" \
  "time_once '$out' unzip -o -q '$data/text-200m.zip' -d '$out'"
runs="${KZ_BENCH_RUNS_1G:-3}"
figure extract-1g \
  "time_once '$out' '$driver' each '$data/text-1g.zip' '$out'" \
  "time_once '$out' unzip -o -q '$data/text-1g.zip' -d '$out'"
rm -rf "$out"
