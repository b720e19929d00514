#!/usr/bin/env bash
# Listing 100,000 and 1,000,000 entries into the list view, against `unzip -l` of the same archive; the
# memory the listed entries take; changing the sort column of the listed entries.
#   view-100k: kazmo X s, unzip Y s, ratio R        (target: ratio at most 0.3)
#   memory-100k: kazmo X KiB/entry, limit 1.0 KiB/entry
#   sort-100k: kazmo X s, view-100k Y s, ratio R    (target: ratio at most 0.2)
#   view-1m: kazmo X s, unzip Y s, ratio R          (target: ratio at most 0.25)
#   memory-1m: kazmo X KiB/entry, limit 0.3 KiB/entry   (peak while listing, over the empty window)
set -euo pipefail
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}"
mkdir -p "$data"
exec python3 - "$build/bench_view" "$data" <<'PY'
import os, statistics, subprocess, sys, time, zipfile

driver, data = sys.argv[1], sys.argv[2]

def make(archive, count):
    if os.path.exists(archive):
        return
    exts = ["txt", "c", "h", "png", "jpg", "html", "log", "dat", "py", "md"]
    partial = archive + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            info = zipfile.ZipInfo("dir%03d/file%06d.%s" % (i // 1000, i, exts[i % 10]), (2020, 5, 17, 13, 45, 0))
            z.writestr(info, b"x" * (i % 50))
    os.replace(partial, archive)

def kazmo(archive):
    out = subprocess.run([driver, archive], check=True, capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    fields = dict(line.split() for line in out.splitlines() if line.strip())
    return float(fields["view"]), float(fields["sort"]), float(fields["memory"]), float(fields["peak"])

def unzip(archive):
    start = time.perf_counter()
    subprocess.run(["unzip", "-l", archive], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

def measure(archive, runs):
    ours = [kazmo(archive) for _ in range(runs)]
    peer = statistics.median(unzip(archive) for _ in range(runs))
    return [statistics.median(r[k] for r in ours) for k in range(4)], peer

small = os.path.join(data, "view-100k.zip")
make(small, 100000)
(view, sort, memory, _), peer = measure(small, 5)
print("view-100k: kazmo %.3f s, unzip %.3f s, ratio %.2f" % (view, peer, view / peer))
print("memory-100k: kazmo %.2f KiB/entry, limit 1.0 KiB/entry" % memory)
print("sort-100k: kazmo %.3f s, view-100k %.3f s, ratio %.2f" % (sort, view, sort / view))

large = os.path.join(data, "view-1m.zip")
make(large, 1000000)
(view, _, _, peak), peer = measure(large, 3)
print("view-1m: kazmo %.3f s, unzip %.3f s, ratio %.2f" % (view, peer, view / peer))
print("memory-1m: kazmo %.3f KiB/entry, limit 0.3 KiB/entry" % peak)
PY
