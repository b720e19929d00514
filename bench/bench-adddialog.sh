#!/usr/bin/env bash
# add-dialog-1000: the real add-files dialog (offscreen) adds 1,000 files of 8 KiB, collected as the user
# collects them, from the OK click until "Done.", against `zip -q` adding the same files one command per
# file. Also the dialog's own share (status list, label, yields): the run less the time inside RunZip, as
# a share of that engine time (target: under 10%).
#   add-dialog-1000: kazmo X s, zip Y s, ratio R
#   add-dialog-1000 dialog share: S% of the engine's E s (whole run W s; bare RunZip loop B s)
# The same dialog run against one `zip -q` command adding all the files, on a quiet disk and while a
# second process writes 64 MiB and flushes it, again and again, on the same file system (both sides
# under that load):
#   add-dialog-1000-one-zip: kazmo X s, zip Y s, ratio R
#   add-dialog-1000-busy-disk: kazmo X s, zip Y s, ratio R
# Medians of KZ_BENCH_RUNS runs (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${KZ_BUILD:?KZ_BUILD must name a build folder with bench_adddialog and libzip32.so}"
: "${KZ_BENCH_DATA:?KZ_BENCH_DATA must name a folder for generated data}"
runs="${KZ_BENCH_RUNS:-3}"
work="$KZ_BENCH_DATA/adddialog"
mkdir -p "$work"

# Text-like files, so deflate has real work; the same every time.
if [ ! -f "$work/files/f0999.txt" ]; then
  rm -rf "$work/files"
  mkdir -p "$work/files"
  python3 "$here/zip/make-files.py" "$work/files" 1000 8192
fi

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

kazmo() { # prints "dialog engine bridge" in seconds
  QT_QPA_PLATFORM=offscreen "$KZ_BUILD/bench_adddialog" "$work/files" "$work/kazmo.zip" 2>/dev/null |
    awk '$1 == "dialog" { d = $2 } $1 == "engine" { e = $2 } $1 == "bridge" { b = $2 } END { print d, e, b }'
}

zip_each() { # prints seconds
  rm -f "$work/zip.zip"
  local start end
  start=$(now)
  (cd "$work/files" && for f in f*.txt; do zip -q "$work/zip.zip" "$f"; done)
  end=$(now)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

zip_once() { # prints seconds
  rm -f "$work/zip1.zip"
  local start end
  start=$(now)
  (cd "$work/files" && zip -q "$work/zip1.zip" f*.txt)
  end=$(now)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

# The other program on the disk: 64 MiB written and flushed, over and over, until it is stopped.
load_pid=
start_load() {
  python3 -c '
import os, sys
block = b"\0" * (1 << 20)
while True:
    with open(sys.argv[1], "wb") as f:
        for _ in range(64):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
' "$work/load.bin" &
  load_pid=$!
  sleep 0.5
}
stop_load() {
  if [ -n "$load_pid" ]; then
    kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
  load_pid=
  rm -f "$work/load.bin"
}
trap stop_load EXIT

dialog=() engine=() bridge=() zipped=() share=() once=()
for ((i = 0; i < runs; i++)); do
  read -r d e b < <(kazmo)
  dialog+=("$d") engine+=("$e") bridge+=("$b")
  share+=("$(awk -v d="$d" -v e="$e" 'BEGIN { printf "%.2f", 100 * (d - e) / e }')")
  zipped+=("$(zip_each)")
  once+=("$(zip_once)")
done

busy=() busyzip=()
for ((i = 0; i < runs; i++)); do
  start_load
  read -r d _ _ < <(KZ_BENCH_NO_BARE=1 kazmo)
  busy+=("$d")
  busyzip+=("$(zip_once)")
  stop_load
done

d=$(printf '%s\n' "${dialog[@]}" | median)
e=$(printf '%s\n' "${engine[@]}" | median)
b=$(printf '%s\n' "${bridge[@]}" | median)
z=$(printf '%s\n' "${zipped[@]}" | median)
s=$(printf '%s\n' "${share[@]}" | median)
ratio=$(awk -v k="$d" -v z="$z" 'BEGIN { printf "%.2f", k / z }')
printf 'add-dialog-1000: kazmo %.3f s, zip %.3f s, ratio %s\n' "$d" "$z" "$ratio"
printf 'add-dialog-1000 dialog share: %s%% of the engine'"'"'s %.3f s (whole run %.3f s; bare RunZip loop %.3f s)\n' \
  "$s" "$e" "$d" "$b"
o=$(printf '%s\n' "${once[@]}" | median)
printf 'add-dialog-1000-one-zip: kazmo %.3f s, zip %.3f s, ratio %s\n' "$d" "$o" \
  "$(awk -v k="$d" -v z="$o" 'BEGIN { printf "%.2f", k / z }')"
bd=$(printf '%s\n' "${busy[@]}" | median)
bz=$(printf '%s\n' "${busyzip[@]}" | median)
printf 'add-dialog-1000-busy-disk: kazmo %.3f s, zip %.3f s, ratio %s\n' "$bd" "$bz" \
  "$(awk -v k="$bd" -v z="$bz" 'BEGIN { printf "%.2f", k / z }')"
rm -f "$work/kazmo.zip" "$work/zip.zip" "$work/zip1.zip"
